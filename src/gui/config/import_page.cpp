/*
 * Edits the PLU import settings, either for a delimited or fixed-width text file or for a database
 * query. A mode radio switches a stack between the text page and the database page, and loadPage
 * fills every control from the configuration's import section. Edits in the field grid are written
 * into the live configuration as each cell changes, while storeInto copies every other control; a
 * filling_ flag keeps the grid's own refills from being taken as edits. The test query applies
 * storeInto to a copy, fetches rows inside a progress dialog, and keeps the column names, which
 * the mapping grid later offers as a pick list.
 */
#include "gui/config/import_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/exchange/odbc_source.h"
#include "core/exchange/plu_import_source.h"
#include "core/store/import_config.h"
#include "gui/config/page_support.h"
#include "gui/config/table_grid_model.h"
#include "gui/station.h"
#include "gui/texts.h"
#include "gui/worker_progress.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// Column positions of the two grids; they must follow the order of the headings given to
// setHeadings, and the last member is the column count.
enum FieldColumn { FieldEnabled, FieldNo, FieldCaption, FieldIndex, FieldStart, FieldLength, FieldColumns };
enum MapColumn { MapEnabled, MapCaption, MapDest, MapSource, MapColumns };

// A caption and its control on one line, hidden and shown together.
QWidget* labelled(Id caption, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(msg(caption), row);
  label->setBuddy(control);
  layout->addWidget(label);
  layout->addWidget(control, 1);
  return row;
}

// Without ItemIsEditable the cell cannot be typed into, and the button-coloured background sets it
// apart from the editable cells.
QTableWidgetItem* readOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setBackground(QApplication::palette().button());
  return item;
}

// A check-only cell: toggling it emits cellChanged, which fieldCellChanged handles as the Enabled
// column.
QTableWidgetItem* checkItem(bool checked) {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

// The column count comes from the headings, so the list must hold one entry per FieldColumn or
// MapColumn.
void setHeadings(QTableWidget* grid, const QStringList& headings) {
  grid->setColumnCount(static_cast<int>(headings.size()));
  grid->setHorizontalHeaderLabels(headings);
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  grid->verticalHeader()->hide();
  keepHeadingsWhole(grid->horizontalHeader());
}

// Parameter keys in the same order as the params arrays in loadPage and storeInto: server address,
// database name, user, password, then the DSN.
const char* const kParamKeys[] = {"MSSQLServerADDR", "MSSQLServerDBNAME", "MSSQLServerUSER", "MSSQLServerPWD",
                                  "ODBCDSN"};

// What a preview query fetched.
struct QueryRows {
  std::vector<std::string> columns;
  std::vector<std::vector<QString>> rows;
};

}  // namespace

// Stack page 0 is the text import and page 1 is the database import, matching the two mode radio
// buttons.
ImportPage::ImportPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("tsht_Import");
  auto* layout = new QVBoxLayout(this);
  grp_ImportMode = new RadioGroup(msg(Id::str_cfg_grp_ImportMode),
                                  {msg(Id::str_pluimport_mode_text), msg(Id::str_pluimport_mode_dbm)}, this);
  grp_ImportMode->setObjectName("grp_ImportMode");
  auto* top = new QHBoxLayout;
  top->addWidget(grp_ImportMode);
  auto* switches = new QVBoxLayout;
  chk_AutoImport = namedCheck("chk_AutoImport", Id::str_cfg_chk_AutoImport, this);
  chk_Price100 = namedCheck("chk_Price100", Id::str_cfg_chk_Price100, this);
  switches->addWidget(chk_AutoImport);
  switches->addWidget(chk_Price100);
  top->addLayout(switches, 1);
  layout->addLayout(top);

  nbk_Import = new QStackedWidget(this);
  nbk_Import->setObjectName("nbk_Import");
  nbk_Import->addWidget(buildTextPage());
  nbk_Import->addWidget(buildDatabasePage());
  layout->addWidget(nbk_Import, 1);
  // Changing the mode radio flips the stack; loadPage sets both the radio and the stack itself.
  connect(grp_ImportMode, &RadioGroup::indexChanged, nbk_Import, &QStackedWidget::setCurrentIndex);
}

