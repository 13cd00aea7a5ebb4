#pragma once
// Page 0, "基本设置": the defaults of new PLUs, one font for every PLU, and
// the station's own controls (retries, concurrency, log, key sheet font,
// the picture mapping ini file, the import's weighed flag and unit).
#include <array>

#include "gui/config/config_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace steelyard::gui {

class RadioGroup;

class GeneralPage : public ConfigPage {
  Q_OBJECT
 public:
  GeneralPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;
  // Numbers go through the settings' ranges: a value outside raises
  // ("LFMT: 300 is outside 0..255"); an empty or non-numeric text keeps
  // the value.
  void storePage() override;

  QLineEdit* edt_LFMT;
  QLineEdit* edt_F1;
  QLineEdit* edt_F2;
  QComboBox* edt_PLUNAMEFONT;
  QComboBox* edt_INGREFONT;
  QComboBox* edt_DSCFONT;
  QComboBox* edt_ADDRFONT;
  QComboBox* edt_BCDFMT;
  QLineEdit* edt_QTY;
  RadioGroup* rgpb_WeightBCDTYP;
  RadioGroup* rgpb_NotWeightBCDTYP;
  std::array<QCheckBox*, 3> ckgp_DefaultPrint;  // shelf-life days, packing date, packing time
  QPushButton* btn_UnifyPLUNAMEFONT;
  QPushButton* btn_UnifyINGREFONT;
  QPushButton* btn_UnifyDSCFONT;
  QLineEdit* edt_ErrorTryCount;
  QLineEdit* edt_ErrorTryInterval;
  QLineEdit* edt_ThreadCount;
  QLineEdit* edt_ProgressBarColumns;
  QCheckBox* chk_LogWithTime;
  QCheckBox* chk_BatchWriteRecord;
  RadioGroup* rgp_PrintKEYSETFont;
  QLineEdit* edt_PLUGRAPH_INI;
  QPushButton* btn_SelectIniFile;
  QLineEdit* edt_WEIGHTFLAG;
  QComboBox* edt_WTUNIT;

 private:
  // Sets one font column of every PLU to the combo's position, at once.
  void unifyFont(const char* column, const QComboBox* combo);
};

std::unique_ptr<ConfigPage> createGeneralPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
