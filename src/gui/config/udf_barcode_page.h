#pragma once
// Page "自定义条码": the six user-defined barcode layouts UDF1..UDF6 of the
// settings (file 53). Every change goes into the chosen layout at once and
// the preview follows it.
#include "core/store/ean_parser.h"
#include "gui/config/config_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QSpinBox;

namespace steelyard::gui {

class UdfBarcodePage : public ConfigPage {
  Q_OBJECT
 public:
  UdfBarcodePage(ConfigContext& context, QWidget* parent);
  void loadPage() override;

  // The layout chosen in edt_UDFList.
  store::TEANParser& layout();

  QComboBox* edt_UDFList = nullptr;
  QCheckBox* chk_HasF1 = nullptr;
  QCheckBox* chk_HasF2 = nullptr;
  QCheckBox* chk_HasCRC = nullptr;
  QSpinBox* edt_ITEMCODELEN = nullptr;
  QListWidget* edt_BlockItems = nullptr;
  QComboBox* edt_DATASOURCE = nullptr;
  QSpinBox* edt_DATASOURCELEN = nullptr;
  QComboBox* edt_SHIFTMODE = nullptr;
  QLabel* pan_PreviewUDF = nullptr;

 private:
  void showLayout(int block);
  void showBlock();
  void storeFlags();
  void storeBlock();
  void btn_UploadUDFClick();

  bool showing_ = false;  // controls are being filled: store nothing
};

std::unique_ptr<ConfigPage> createUdfBarcodePage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