QWidget* ImportPage::buildTextPage() {
  Station& station = context_.station;
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);

  auto* fileRow = new QHBoxLayout;
  edt_ImportTextFileName = namedEdit("edt_ImportTextFileName", page);
  btn_OpenImportFile = new QPushButton(msg(Id::str_caption_btn_open), page);
  btn_OpenImportFile->setObjectName("btn_OpenImportFile");
  btn_PreviewImportFile = new QPushButton(msg(Id::str_cfg_btn_Preview), page);
  btn_PreviewImportFile->setObjectName("btn_PreviewImportFile");
  fileRow->addWidget(labelled(Id::str_cfg_lbl_ImportFileName, edt_ImportTextFileName, page), 1);
  fileRow->addWidget(btn_OpenImportFile);
  fileRow->addWidget(btn_PreviewImportFile);
  layout->addLayout(fileRow);
  // Choosing a file previews it at once; cancelling the dialog returns before the edit or the
  // preview is touched.
  connect(btn_OpenImportFile, &QPushButton::clicked, this, [this, &station] {
    const QString name = chooseOpenFile(this, Id::str_cfg_filter_open);
    if (name.isEmpty()) return;
    edt_ImportTextFileName->setText(name);
    station.runCommand([this] { previewFile(); });
  });
  connect(btn_PreviewImportFile, &QPushButton::clicked, this,
          [this, &station] { station.runCommand([this] { previewFile(); }); });

  auto* options = new QGridLayout;
  chk_SourceWidthFIX = namedCheck("chk_SourceWidthFIX", Id::str_cfg_chk_SourceWidthFIX, page);
  chk_FirstIgnore = namedCheck("chk_FirstIgnore", Id::str_cfg_chk_FirstIgnore, page);
  edt_SplitterIndex = new QComboBox(page);
  edt_SplitterIndex->setObjectName("edt_SplitterIndex");
  // The stored SplitterIndex is the position in this list: 0 is ",", 13 is the tab, 14 is the
  // space.
  edt_SplitterIndex->addItems({",", "@", "#", "$", "&", "!", "%", "^", "*", "|", "/", "\\", "~",
                               msg(Id::str_cfg_splitter_tab), msg(Id::str_cfg_splitter_space)});
  edt_DSCSplitter = namedEdit("edt_DSCSplitter", page);
  edt_DSCStart = namedEdit("edt_DSCStart", page);
  edt_IngreSplitter = namedEdit("edt_IngreSplitter", page);
  edt_IngreStart = namedEdit("edt_IngreStart", page);
  options->addWidget(chk_SourceWidthFIX, 0, 0);
  options->addWidget(chk_FirstIgnore, 0, 1);
  options->addWidget(labelled(Id::str_cfg_lbl_SplitterIndex, edt_SplitterIndex, page), 1, 0);
  options->addWidget(labelled(Id::str_cfg_lbl_DSCSplitter, edt_DSCSplitter, page), 2, 0);
  options->addWidget(labelled(Id::str_cfg_lbl_IngreSplitter, edt_IngreSplitter, page), 3, 0);
  // These marker rows appear only for fixed-width sources (see showWidthColumns).
  startMarkerRows_ = {labelled(Id::str_cfg_lbl_DSCStart, edt_DSCStart, page),
                      labelled(Id::str_cfg_lbl_IngreStart, edt_IngreStart, page)};
  options->addWidget(startMarkerRows_[0], 2, 1);
  options->addWidget(startMarkerRows_[1], 3, 1);
  layout->addLayout(options);
  connect(chk_SourceWidthFIX, &QCheckBox::toggled, this, [this] { showWidthColumns(); });

  auto* split = new QHBoxLayout;
  auto* fields = new QGroupBox(msg(Id::str_cfg_gbox_ImportFields), page);
  auto* fieldsLayout = new QVBoxLayout(fields);
  grid_ImportFieldsDefine = new QTableWidget(fields);
  grid_ImportFieldsDefine->setObjectName("grid_ImportFieldsDefine");
  setHeadings(grid_ImportFieldsDefine,
              {msg(Id::str_pluimport_field_enable), msg(Id::str_pluimport_field_sno),
               msg(Id::str_pluimport_field_caption), msg(Id::str_pluimport_field_index),
               msg(Id::str_pluimport_field_start), msg(Id::str_pluimport_field_length)});
  fieldsLayout->addWidget(grid_ImportFieldsDefine);
  // Every cell edit, including a checkbox toggle, is written straight into the configuration item
  // for that row.
  connect(grid_ImportFieldsDefine, &QTableWidget::cellChanged, this, &ImportPage::fieldCellChanged);
  auto* preview = new QGroupBox(msg(Id::str_cfg_gbox_ImportPreview), page);
  auto* previewLayout = new QVBoxLayout(preview);
  mem_ImportFile = new QPlainTextEdit(preview);
  mem_ImportFile->setObjectName("mem_ImportFile");
  mem_ImportFile->setReadOnly(true);
  // No wrapping, so each source line stays on one screen line and fixed-width columns line up.
  mem_ImportFile->setLineWrapMode(QPlainTextEdit::NoWrap);
  previewLayout->addWidget(mem_ImportFile);
  split->addWidget(fields, 1);
  split->addWidget(preview, 1);
  layout->addLayout(split, 1);
  return page;
}

