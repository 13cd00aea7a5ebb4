#pragma once
// Page "SPEC档": the parameters of a scale (file 17), kept only while the
// window is open. Each row shows a parameter and its value; the editor
// below the rows fits the selected parameter's type and stores on Enter or
// when it loses focus (a refused value shows the stored one again and the
// error goes to the error box).

#include "core/content/params.h"
#include "gui/config/config_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTreeWidget;

namespace steelyard::gui {

class ParamFilePage : public ConfigPage {
  Q_OBJECT
 public:
  ParamFilePage(ConfigContext& context, QWidget* parent);
  void loadPage() override;

  content::TConfigItemList& params() { return params_; }
  // Rebuilds the rows from the list (after a receive or a load).
  void rebuild();

  QTreeWidget* bgp_Params = nullptr;
  QStackedWidget* editors = nullptr;
  QLineEdit* edt_AsString = nullptr;
  QComboBox* edt_AsGroupItem = nullptr;
  QLineEdit* edt_AsInt = nullptr;
  QLineEdit* edt_AsNumeric = nullptr;

 private:
  content::TConfigItem* current();
  void showEditor();
  void showRow(int row);
  void storeText(QLineEdit* editor);
  void storeChoice(int index);
  void btn_DownloadSPECClick();
  void btn_SaveSPECAsClick();
  void btn_SaveSPECAsTextClick();

  content::TConfigItemList params_;
  QLabel* lbl_Value = nullptr;
};

std::unique_ptr<ConfigPage> createParamFilePage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
