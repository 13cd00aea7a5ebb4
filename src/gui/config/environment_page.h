#pragma once
// Page "环境变量": the station's ten formats (file 16), the scale's clock,
// the scale's system and protocol versions (file 19) and the language the
// station starts in next time.
#include <array>

#include "core/store/environment.h"
#include "gui/config/config_page.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace steelyard::gui {

class EnvironmentPage : public ConfigPage {
  Q_OBJECT
 public:
  EnvironmentPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;
  // Each format sets its item and global format at once; the language
  // choice goes to LanguageDef.ini (nothing when no entry is chosen).
  void storePage() override;

  std::array<QLineEdit*, store::TEnvironment::kItemCount> formatEdits{};  // edt_DateFormat ..
  QLabel* lbl_ScaleTime = nullptr;
  QLineEdit* edt_VERSION = nullptr;
  QLineEdit* edt_CVERSION = nullptr;
  QComboBox* edt_Language = nullptr;
  int languageShown_ = -1;  // the entry loaded, to tell a change

 private:
  void loadFormats();
  void btn_UploadEnvironmentClick();
  void btn_UploadScaleTimeClick();
  void btn_UploadVERSIONClick();
};

std::unique_ptr<ConfigPage> createEnvironmentPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