QWidget* ImportPage::buildDatabasePage() {
  Station& station = context_.station;
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* top = new QHBoxLayout;
  rbox_DBM = new RadioGroup(msg(Id::str_cfg_rbox_DBM),
                            {msg(Id::str_cfg_dbm_mssql), msg(Id::str_cfg_dbm_odbc)}, page);
  rbox_DBM->setObjectName("rbox_DBM");
  top->addWidget(rbox_DBM);
  nbk_DBM = new QStackedWidget(page);
  nbk_DBM->setObjectName("nbk_DBM");
  auto* server = new QWidget(nbk_DBM);
  auto* serverForm = new QFormLayout(server);
  edt_MSSQLServerADDR = namedEdit("edt_MSSQLServerADDR", server);
  edt_MSSQLServerDBNAME = namedEdit("edt_MSSQLServerDBNAME", server);
  edt_MSSQLServerUSER = namedEdit("edt_MSSQLServerUSER", server);
  edt_MSSQLServerPWD = namedEdit("edt_MSSQLServerPWD", server);
  // The password is masked on screen, but storeInto still saves the edit's full text.
  edt_MSSQLServerPWD->setEchoMode(QLineEdit::Password);
  serverForm->addRow(msg(Id::str_cfg_lbl_MSSQLServerADDR), edt_MSSQLServerADDR);
  serverForm->addRow(msg(Id::str_cfg_lbl_MSSQLServerDBNAME), edt_MSSQLServerDBNAME);
  serverForm->addRow(msg(Id::str_cfg_lbl_MSSQLServerUSER), edt_MSSQLServerUSER);
  serverForm->addRow(msg(Id::str_cfg_lbl_MSSQLServerPWD), edt_MSSQLServerPWD);
  auto* odbc = new QWidget(nbk_DBM);
  auto* odbcForm = new QFormLayout(odbc);
  edt_ODBCDSN = namedEdit("edt_ODBCDSN", odbc);
  odbcForm->addRow(msg(Id::str_cfg_lbl_ODBCDSN), edt_ODBCDSN);
  nbk_DBM->addWidget(server);
  nbk_DBM->addWidget(odbc);
  top->addWidget(nbk_DBM, 1);
  layout->addLayout(top);
  connect(rbox_DBM, &RadioGroup::indexChanged, nbk_DBM, &QStackedWidget::setCurrentIndex);
  chk_SourceIsAnsi = namedCheck("chk_SourceIsAnsi", Id::str_cfg_chk_SourceIsAnsi, page);
  layout->addWidget(chk_SourceIsAnsi);

  pctrl_DBM = new QTabWidget(page);
  pctrl_DBM->setObjectName("pctrl_DBM");
  auto* sqlTab = new QWidget(pctrl_DBM);
  auto* sqlLayout = new QVBoxLayout(sqlTab);
  edt_SQL = new QPlainTextEdit(sqlTab);
  edt_SQL->setObjectName("edt_SQL");
  // Tab moves the focus instead of being typed into the SQL.
  edt_SQL->setTabChangesFocus(true);
  sqlLayout->addWidget(edt_SQL, 1);
  auto* names = new QHBoxLayout;
  edt_PLUNAMEFieldName = namedEdit("edt_PLUNAMEFieldName", sqlTab);
  edt_INGREFieldName = namedEdit("edt_INGREFieldName", sqlTab);
  edt_DSCFieldName = namedEdit("edt_DSCFieldName", sqlTab);
  // The three column-name rows are visible only while the ANSI checkbox is on.
  columnNameRows_ = {labelled(Id::str_cfg_lbl_PLUNAMEFieldName, edt_PLUNAMEFieldName, sqlTab),
                     labelled(Id::str_cfg_lbl_INGREFieldName, edt_INGREFieldName, sqlTab),
                     labelled(Id::str_cfg_lbl_DSCFieldName, edt_DSCFieldName, sqlTab)};
  for (QWidget* row : columnNameRows_) names->addWidget(row);
  btn_TestSQL = new QPushButton(msg(Id::str_cfg_btn_Preview), sqlTab);
  btn_TestSQL->setObjectName("btn_TestSQL");
  names->addWidget(btn_TestSQL);
  sqlLayout->addLayout(names);
  grid_TestSQL = new QTableWidget(sqlTab);
  grid_TestSQL->setObjectName("grid_TestSQL");
  // The query preview is for viewing only.
  grid_TestSQL->setEditTriggers(QAbstractItemView::NoEditTriggers);
  keepHeadingsWhole(grid_TestSQL->horizontalHeader());
  sqlLayout->addWidget(grid_TestSQL, 2);
  pctrl_DBM->addTab(sqlTab, msg(Id::str_cfg_tab_SQL));
  connect(chk_SourceIsAnsi, &QCheckBox::toggled, this, [this](bool on) {
    for (QWidget* row : columnNameRows_) row->setVisible(on);
  });
  connect(btn_TestSQL, &QPushButton::clicked, this,
          [this, &station] { station.runCommand([this] { testQuery(); }); });

  auto* mapTab = new QWidget(pctrl_DBM);
  auto* mapLayout = new QVBoxLayout(mapTab);
  grid_DBMFieldsConvert = new QTableWidget(mapTab);
  grid_DBMFieldsConvert->setObjectName("grid_DBMFieldsConvert");
  // The third heading is empty because MapDest is hidden: it keeps each item's destination field
  // name without showing it.
  setHeadings(grid_DBMFieldsConvert,
              {msg(Id::str_pluimport_field_enable), msg(Id::str_pluimport_field_caption), QString(),
               msg(Id::str_pluimport_field_dbmfield)});
  grid_DBMFieldsConvert->setColumnHidden(MapDest, true);
  mapLayout->addWidget(grid_DBMFieldsConvert, 1);
  btn_RefreshFields = new QPushButton(msg(Id::str_cfg_btn_Refresh), mapTab);
  btn_RefreshFields->setObjectName("btn_RefreshFields");
  mapLayout->addWidget(btn_RefreshFields, 0, Qt::AlignLeft);
  pctrl_DBM->addTab(mapTab, msg(Id::str_cfg_tab_Mapping));
  connect(btn_RefreshFields, &QPushButton::clicked, this,
          [this, &station] { station.runCommand([this] { refreshSourceColumns(); }); });
  layout->addWidget(pctrl_DBM, 1);
  return page;
}

