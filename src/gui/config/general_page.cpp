/*
 * Shows the defaults for new PLUs and the station's own settings, and writes them back into the
 * shared configuration. The constructor builds five group boxes on a grid, loadPage copies each
 * setting into its control, and storePage copies each control back into the same setting. Numbers
 * and single characters go through the file's helpers, which leave a setting unchanged when the
 * text is empty. The unify buttons do not touch the configuration at all: each runs one SQL update
 * over every PLU and then reloads the PLU list.
 */
#include "gui/config/general_page.h"

#include <SQLiteCpp/Statement.h>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/store/transaction_guard.h"
#include "gui/config/page_support.h"
#include "gui/plu_model.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// Builds a combo with an object name and its items in display order, so item position i is the
// value that loadPage and storePage exchange with the setting.
QComboBox* namedCombo(const char* name, const QStringList& items, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->addItems(items);
  return combo;
}

// A named edit that also gets acceptDigitsOnly; storeNumber still parses the text, because an
// empty edit still reaches it.
QLineEdit* numberEdit(const char* name, QWidget* parent) {
  QLineEdit* edit = namedEdit(name, parent);
  acceptDigitsOnly(edit);
  return edit;
}

QString numberText(long long n) { return QString::number(n); }

// A typed number into the named setting through its range; nothing for an
// empty or non-numeric text.
void storeNumber(store::TXDBConfig& config, const char* property, const QLineEdit* edit) {
  // Only a text that parses is passed on, and it is re-rendered from the parsed value, so "007"
  // reaches storeTyped as "7"; a failed parse writes nothing and leaves the setting as it was.
  if (const auto n = numberOf(edit->text()))
    storeTyped(store::TXDBConfig::properties(), config, property, QString::number(*n), edit);
}

// Keeps only the first character: "ab" stores "a", while an empty edit leaves the stored character
// untouched.
void storeCharacter(store::TXDBConfig& config, const char* property, const QLineEdit* edit) {
  const QString text = edit->text();
  if (!text.isEmpty()) config.setProperty(property, text.left(1).toStdString());
}

}  // namespace

