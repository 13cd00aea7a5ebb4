#pragma once
// Page "店员档": the clerks of the settings (file 47), edited in place: the
// list, the four fields of the clerk being edited, and send and receive.
#include "gui/config/config_page.h"

class QLineEdit;
class QListWidget;

namespace steelyard::gui {

class ClerkPage : public ConfigPage {
  Q_OBJECT
 public:
  ClerkPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;

  QListWidget* lst_Clerk = nullptr;
  QLineEdit* edt_ClerkNo = nullptr;
  QLineEdit* edt_ClerkPWD = nullptr;
  QLineEdit* edt_ClerkName = nullptr;
  QLineEdit* edt_ClerkJOBNO = nullptr;

 private:
  void showClerk(int row);
  void emptyFields();
  void btn_SaveClerkClick();
  void btn_DeleteClerkClick();
};

std::unique_ptr<ConfigPage> createClerkPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