// Any mode or DBM value other than 1 falls back to page 0. The stacks are set directly as well as
// the radios.
void ImportPage::loadPage() {
  const store::TImportConfig& c = context_.config.ImportConfig;
  grp_ImportMode->setIndex(c.ImportMode == 1 ? 1 : 0);
  nbk_Import->setCurrentIndex(c.ImportMode == 1 ? 1 : 0);
  chk_AutoImport->setChecked(c.AutoImport);
  chk_Price100->setChecked(c.PriceM100);
  edt_ImportTextFileName->setText(qs(c.FileName));
  chk_SourceWidthFIX->setChecked(c.SourceIsWidthed);
  chk_FirstIgnore->setChecked(c.FirstIgnore);
  // An index outside the list falls back to 0, so a stored 20 shows ",".
  edt_SplitterIndex->setCurrentIndex(
      c.SplitterIndex >= 0 && c.SplitterIndex < edt_SplitterIndex->count() ? c.SplitterIndex : 0);
  edt_DSCSplitter->setText(qs(c.DscSplitter));
  edt_DSCStart->setText(qs(c.DscStart));
  edt_IngreSplitter->setText(qs(c.IngreSplitter));
  edt_IngreStart->setText(qs(c.IngreStart));
  rbox_DBM->setIndex(c.DBMIndex == 1 ? 1 : 0);
  nbk_DBM->setCurrentIndex(c.DBMIndex == 1 ? 1 : 0);
  QLineEdit* params[] = {edt_MSSQLServerADDR, edt_MSSQLServerDBNAME, edt_MSSQLServerUSER, edt_MSSQLServerPWD,
                         edt_ODBCDSN};
  for (std::size_t i = 0; i < std::size(kParamKeys); ++i) params[i]->setText(qs(c.Param(kParamKeys[i])));
  chk_SourceIsAnsi->setChecked(c.MustAnsiToUTF8);
  // setChecked emits toggled only when the state changes, so the visibility is set here as well.
  for (QWidget* row : columnNameRows_) row->setVisible(c.MustAnsiToUTF8);
  edt_SQL->setPlainText(qs(c.SQL));
  edt_PLUNAMEFieldName->setText(qs(c.ANSI_PLUNAME));
  edt_INGREFieldName->setText(qs(c.ANSI_INGRE));
  edt_DSCFieldName->setText(qs(c.ANSI_DSC));
  fillFieldGrid();
  // Called explicitly for the same reason: an unchanged checkbox would not signal, and the grid
  // columns would not follow it.
  showWidthColumns();
}