// The font list is fetched once and shared by all four font combos, so the same index means the
// same font in each of them.
GeneralPage::GeneralPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("tsht_General");
  const QStringList fonts = fontNames();

  auto* newPlu = new QGroupBox(msg(Id::str_cfg_gbox_NewPlu), this);
  auto* newForm = new QFormLayout;
  edt_LFMT = numberEdit("edt_LFMT", newPlu);
  edt_F1 = namedEdit("edt_F1", newPlu);
  edt_F2 = namedEdit("edt_F2", newPlu);
  // One character is all storeCharacter keeps, so the edits refuse anything longer.
  edt_F1->setMaxLength(1);
  edt_F2->setMaxLength(1);
  edt_PLUNAMEFONT = namedCombo("edt_PLUNAMEFONT", fonts, newPlu);
  edt_INGREFONT = namedCombo("edt_INGREFONT", fonts, newPlu);
  edt_DSCFONT = namedCombo("edt_DSCFONT", fonts, newPlu);
  edt_ADDRFONT = namedCombo("edt_ADDRFONT", fonts, newPlu);
  edt_BCDFMT = namedCombo("edt_BCDFMT", barcodeFormatNames(), newPlu);
  edt_QTY = numberEdit("edt_QTY", newPlu);
  newForm->addRow(msg(Id::str_displaylabel_plu_LFMT), edt_LFMT);
  newForm->addRow(msg(Id::str_cfg_lbl_F1), edt_F1);
  newForm->addRow(msg(Id::str_cfg_lbl_F2), edt_F2);
  newForm->addRow(msg(Id::str_displaylabel_plu_PLUFONT), edt_PLUNAMEFONT);
  newForm->addRow(msg(Id::str_displaylabel_plu_INGREFONT), edt_INGREFONT);
  newForm->addRow(msg(Id::str_displaylabel_plu_DSCFONT), edt_DSCFONT);
  newForm->addRow(msg(Id::str_cfg_lbl_ADDRFONT), edt_ADDRFONT);
  newForm->addRow(msg(Id::str_displaylabel_plu_BCDFMT), edt_BCDFMT);
  newForm->addRow(msg(Id::str_displaylabel_plu_QTY), edt_QTY);
  // The radio position stands for the stored value: loadPage selects the second button for any
  // nonzero value, and storePage writes the position (0 or 1) back.
  rgpb_WeightBCDTYP = new RadioGroup(msg(Id::str_cfg_rgpb_WeightBCDTYP),
                                     {msg(Id::str_bcdtyp_weight), msg(Id::str_bcdtyp_amount)}, newPlu);
  rgpb_WeightBCDTYP->setObjectName("rgpb_WeightBCDTYP");
  rgpb_NotWeightBCDTYP = new RadioGroup(msg(Id::str_cfg_rgpb_NotWeightBCDTYP),
                                        {msg(Id::str_bcdtyp_quantity), msg(Id::str_bcdtyp_amount)}, newPlu);
  rgpb_NotWeightBCDTYP->setObjectName("rgpb_NotWeightBCDTYP");
  auto* defaultPrint = new QGroupBox(msg(Id::str_cfg_ckgp_DefaultPrint), newPlu);
  defaultPrint->setObjectName("ckgp_DefaultPrint");
  auto* printColumn = new QVBoxLayout(defaultPrint);
  // The caption order must match the checkbox indices used by loadPage and storePage: 0 is VDate,
  // 1 is PDate, 2 is PTime.
  const Id printCaptions[] = {Id::str_displaylabel_print_vday, Id::str_displaylabel_print_pday,
                              Id::str_displaylabel_print_ptim};
  for (std::size_t i = 0; i < ckgp_DefaultPrint.size(); ++i) {
    ckgp_DefaultPrint[i] = new QCheckBox(msg(printCaptions[i]), defaultPrint);
    ckgp_DefaultPrint[i]->setObjectName(QString("ckgp_DefaultPrint_%1").arg(i));
    printColumn->addWidget(ckgp_DefaultPrint[i]);
  }
  auto* newColumn = new QVBoxLayout;
  newColumn->addWidget(rgpb_WeightBCDTYP);
  newColumn->addWidget(rgpb_NotWeightBCDTYP);
  newColumn->addWidget(defaultPrint);
  newColumn->addStretch(1);
  auto* newRow = new QHBoxLayout(newPlu);
  newRow->addLayout(newForm);
  newRow->addLayout(newColumn);

  auto* unify = new QGroupBox(msg(Id::str_cfg_gbox_UnifyFont), this);
  auto* unifyRow = new QHBoxLayout(unify);
  // The click handler captures only the column and the combo; the column is always a string
  // literal, so it stays valid for as long as the connection lives. The work runs through
  // station.runCommand.
  auto unifyButton = [&](const char* name, Id caption, const char* column, QComboBox* combo) {
    auto* b = new QPushButton(msg(caption), unify);
    b->setObjectName(name);
    unifyRow->addWidget(b);
    connect(b, &QPushButton::clicked, this,
            [this, column, combo] { context_.station.runCommand([&] { unifyFont(column, combo); }); });
    return b;
  };
  // Each button pairs a PLU table column with the combo that holds its font, so clicking it writes
  // that combo's current position into the column.
  btn_UnifyPLUNAMEFONT =
      unifyButton("btn_UnifyPLUNAMEFONT", Id::str_cfg_btn_UnifyPluNameFont, "PLUFONT", edt_PLUNAMEFONT);
  btn_UnifyINGREFONT =
      unifyButton("btn_UnifyINGREFONT", Id::str_cfg_btn_UnifyIngreFont, "INGREFONT", edt_INGREFONT);
  btn_UnifyDSCFONT = unifyButton("btn_UnifyDSCFONT", Id::str_cfg_btn_UnifyDscFont, "DSCFONT", edt_DSCFONT);

  auto* other = new QGroupBox(msg(Id::str_cfg_gbox_Other), this);
  auto* otherForm = new QFormLayout;
  edt_ErrorTryCount = numberEdit("edt_ErrorTryCount", other);
  edt_ErrorTryInterval = numberEdit("edt_ErrorTryInterval", other);
  edt_ThreadCount = numberEdit("edt_ThreadCount", other);
  edt_ProgressBarColumns = numberEdit("edt_ProgressBarColumns", other);
  otherForm->addRow(msg(Id::str_cfg_lbl_ErrorTryCount), edt_ErrorTryCount);
  otherForm->addRow(msg(Id::str_cfg_lbl_ErrorTryInterval), edt_ErrorTryInterval);
  otherForm->addRow(msg(Id::str_cfg_lbl_ThreadCount), edt_ThreadCount);
  otherForm->addRow(msg(Id::str_cfg_lbl_ProgressBarColumns), edt_ProgressBarColumns);
  chk_LogWithTime = namedCheck("chk_LogWithTime", Id::str_cfg_chk_LogWithTime, other);
  chk_BatchWriteRecord = namedCheck("chk_BatchWriteRecord", Id::str_cfg_chk_BatchWriteRecord, other);
  otherForm->addRow(chk_LogWithTime);
  otherForm->addRow(chk_BatchWriteRecord);
  rgp_PrintKEYSETFont =
      new RadioGroup(msg(Id::str_cfg_rgp_PrintKEYSETFont),
                     {msg(Id::str_printkeyset_fontsize_big), msg(Id::str_printkeyset_fontsize_normal),
                      msg(Id::str_printkeyset_fontsize_small)},
                     other);
  rgp_PrintKEYSETFont->setObjectName("rgp_PrintKEYSETFont");
  auto* otherRow = new QHBoxLayout(other);
  otherRow->addLayout(otherForm);
  otherRow->addWidget(rgp_PrintKEYSETFont);

  auto* ini = new QGroupBox(msg(Id::str_cfg_gbox_PluGraphIni), this);
  auto* iniRow = new QFormLayout(ini);
  edt_PLUGRAPH_INI = namedEdit("edt_PLUGRAPH_INI", ini);
  btn_SelectIniFile = new QPushButton(msg(Id::str_cfg_btn_SelectFile), ini);
  btn_SelectIniFile->setObjectName("btn_SelectIniFile");
  auto* iniLine = new QHBoxLayout;
  iniLine->addWidget(edt_PLUGRAPH_INI, 1);
  iniLine->addWidget(btn_SelectIniFile);
  iniRow->addRow(msg(Id::str_cfg_lbl_PLUGRAPH_INI), iniLine);
  // A cancelled dialog returns an empty name, and the path already in the edit then stays.
  connect(btn_SelectIniFile, &QPushButton::clicked, this, [this] {
    const QString name = chooseOpenFile(this, Id::str_cfg_filter_open, 5);  // "Ini File(*.ini)"
    if (!name.isEmpty()) edt_PLUGRAPH_INI->setText(name);
  });

  auto* importLink = new QGroupBox(msg(Id::str_cfg_gbox_ImportLink), this);
  auto* importForm = new QFormLayout(importLink);
  edt_WEIGHTFLAG = namedEdit("edt_WEIGHTFLAG", importLink);
  edt_WTUNIT = namedCombo("edt_WTUNIT", weightUnitNames(true), importLink);
  importForm->addRow(msg(Id::str_cfg_lbl_WEIGHTFLAG), edt_WEIGHTFLAG);
  importForm->addRow(msg(Id::str_displaylabel_plu_WTUNIT), edt_WTUNIT);

  // Cell (2,0) is left empty, and the stretch on row 3 keeps the groups packed at the top of the
  // page.
  auto* grid = new QGridLayout(this);
  grid->addWidget(newPlu, 0, 0);
  grid->addWidget(other, 0, 1);
  grid->addWidget(unify, 1, 0);
  grid->addWidget(ini, 1, 1);
  grid->addWidget(importLink, 2, 1);
  grid->setRowStretch(3, 1);
}