// Row r of both grids stands for configuration item r, and fieldCellChanged and storeInto rely on
// that. Each setItem emits cellChanged, so filling_ is set to keep those signals from being
// written back into the configuration.
void ImportPage::fillFieldGrid() {
  const store::TImportConfig& c = context_.config.ImportConfig;
  const int count = static_cast<int>(store::TImportConfig::kItemCount);
  filling_ = true;
  grid_ImportFieldsDefine->setRowCount(count);
  grid_DBMFieldsConvert->setRowCount(count);
  for (int r = 0; r < count; ++r) {
    const store::TImportItem& item = c.Items[static_cast<std::size_t>(r)];
    grid_ImportFieldsDefine->setItem(r, FieldEnabled, checkItem(item.Enabled()));
    // Shown numbers start at 1: item 0 is shown as 1.
    grid_ImportFieldsDefine->setItem(r, FieldNo, readOnlyItem(QString::number(r + 1)));
    grid_ImportFieldsDefine->setItem(r, FieldCaption, readOnlyItem(qs(item.DisplayLabel())));
    grid_ImportFieldsDefine->setItem(r, FieldIndex, new QTableWidgetItem(QString::number(item.Sequence)));
    grid_ImportFieldsDefine->setItem(r, FieldStart, new QTableWidgetItem(QString::number(item.Start)));
    grid_ImportFieldsDefine->setItem(r, FieldLength, new QTableWidgetItem(QString::number(item.Width)));
    grid_DBMFieldsConvert->setItem(r, MapEnabled, checkItem(item.Enabled()));
    grid_DBMFieldsConvert->setItem(r, MapCaption, readOnlyItem(qs(item.DisplayLabel())));
    grid_DBMFieldsConvert->setItem(r, MapDest, readOnlyItem(qs(item.DestFieldName())));
    grid_DBMFieldsConvert->setItem(r, MapSource, new QTableWidgetItem(qs(item.sourFieldName)));
  }
  filling_ = false;
  grid_ImportFieldsDefine->resizeColumnsToContents();
  grid_DBMFieldsConvert->resizeColumnsToContents();
}