// Enum settings become combo positions through a plain cast, the mirror of storePage, so the value
// n selects item n.
void GeneralPage::loadPage() {
  const store::TXDBConfig& c = context_.config;
  edt_LFMT->setText(numberText(c.LFMT.load()));
  edt_F1->setText(QString(QChar::fromLatin1(c.F1.load())));
  edt_F2->setText(QString(QChar::fromLatin1(c.F2.load())));
  edt_PLUNAMEFONT->setCurrentIndex(static_cast<int>(c.PluNameFont.load()));
  edt_INGREFONT->setCurrentIndex(static_cast<int>(c.IngreFont.load()));
  edt_DSCFONT->setCurrentIndex(static_cast<int>(c.DscFont.load()));
  edt_ADDRFONT->setCurrentIndex(static_cast<int>(c.AddrFont.load()));
  edt_BCDFMT->setCurrentIndex(static_cast<int>(c.BCDFmt.load()));
  edt_QTY->setText(numberText(c.Qty.load()));
  // A stored 1 selects button 1 ("amount"); 0 selects "weight" for weighed PLUs or "quantity" for
  // the others.
  rgpb_WeightBCDTYP->setIndex(c.BCDTYPForWeight.load() ? 1 : 0);
  rgpb_NotWeightBCDTYP->setIndex(c.BCDTYPForNoneWeight.load() ? 1 : 0);
  ckgp_DefaultPrint[0]->setChecked(c.DefaultPrintVDate.load());
  ckgp_DefaultPrint[1]->setChecked(c.DefaultPrintPDate.load());
  ckgp_DefaultPrint[2]->setChecked(c.DefaultPrintPTime.load());
  edt_ErrorTryCount->setText(numberText(c.ErrorTryCount.load()));
  edt_ErrorTryInterval->setText(numberText(c.ErrorTryInterval.load()));
  edt_ThreadCount->setText(numberText(c.ThreadCount.load()));
  edt_ProgressBarColumns->setText(numberText(c.ProgressBarColumns.load()));
  chk_LogWithTime->setChecked(c.LogWithTime.load());
  chk_BatchWriteRecord->setChecked(c.BatchWriteRecord.load());
  // The index follows the caption order, so 0 is big, 1 is normal and 2 is small.
  rgp_PrintKEYSETFont->setIndex(c.PrintKeysFontSize.load());
  edt_PLUGRAPH_INI->setText(qs(c.PLUGRAPH_INI));
  edt_WEIGHTFLAG->setText(qs(c.WeightFLAG));
  edt_WTUNIT->setCurrentIndex(static_cast<int>(c.WTUnit.load()));
}