// Writes one edited cell straight into the live configuration item, so the value holds even before
// storePage. Only the Enabled, Index, Start and Length columns are handled.
void ImportPage::fieldCellChanged(int row, int column) {
  if (filling_) return;
  store::TImportItem& item = context_.config.ImportConfig.Items.at(static_cast<std::size_t>(row));
  QTableWidgetItem* cell = grid_ImportFieldsDefine->item(row, column);
  if (column == FieldEnabled) {
    item.SetEnabled(cell->checkState() == Qt::Checked);
    return;
  }
  std::int32_t* target = column == FieldIndex    ? &item.Sequence
                         : column == FieldStart  ? &item.Start
                         : column == FieldLength ? &item.Width
                                                 : nullptr;
  if (!target) return;
  bool ok = false;
  // Surrounding spaces are dropped: " 12 " stores 12 and the cell is redrawn as "12", while "abc"
  // or "1.5" leaves the old value in place.
  const int value = cell->text().trimmed().toInt(&ok);
  if (ok) *target = value;
  // A text that is no number shows the value kept.
  const QSignalBlocker quiet(grid_ImportFieldsDefine);
  cell->setText(QString::number(*target));
}

// Fixed-width sources are cut by start and length, so the index column is hidden; delimited
// sources use the index, so start and length are hidden.
void ImportPage::showWidthColumns() {
  const bool fixed = chk_SourceWidthFIX->isChecked();
  grid_ImportFieldsDefine->setColumnHidden(FieldIndex, fixed);
  grid_ImportFieldsDefine->setColumnHidden(FieldStart, !fixed);
  grid_ImportFieldsDefine->setColumnHidden(FieldLength, !fixed);
  for (QWidget* row : startMarkerRows_) row->setVisible(fixed);
}

// Copies every control into c without touching the widgets, which lets testQuery use it on a copy.
// A radio index of -1 is stored as 0.
void ImportPage::storeInto(store::TImportConfig& c) const {
  c.ImportMode = static_cast<std::uint8_t>(std::max(grp_ImportMode->index(), 0));
  c.AutoImport = chk_AutoImport->isChecked();
  c.PriceM100 = chk_Price100->isChecked();
  c.FileName = edt_ImportTextFileName->text().toStdString();
  c.SourceIsWidthed = chk_SourceWidthFIX->isChecked();
  c.IngreSplitter = edt_IngreSplitter->text().toStdString();
  c.DscSplitter = edt_DSCSplitter->text().toStdString();
  c.IngreStart = edt_IngreStart->text().toStdString();
  c.DscStart = edt_DSCStart->text().toStdString();
  c.FirstIgnore = chk_FirstIgnore->isChecked();
  c.SplitterIndex = edt_SplitterIndex->currentIndex();
  c.DBMIndex = static_cast<std::uint8_t>(std::max(rbox_DBM->index(), 0));
  const QLineEdit* params[] = {edt_MSSQLServerADDR, edt_MSSQLServerDBNAME, edt_MSSQLServerUSER,
                               edt_MSSQLServerPWD, edt_ODBCDSN};
  for (std::size_t i = 0; i < std::size(kParamKeys); ++i)
    c.SetParam(kParamKeys[i], params[i]->text().toStdString());
  c.MustAnsiToUTF8 = chk_SourceIsAnsi->isChecked();
  c.SQL = edt_SQL->toPlainText().toStdString();
  c.ANSI_PLUNAME = edt_PLUNAMEFieldName->text().toStdString();
  c.ANSI_DSC = edt_DSCFieldName->text().toStdString();
  c.ANSI_INGRE = edt_INGREFieldName->text().toStdString();
  // The three ANSI column names also become the source fields of the PLUNAME, Spec and PLTable
  // items.
  c.Item("PLUNAME")->sourFieldName = c.ANSI_PLUNAME;
  c.Item("Spec")->sourFieldName = c.ANSI_DSC;
  c.Item("PLTable")->sourFieldName = c.ANSI_INGRE;
  if (c.ImportMode != 1) return;
  // Database mode: the mapping grid wins over the three names above.
  for (int r = 0; r < grid_DBMFieldsConvert->rowCount(); ++r) {
    // The mapping grid has kItemCount rows after fillFieldGrid, so row r matches Items[r]. In
    // database mode its checkboxes and source names overwrite every item's, including the three
    // set above.
    store::TImportItem& item = c.Items.at(static_cast<std::size_t>(r));
    item.SetEnabled(grid_DBMFieldsConvert->item(r, MapEnabled)->checkState() == Qt::Checked);
    item.sourFieldName = grid_DBMFieldsConvert->item(r, MapSource)->text().toStdString();
  }
}