// Fields are written in order, straight into the live configuration. If one number raises, the
// fields before it have already been stored and the ones after it have not.
void GeneralPage::storePage() {
  store::TXDBConfig& c = context_.config;
  storeNumber(c, "LFMT", edt_LFMT);
  storeCharacter(c, "F1", edt_F1);
  storeCharacter(c, "F2", edt_F2);
  // The combo position is cast straight to the enum, so position 2 is stored as the enum value 2.
  c.PluNameFont = static_cast<store::TFontSize>(edt_PLUNAMEFONT->currentIndex());
  c.IngreFont = static_cast<store::TFontSize>(edt_INGREFONT->currentIndex());
  c.DscFont = static_cast<store::TFontSize>(edt_DSCFONT->currentIndex());
  c.AddrFont = static_cast<store::TFontSize>(edt_ADDRFONT->currentIndex());
  c.BCDFmt = static_cast<store::TBarcodeFormat>(edt_BCDFMT->currentIndex());
  storeNumber(c, "Qty", edt_QTY);
  c.BCDTYPForWeight = static_cast<std::uint8_t>(rgpb_WeightBCDTYP->index());
  c.BCDTYPForNoneWeight = static_cast<std::uint8_t>(rgpb_NotWeightBCDTYP->index());
  c.DefaultPrintVDate = ckgp_DefaultPrint[0]->isChecked();
  c.DefaultPrintPDate = ckgp_DefaultPrint[1]->isChecked();
  c.DefaultPrintPTime = ckgp_DefaultPrint[2]->isChecked();
  storeNumber(c, "ErrorTryCount", edt_ErrorTryCount);
  storeNumber(c, "ErrorTryInterval", edt_ErrorTryInterval);
  storeNumber(c, "ThreadCount", edt_ThreadCount);
  storeNumber(c, "ProgressBarColumns", edt_ProgressBarColumns);
  c.LogWithTime = chk_LogWithTime->isChecked();
  c.BatchWriteRecord = chk_BatchWriteRecord->isChecked();
  c.PrintKeysFontSize = static_cast<std::uint8_t>(rgp_PrintKEYSETFont->index());
  c.PLUGRAPH_INI = edt_PLUGRAPH_INI->text().toStdString();
  c.WeightFLAG = edt_WEIGHTFLAG->text().toStdString();
  c.WTUnit = static_cast<store::TWeightUnit>(edt_WTUNIT->currentIndex());
}

// The update changes every PLU row inside one transaction, and the commit is reached only if exec
// returns. For example, choosing the third font sets the column to 2 everywhere.
void GeneralPage::unifyFont(const char* column, const QComboBox* combo) {
  // The column comes from this page's own three; the value is bound. RVER
  // stays, so an incremental download does not carry the change.
  store::Connection& c = context_.station.database().mainConnection();
  store::TransactionGuard transaction(c);
  auto& update = c.statement(std::string("update XBAS_PLU_MAIN set ") + column + " = ?");
  // SQLite parameters are numbered from 1, so this fills the single "?".
  update.bind(1, combo->currentIndex());
  update.exec();
  transaction.commit();
  // The PLU list is reloaded after the commit so that it shows the new column values.
  context_.station.ReloadPLUList();
}

// Factory that hands the new page to its caller as an owned pointer.
std::unique_ptr<ConfigPage> createGeneralPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<GeneralPage>(context, parent);
}

}  // namespace steelyard::gui