// The settings grid edits are already in the configuration; this copies every other control.
void ImportPage::storePage() { storeInto(context_.config.ImportConfig); }

void ImportPage::previewFile() {
  // Decoded whole before anything is shown: a file that cannot be read or
  // decoded keeps the previous preview.
  exchange::ImportTextFile file(systemFileName(edt_ImportTextFileName->text()), false);
  QStringList lines;
  // Each line is decoded separately and the preview is replaced in one step at the end.
  for (std::size_t i = 0; i < file.lineCount(); ++i) lines << qs(file.decode(file.line(i)));
  mem_ImportFile->setPlainText(lines.join('\n'));
}

// The probe starts from the live configuration, so it already holds the field grid edits, and
// storeInto adds the unsaved controls; the stored configuration does not change.
void ImportPage::testQuery() {
  // The page's current settings, not yet stored, on a copy.
  store::TImportConfig probe(context_.config.ImportConfig);
  storeInto(probe);
  QueryRows result;
  // A busy dialog without Cancel: the driver's query cannot be interrupted.
  runWithProgress(
      this, msg(Id::str_cfg_btn_Preview),
      [&](const exchange::ExchangeProgress&) {
        exchange::TImportPLUFromDBM source(probe);  // raises the connection or SQL error
        const std::size_t count = source.ImportRecordCount();
        result.columns = source.columnNames();
        result.rows.reserve(count);
        for (std::size_t r = 0; r < count; ++r) {
          std::vector<QString> row;
          row.reserve(result.columns.size());
          for (std::size_t c = 0; c < result.columns.size(); ++c) {
            const auto& cell = source.cell(r, c);
            // A cell with no value is shown as an empty text.
            row.push_back(cell ? qs(*cell) : QString());
          }
          result.rows.push_back(std::move(row));
        }
      },
      false);
  // The preview grid and sourceColumns_ change only after runWithProgress returns; if the query's
  // error comes out of it, both keep their previous contents.
  grid_TestSQL->clear();
  grid_TestSQL->setColumnCount(static_cast<int>(result.columns.size()));
  grid_TestSQL->setRowCount(static_cast<int>(result.rows.size()));
  // Replaced on every successful query, even when it returns no columns, so the pick list matches
  // the last preview.
  sourceColumns_.clear();
  for (const std::string& c : result.columns) sourceColumns_ << qs(c);
  grid_TestSQL->setHorizontalHeaderLabels(sourceColumns_);
  for (std::size_t r = 0; r < result.rows.size(); ++r)
    for (std::size_t c = 0; c < result.columns.size(); ++c)
      grid_TestSQL->setItem(static_cast<int>(r), static_cast<int>(c),
                            new QTableWidgetItem(result.rows[r][c]));
}

// Runs the query first so sourceColumns_ is current, then gives the source column a new pick list
// of those names. Deleting the previous delegate is a no-op the first time, when there is none.
void ImportPage::refreshSourceColumns() {
  testQuery();
  delete grid_DBMFieldsConvert->itemDelegateForColumn(MapSource);
  grid_DBMFieldsConvert->setItemDelegateForColumn(
      MapSource, new PickListDelegate(sourceColumns_, grid_DBMFieldsConvert));
}

// Factory that hands the new page to its caller as an owned pointer.
std::unique_ptr<ConfigPage> createImportPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<ImportPage>(context, parent);
}

}  // namespace steelyard::gui
