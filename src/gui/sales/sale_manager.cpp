/*
 * Builds the sales dialog: a top bar of collection, import and delete commands, one filter row,
 * four grid pages each fed by its own SalesTableModel, and a chart page. A page opens its query
 * the first time it is shown, and afterwards only through Refresh or a delete. The journal's
 * current row supplies the UID that opens the line and payment models. Delete, the chart and
 * re-upload read the filter edits as they stand. Exports and printed reports use the filter the
 * page's model already holds. Commands and model failures pass through station_.runCommand, and
 * long work runs under runWithProgress.
 */
#include "gui/sales/sale_manager.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "chart/sales_chart_drawing.h"
#include "core/content/sale_jobs.h"
#include "core/content/sale_record.h"
#include "core/exchange/sales_display.h"
#include "core/exchange/sales_export.h"
#include "core/store/global_formats.h"
#include "gui/calendar_popup.h"
#include "gui/error_box.h"
#include "gui/sales/sales_report.h"
#include "gui/sales/sales_table_model.h"
#include "gui/station.h"
#include "gui/texts.h"
#include "gui/worker_progress.h"

namespace steelyard::gui {

namespace {

using exchange::SalesReport;
using mainconsts::Id;

// Both tables are indexed by Page, so their order has to match the enum: Journal, ByScale,
// ByClerk, ByPlu.
constexpr SalesReport kReports[] = {SalesReport::Journal, SalesReport::ByScale, SalesReport::ByClerk,
                                    SalesReport::ByPlu};
constexpr Id kPageCaptions[] = {Id::str_salemgr_page_journal, Id::str_salemgr_page_byscale,
                                Id::str_salemgr_page_byclerk, Id::str_salemgr_page_byplu};

// Read again on every call, so a change to the global format shows at the next parse or display.
std::string dateFormat() { return store::GlobalFormats::instance().dateFormat(); }

// Filter numbers: empty or invalid text counts as 0 (no restriction).
std::int64_t numberIn(const QLineEdit* edit) { return edit->text().trimmed().toLongLong(); }

// A time field as the sales table stores it. The field takes the
// environment's format or ISO (2024-03-01, with or without the time; a date
// alone is the day's start, or its end for endOfDay); anything else is
// refused before a query runs.
std::string storedTimeIn(const QLineEdit* edit, bool endOfDay) {
  const std::string text = edit->text().trimmed().toStdString();
  const auto time = content::parseSaleTime(exchange::storedSaleTimeOf(text, dateFormat()), endOfDay);
  // The error carries the trimmed text the operator typed, so the box shows exactly what was
  // refused.
  if (!time) throw Exception::fromCatalog(Id::err_sales_time_invalid, text);
  return content::storedSaleTime(*time);
}

QString todayAt(const char* time) {
  // For example, todayAt("00:00:00") gives today's date in the environment's pattern, then a space
  // and the time.
  return QDate::currentDate().toString(qtDateTimePattern(dateFormat())) + " " + time;
}

// A read-only grid that selects one whole row at a time. Rows get a fixed height of the font
// height plus 6 pixels, and the last column takes the spare width.
QTableView* makeGrid(SalesTableModel* model, const char* name, QWidget* parent) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(name);
  grid->setModel(model);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setAlternatingRowColors(false);
  grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->horizontalHeader()->setDefaultSectionSize(96);
  grid->horizontalHeader()->setStretchLastSection(true);
  keepHeadingsWhole(grid->horizontalHeader());
  return grid;
}

// Wraps one widget in a titled group box with a 4-pixel margin, as used for the journal's three
// grids.
QGroupBox* framed(Id title, QWidget* inner, QWidget* parent) {
  auto* box = new QGroupBox(msg(title), parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(inner);
  return box;
}

}  // namespace

// The models are created before the pages are built, because buildPage hands models_[page] and
// lines_ and payments_ to makeGrid. The pages are built before connectModel and the selection
// connection, because both dereference grids_.
Tfrm_SaleManager::Tfrm_SaleManager(Station& station, QWidget* parent) : QDialog(parent), station_(station) {
  setObjectName("frm_SaleManager");
  setWindowTitle(msg(Id::str_caption_tbtn_SaleDataManager));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);
  for (int p = 0; p < 4; ++p) models_[p] = new SalesTableModel(station.sharedDatabase(), kReports[p], this);
  lines_ = new SalesTableModel(station.sharedDatabase(), SalesReport::JournalLines, this);
  payments_ = new SalesTableModel(station.sharedDatabase(), SalesReport::JournalPayments, this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(buildTopBar());
  layout->addWidget(buildFilters());
  page_Main = new QTabWidget(this);
  page_Main->setObjectName("page_Main");
  for (int p = 0; p < 4; ++p) page_Main->addTab(buildPage(static_cast<Page>(p)), msg(kPageCaptions[p]));
  page_Main->addTab(buildChartPage(), msg(Id::str_salemgr_page_charts));
  layout->addWidget(page_Main, 1);
  connect(page_Main, &QTabWidget::currentChanged, this, &Tfrm_SaleManager::pageShown);
  for (int p = 0; p < 4; ++p) connectModel(static_cast<Page>(p));
  // The details follow the journal's current row and also a reset of the journal rows, so they
  // never describe a head row that is gone.
  connect(grids_[Journal]->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &Tfrm_SaleManager::headChanged);
  connect(models_[Journal], &QAbstractItemModel::modelReset, this, &Tfrm_SaleManager::headChanged);
  connect(lines_, &SalesTableModel::loaded, grid_Detail, &QTableView::resizeColumnsToContents);
  connect(payments_, &SalesTableModel::loaded, grid_Pay, &QTableView::resizeColumnsToContents);
  // A failure in either detail query is thrown inside runCommand, so it is reported the same way
  // as a failed command.
  for (SalesTableModel* detail : {lines_, payments_})
    connect(detail, &SalesTableModel::failed, this, [this](const QString& message) {
      station_.runCommand([&] { throw Exception(message.toStdString()); });
    });
  // currentChanged was connected only after the tabs were added, so the first page's query is
  // opened here explicitly.
  pageShown(Journal);
}

Tfrm_SaleManager::~Tfrm_SaleManager() = default;

// ---- building ---------------------------------------------------------------------

QWidget* Tfrm_SaleManager::buildTopBar() {
  pan_Top = new QWidget(this);
  pan_Top->setObjectName("pan_Top");
  // The filter counts double-clicks on this bar; see eventFilter.
  pan_Top->installEventFilter(this);
  auto* bar = new QHBoxLayout(pan_Top);
  bar->setContentsMargins(0, 0, 0, 0);
  // Each button runs its member through station_.runCommand. autoDefault is off so Enter does not
  // trigger it; Enter is left to the visible page's Refresh.
  const auto button = [&](QPushButton*& b, const char* name, Id caption, void (Tfrm_SaleManager::*click)()) {
    b = new QPushButton(msg(caption), pan_Top);
    b->setObjectName(name);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this,
            [this, click] { station_.runCommand([&] { (this->*click)(); }); });
    bar->addWidget(b);
  };
  button(btn_UploadSaleData, "btn_UploadSaleData", Id::str_salemgr_upload,
         &Tfrm_SaleManager::btn_UploadSaleDataClick);
  button(btn_ReUploadSaleData, "btn_ReUploadSaleData", Id::str_salemgr_reupload,
         &Tfrm_SaleManager::btn_ReUploadSaleDataClick);
  rgp_ReUploadMode = new QGroupBox(msg(Id::str_salemgr_reupload_mode), pan_Top);
  rgp_ReUploadMode->setObjectName("rgp_ReUploadMode");
  auto* modes = new QHBoxLayout(rgp_ReUploadMode);
  modes->setContentsMargins(4, 0, 4, 0);
  rbtn_BySerialNo = new QRadioButton(msg(Id::str_salemgr_reupload_byserial), rgp_ReUploadMode);
  rbtn_ByTimeRange = new QRadioButton(msg(Id::str_salemgr_reupload_bytime), rgp_ReUploadMode);
  // Serial number is the re-upload mode until the operator picks the time range.
  rbtn_BySerialNo->setChecked(true);
  modes->addWidget(rbtn_BySerialNo);
  modes->addWidget(rbtn_ByTimeRange);
  bar->addWidget(rgp_ReUploadMode);
  button(btn_ImportXML, "btn_ImportXML", Id::str_salemgr_import_xml, &Tfrm_SaleManager::btn_ImportXMLClick);
  button(btn_Delete, "btn_Delete", Id::str_salemgr_delete, &Tfrm_SaleManager::deleteRange);
  btn_Delete->hide();  // shown after three double-clicks on this bar
  bar->addStretch(1);
  return pan_Top;
}

QLineEdit* Tfrm_SaleManager::numberEdit(const char* name) {
  // Starts at "0", which numberIn reads as no restriction.
  auto* edit = new QLineEdit("0", this);
  edit->setObjectName(name);
  edit->setMaximumWidth(110);
  return edit;
}

QWidget* Tfrm_SaleManager::timeEdit(QLineEdit*& edit, const char* name) {
  auto* box = new QWidget(this);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  edit = new QLineEdit(box);
  edit->setObjectName(name);
  // Wide enough for 24 digits, which leaves room for a date and a time.
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(24, '0')));
  auto* calendar = new QToolButton(box);
  calendar->setObjectName(QString(name) + "_Calendar");
  calendar->setText("...");
  calendar->setToolTip(msg(Id::str_salemgr_pick_date));
  // The lambda keeps the pointer's current value, because `edit` is a reference to the caller's
  // member.
  QLineEdit* target = edit;
  connect(calendar, &QToolButton::clicked, this, [this, target] { pickDate(target); });
  row->addWidget(edit);
  row->addWidget(calendar);
  return box;
}

QWidget* Tfrm_SaleManager::buildFilters() {
  auto* box = new QGroupBox(msg(Id::str_salemgr_filters), this);
  box->setObjectName("gbox_Filters");
  auto* grid = new QGridLayout(box);
  QWidget* begin = timeEdit(edt_BDAT, "edt_BDAT");
  QWidget* end = timeEdit(edt_EDAT, "edt_EDAT");
  edt_SNO = numberEdit("edt_SNO");
  edt_PID = numberEdit("edt_PID");
  edt_CID = numberEdit("edt_CID");
  edt_CustomerNo = numberEdit("edt_CustomerNo");
  // Labels and fields alternate in one grid row: six pairs fill columns 0 to 11, and column 12
  // takes the stretch. For the time fields the buddy is the line edit, not the box around it, so a
  // label's mnemonic focuses the text.
  const struct {
    Id caption;
    QWidget* field;
    QLineEdit* buddy;
  } fields[] = {
      {Id::str_salemgr_bdat, begin, edt_BDAT},   {Id::str_salemgr_edat, end, edt_EDAT},
      {Id::str_salemgr_sno, edt_SNO, edt_SNO},   {Id::str_sales_col_pid, edt_PID, edt_PID},
      {Id::str_sales_col_cid, edt_CID, edt_CID}, {Id::str_salemgr_customer, edt_CustomerNo, edt_CustomerNo},
  };
  int column = 0;
  for (const auto& f : fields) {
    auto* label = new QLabel(msg(f.caption), box);
    label->setBuddy(f.buddy);
    grid->addWidget(label, 0, column++);
    grid->addWidget(f.field, 0, column++);
  }
  grid->setColumnStretch(column, 1);
  // By default the range covers the whole of today.
  edt_BDAT->setText(todayAt("00:00:00"));
  edt_EDAT->setText(todayAt("23:59:59"));
  return box;
}

QWidget* Tfrm_SaleManager::pageBar(Page page) {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  // Only the PLU page has these three edits. filterOf reads them only for ByPlu, because they
  // exist only after that page is built.
  if (page == ByPlu) {
    edt_PLUNO = numberEdit("edt_PLUNO");
    edt_GRPNO = numberEdit("edt_GRPNO");
    edt_DPTNO = numberEdit("edt_DPTNO");
    for (auto [caption, edit] :
         {std::pair{Id::str_sales_col_pluno, edt_PLUNO}, std::pair{Id::str_sales_col_grpno, edt_GRPNO},
          std::pair{Id::str_sales_col_dptno, edt_DPTNO}}) {
      auto* label = new QLabel(msg(caption), bar);
      label->setBuddy(edit);
      row->addWidget(label);
      row->addWidget(edit);
    }
  }
  auto* refreshButton = new QPushButton(msg(Id::str_salemgr_refresh), bar);
  // Named with the page number, so the PLU page's button is "btn_Refresh3".
  refreshButton->setObjectName(QString("btn_Refresh%1").arg(page));
  connect(refreshButton, &QPushButton::clicked, this, [this, page] { refresh(page); });
  btn_Refresh[page] = refreshButton;

  auto* exportButton = new QPushButton(msg(Id::str_salemgr_export), bar);
  exportButton->setObjectName(QString("btn_Export%1").arg(page));
  exportButton->setAutoDefault(false);
  auto* exportMenu = new QMenu(exportButton);
  // The journal exports only to XML; the summaries offer CSV, XML and Excel.
  if (page == Journal) {
    exportMenu->addAction(msg(Id::str_salemgr_export_xml), this,
                          [this] { exportClick(Journal, exchange::ExportFormat::Xml); });
  } else {
    const std::pair<Id, exchange::ExportFormat> entries[] = {
        {Id::str_salemgr_export_csv, exchange::ExportFormat::Csv},
        {Id::str_salemgr_export_xml, exchange::ExportFormat::Xml},
        {Id::str_salemgr_export_excel, exchange::ExportFormat::Excel}};
    for (const auto& [caption, format] : entries)
      exportMenu->addAction(msg(caption), this, [this, page, format = format] { exportClick(page, format); });
  }
  exportButton->setMenu(exportMenu);
  btn_Export[page] = exportButton;

  auto* print = new QPushButton(msg(Id::str_salemgr_print), bar);
  print->setObjectName(QString("btn_Print%1").arg(page));
  print->setAutoDefault(false);
  auto* printMenu = new QMenu(print);
  printMenu->addAction(msg(Id::str_salemgr_print_dialog), this, [this, page] { printClick(page); });
  printMenu->addAction(msg(Id::str_salemgr_print_preview), this, [this, page] { previewClick(page); });
  printMenu->addAction(msg(Id::str_salemgr_print_pdf), this, [this, page] { pdfClick(page); });
  print->setMenu(printMenu);
  btn_Print[page] = print;

  // The status label shows "querying" from refresh until the model reports loaded or failed, and
  // both handlers clear it.
  lbl_Status[page] = new QLabel(bar);
  row->addWidget(refreshButton);
  row->addWidget(exportButton);
  row->addWidget(print);
  row->addWidget(lbl_Status[page]);
  row->addStretch(1);
  return bar;
}

QWidget* Tfrm_SaleManager::buildPage(Page page) {
  auto* widget = new QWidget(this);
  auto* layout = new QVBoxLayout(widget);
  layout->addWidget(pageBar(page));
  static const char* const names[] = {"grid_Head", "grid_ByScale", "grid_ByClerk", "grid_ByPlu"};
  // The names are indexed by Page, so grid_Head is the journal's head grid.
  grids_[page] = makeGrid(models_[page], names[page], widget);
  if (page != Journal) {
    layout->addWidget(grids_[page], 1);
    return widget;
  }
  grid_Detail = makeGrid(lines_, "grid_Detail", widget);
  grid_Pay = makeGrid(payments_, "grid_Pay", widget);
  // Below the heads the lines take three parts of the width and the payments one.
  auto* details = new QSplitter(Qt::Horizontal, widget);
  details->addWidget(framed(Id::str_salemgr_grid_lines, grid_Detail, details));
  details->addWidget(framed(Id::str_salemgr_grid_pays, grid_Pay, details));
  details->setStretchFactor(0, 3);
  details->setStretchFactor(1, 1);
  auto* split = new QSplitter(Qt::Vertical, widget);
  split->addWidget(framed(Id::str_salemgr_grid_heads, grids_[page], split));
  split->addWidget(details);
  layout->addWidget(split, 1);
  return widget;
}

void Tfrm_SaleManager::connectModel(Page page) {
  SalesTableModel* model = models_[page];
  // keptRow is the row that was current before the refresh, or -1. When the result has any rows,
  // that row is selected, or the first row when keptRow is -1.
  connect(model, &SalesTableModel::loaded, this, [this, page](int keptRow) {
    lbl_Status[page]->clear();
    QTableView* grid = grids_[page];
    // Sizing by content happens on each load, so column widths follow the new rows.
    grid->resizeColumnsToContents();  // sized by the rows on screen, not by every row
    if (models_[page]->rowCount() > 0) grid->selectRow(keptRow >= 0 ? keptRow : 0);
  });
  connect(model, &SalesTableModel::failed, this, [this, page](const QString& message) {
    lbl_Status[page]->clear();
    station_.runCommand([&] { throw Exception(message.toStdString()); });
  });
}

void Tfrm_SaleManager::placeWindow() {
  // The work area less 50 pixels at the left and top, 260 at the right and 100 at the bottom.
  const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
  if (!screen) return;
  // For a work area of 1920 by 1040 at the origin, this gives x 50, y 50, a width of 1610 and a
  // height of 890.
  setGeometry(screen->availableGeometry().adjusted(50, 50, -260, -100));
}

void Tfrm_SaleManager::showEvent(QShowEvent* event) {
  // Placed only on the first show, so a later show keeps whatever size the operator gave the
  // window.
  if (!placed_) {
    placed_ = true;
    placeWindow();
  }
  QDialog::showEvent(event);
}

bool Tfrm_SaleManager::eventFilter(QObject* watched, QEvent* event) {
  // The count lasts for the dialog's life and is never reset. The third double-click, and any
  // after it, shows the delete button.
  if (watched == pan_Top && event->type() == QEvent::MouseButtonDblClick && ++topDoubleClicks_ >= 3)
    btn_Delete->show();
  return QDialog::eventFilter(watched, event);
}

// ---- queries ----------------------------------------------------------------------

exchange::SalesFilter Tfrm_SaleManager::filterOf(Page page) const {
  exchange::SalesFilter f;
  // The times are parsed first, so a bad time throws before any number is read.
  f.begin = storedTimeIn(edt_BDAT, false);
  f.end = storedTimeIn(edt_EDAT, true);
  f.serialNo = numberIn(edt_SNO);
  f.machineNo = numberIn(edt_PID);
  f.clerkNo = numberIn(edt_CID);
  if (page == ByPlu) {
    f.pluNo = numberIn(edt_PLUNO);
    f.groupNo = numberIn(edt_GRPNO);
    f.departmentNo = numberIn(edt_DPTNO);
  }
  return f;
}

void Tfrm_SaleManager::refresh(Page page) {
  // The current row is taken before the query, so refresh can ask for the same row number in the
  // new result.
  const QModelIndex current = grids_[page]->currentIndex();
  // A time that is no date is refused in the error box; nothing is queried.
  exchange::SalesFilter filter;
  // runShowingErrors returns false when the filter threw. The error has then been shown, and the
  // old rows stay in the grid.
  if (!runShowingErrors(this, [&] { filter = filterOf(page); })) return;
  lbl_Status[page]->setText(msg(Id::str_salemgr_querying));
  models_[page]->open(filter, current.isValid() ? current.row() : -1);
}

void Tfrm_SaleManager::pageShown(int index) {
  // The chart is drawn once on its first view; after that only its own controls redraw it. The
  // chart index lies past ByPlu, so the check below returns for it.
  if (index == kChartPage && !chartDrawn_) station_.runCommand([this] { refreshChart(); });
  if (index < 0 || index > ByPlu) return;
  const Page page = static_cast<Page>(index);
  btn_Refresh[page]->setDefault(true);  // Enter refreshes the page in view
  // Only the first view of a page queries. Later views keep the earlier rows until Refresh is
  // used.
  if (!models_[page]->isOpen()) refresh(page);
}

void Tfrm_SaleManager::headChanged() {
  const QModelIndex current = grids_[Journal]->currentIndex();
  // With no current row, or a row without a UID, both detail grids are closed instead of showing
  // another transaction's details.
  const auto uid = current.isValid() ? models_[Journal]->value(current.row(), "UID") : std::nullopt;
  if (!uid) {
    lines_->close();
    payments_->close();
    return;
  }
  lines_->openDetail(std::string(*uid));
  payments_->openDetail(std::string(*uid));
}

void Tfrm_SaleManager::pickDate(QLineEdit* edit) {
  const QString pattern = qtDateTimePattern(dateFormat());
  // The date is taken to be as long as the format string. With a ten-character format, the first
  // ten characters are read as the date and the next nine, a space and hh:mm:ss, are kept.
  const qsizetype width = static_cast<qsizetype>(dateFormat().size());
  const QRect cell(edit->mapToGlobal(QPoint(0, 0)), edit->size());
  const auto date = TXCalendarPopup::pick(cell, QDate::fromString(edit->text().left(width), pattern), this);
  if (!date) return;
  // The chosen date, the time as it was.
  edit->setText(date->toString(pattern) + edit->text().mid(width, 9));
}

// ---- commands ---------------------------------------------------------------------

void Tfrm_SaleManager::btn_UploadSaleDataClick() {
  // Ctrl+Shift+Alt: collect again and again until stopped.
  station_.RunJobOnSelectedScales(allModifiersHeld() ? jobs::jobClass<content::TUploadSaleDataCYCLEThread>()
                                                     : jobs::jobClass<content::TUploadSaleDataThread>(),
                                  station_.sharedDatabase(), {});
}

void Tfrm_SaleManager::btn_ReUploadSaleDataClick() {
  // The request is shared with the job, which runs after this method returns.
  auto request = std::make_shared<content::ReUploadRequest>();
  request->database = station_.sharedDatabase();
  bool ok = false;
  // Unlike the filter numbers, the customer number must be a valid integer, so empty text is
  // refused here rather than read as 0.
  request->customerNo = edt_CustomerNo->text().trimmed().toInt(&ok);
  if (!ok) throw Exception::fromCatalog(Id::err_salemgr_not_integer, edt_CustomerNo->text().toStdString());
  request->mode = rbtn_ByTimeRange->isChecked() ? content::ReUploadRequest::ByTimeRange
                                                : content::ReUploadRequest::BySerialNo;
  request->serialNo = numberIn(edt_SNO);
  // storedTimeIn has already refused bad text by throwing; the stored form is then parsed back
  // into the time the request carries.
  request->begin = *content::parseSaleTime(storedTimeIn(edt_BDAT, false));
  request->end = *content::parseSaleTime(storedTimeIn(edt_EDAT, true));
  station_.RunJobOnSelectedScales(jobs::jobClass<content::TReUploadSaleDataThread>(), request, {});
}

void Tfrm_SaleManager::btn_ImportXMLClick() {
  const QString filters = msg(Id::str_salemgr_filter_xml);
  const QStringList files =
      QFileDialog::getOpenFileNames(this, msg(Id::str_salemgr_import_xml), {}, qtFilters(filters));
  // A cancelled file dialog gives an empty list, and then nothing is imported.
  if (!files.isEmpty()) importXml(files);
}

void Tfrm_SaleManager::importXml(const QStringList& fileNames) {
  std::vector<std::string> files;
  for (const QString& f : fileNames) files.push_back(f.toStdString());
  auto database = station_.sharedDatabase();
  // The connection is opened inside the worker, so the import uses its own connection on that
  // thread. The message below appears only if the work did not throw, because runWithProgress
  // rethrows.
  runWithProgress(this, trf(Id::str_salemgr_importing, fileNames.join(", ").toStdString()),
                  [&](const exchange::ExchangeProgress& progress) {
                    store::Connection c = database->openConnection();
                    exchange::importSalesXml(c, files, progress);
                  });
  inform(msg(Id::str_message_function_executed));
}

void Tfrm_SaleManager::deleteRange() {
  // The filter is read before the question, so a bad time is refused before anything is asked.
  const exchange::SalesFilter f = filterOf(Journal);
  const auto answer = QMessageBox::question(
      this, windowTitle(),
      trf(Id::str_salemgr_delete_confirm, edt_BDAT->text().toStdString(), edt_EDAT->text().toStdString()));
  if (answer != QMessageBox::Yes) return;
  std::int64_t deleted = 0;
  auto database = station_.sharedDatabase();
  runWithProgress(this, msg(Id::str_salemgr_delete), [&](const exchange::ExchangeProgress&) {
    store::Connection c = database->openConnection();
    // Only the time range bounds the delete; the number filters are ignored here.
    deleted = exchange::deleteSales(c, f.begin, f.end);
  });
  // The grids would otherwise go on listing what is gone.
  for (int p = 0; p < 4; ++p)
    if (models_[p]->isOpen()) refresh(static_cast<Page>(p));
  // The count is narrowed to int for the message.
  inform(trf(Id::str_sales_deleted, static_cast<int>(deleted)));
}

void Tfrm_SaleManager::requireOpen(Page page) const {
  if (!models_[page]->isOpen()) throw Exception::fromCatalog(Id::str_salemgr_dataset_closed);
}

void Tfrm_SaleManager::exportClick(Page page, exchange::ExportFormat format) {
  station_.runCommand([&] {
    // Filters of the save dialog: CSV 3, XML 4, XML for Excel 5.
    const int preselected = format == exchange::ExportFormat::Csv   ? 3
                            : format == exchange::ExportFormat::Xml ? 4
                                                                    : 5;
    const QString filters = msg(Id::str_filter_save);
    QString selected = qtFilterAt(filters, preselected);
    // Checked before the file dialog, so a page that was never opened errors without asking for a
    // name.
    requireOpen(page);
    const QString file =
        QFileDialog::getSaveFileName(this, msg(Id::str_salemgr_export), {}, qtFilters(filters), &selected);
    if (file.isEmpty()) return;
    if (page == Journal)
      exportJournal(file);
    else
      exportSummary(page, format, file);
  });
}

void Tfrm_SaleManager::exportSummary(Page page, exchange::ExportFormat format, const QString& fileName) {
  requireOpen(page);
  // The filter comes from the model, not from the edits' current text, so the file matches what
  // its query used.
  const exchange::SalesFilter filter = models_[page]->filter();
  auto database = station_.sharedDatabase();
  runWithProgress(this, msg(Id::str_salemgr_exporting), [&](const exchange::ExchangeProgress&) {
    store::Connection c = database->openConnection();
    // The progress hook is not passed on, so the dialog stays a busy indicator and Cancel cannot
    // reach this work.
    exchange::exportSalesSummary(c, kReports[page], filter, fileName.toStdString(), format);
  });
  inform(msg(Id::str_message_function_executed));
}

void Tfrm_SaleManager::exportJournal(const QString& fileName) {
  requireOpen(Journal);
  const exchange::SalesFilter filter = models_[Journal]->filter();
  auto database = station_.sharedDatabase();
  runWithProgress(this, msg(Id::str_salemgr_journal_exporting),
                  [&](const exchange::ExchangeProgress& progress) {
                    store::Connection c = database->openConnection();
                    exchange::exportSalesJournal(c, filter, fileName.toStdString(), progress);
                  });
  inform(msg(Id::str_salemgr_journal_exported));
}

SalesReportDocument Tfrm_SaleManager::readReport(Page page) {
  requireOpen(page);
  const exchange::SalesFilter filter = models_[page]->filter();
  // For example, the window title, then " - ", then the page's caption.
  const QString title = windowTitle() + " - " + msg(kPageCaptions[page]);
  // The shown times are formatted on this thread before the worker starts. The document is filled
  // by the worker and is read only after runWithProgress has joined it.
  const QString begin = qs(exchange::shownSaleTime(filter.begin, dateFormat()));
  const QString end = qs(exchange::shownSaleTime(filter.end, dateFormat()));
  SalesReportDocument document;
  auto database = station_.sharedDatabase();
  runWithProgress(this, msg(Id::str_salemgr_querying), [&](const exchange::ExchangeProgress& progress) {
    store::Connection c = database->openConnection();
    document = readSalesReport(c, kReports[page], filter, title, begin, end, progress);
  });
  return document;
}

void Tfrm_SaleManager::printReport(Page page, QPrinter& printer) {
  // Each call reads the report again through the progress dialog before drawing it.
  printSalesReport(readReport(page), printer);
}

void Tfrm_SaleManager::savePdf(Page page, const QString& fileName) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(fileName);
  printReport(page, printer);
}

void Tfrm_SaleManager::printClick(Page page) {
  station_.runCommand([&] {
    // Read before the print dialog, so a closed page or a failed query errors before the printer
    // is chosen.
    const SalesReportDocument document = readReport(page);
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) printSalesReport(document, printer);
  });
}

void Tfrm_SaleManager::previewClick(Page page) {
  station_.runCommand([&] {
    const SalesReportDocument document = readReport(page);
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    // The preview may ask to paint more than once; each time it redraws the same document, which
    // lives until exec returns.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&document](QPrinter* target) { printSalesReport(document, *target); });
    preview.exec();
  });
}

void Tfrm_SaleManager::pdfClick(Page page) {
  station_.runCommand([&] {
    requireOpen(page);
    const QString file = QFileDialog::getSaveFileName(this, msg(Id::str_salemgr_print_pdf), {},
                                                      qtFilters(msg(Id::str_salemgr_filter_pdf)));
    // savePdf reads the report again after the name is chosen.
    if (!file.isEmpty()) savePdf(page, file);
  });
}

void Tfrm_SaleManager::inform(const QString& text) {
  QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
  box.setObjectName("box_Info");
  box.exec();
}

// ---- charts -----------------------------------------------------------------------

QWidget* Tfrm_SaleManager::buildChartPage() {
  auto* widget = new QWidget(this);
  auto* layout = new QVBoxLayout(widget);
  auto* bar = new QHBoxLayout;
  auto* kindLabel = new QLabel(msg(Id::str_chart_kind), widget);
  cbx_ChartKind = new QComboBox(widget);
  cbx_ChartKind->setObjectName("cbx_ChartKind");
  // The items follow the order of kChartKinds, so refreshChart maps the combo's index straight
  // back to a kind.
  for (const exchange::ChartKindInfo& k : exchange::kChartKinds) cbx_ChartKind->addItem(msg(k.title));
  kindLabel->setBuddy(cbx_ChartKind);
  // Choosing another kind redraws at once with the current filter edits.
  connect(cbx_ChartKind, &QComboBox::currentIndexChanged, this,
          [this] { station_.runCommand([this] { refreshChart(); }); });

  auto* refreshButton = new QPushButton(msg(Id::str_salemgr_refresh), widget);
  refreshButton->setObjectName("btn_RefreshChart");
  connect(refreshButton, &QPushButton::clicked, this,
          [this] { station_.runCommand([this] { refreshChart(); }); });
  auto* exportButton = new QPushButton(msg(Id::str_salemgr_export), widget);
  exportButton->setObjectName("btn_ExportChart");
  exportButton->setAutoDefault(false);
  auto* exportMenu = new QMenu(exportButton);
  exportMenu->addAction(msg(Id::str_chart_export_png), this,
                        [this] { chartExportClick(msg(Id::str_chart_filter_png), "png"); });
  exportMenu->addAction(msg(Id::str_salemgr_print_pdf), this,
                        [this] { chartExportClick(msg(Id::str_salemgr_filter_pdf), "pdf"); });
  exportButton->setMenu(exportMenu);
  auto* printButton = new QPushButton(msg(Id::str_salemgr_print), widget);
  printButton->setObjectName("btn_PrintChart");
  printButton->setAutoDefault(false);
  auto* printMenu = new QMenu(printButton);
  printMenu->addAction(msg(Id::str_salemgr_print_dialog), this, [this] {
    station_.runCommand([this] {
      QPrinter printer(QPrinter::HighResolution);
      QPrintDialog dialog(&printer, this);
      // Prints the figure last drawn; the data is not read again.
      if (dialog.exec() == QDialog::Accepted) printChart(printer);
    });
  });
  printMenu->addAction(msg(Id::str_salemgr_print_preview), this, [this] { chartPreviewClick(); });
  printButton->setMenu(printMenu);
  for (QWidget* w :
       std::initializer_list<QWidget*>{kindLabel, cbx_ChartKind, refreshButton, exportButton, printButton})
    bar->addWidget(w);
  bar->addStretch(1);
  layout->addLayout(bar);

  img_Chart = new QChartView(widget);
  img_Chart->setObjectName("img_Chart");
  img_Chart->setRenderHint(QPainter::Antialiasing);
  layout->addWidget(img_Chart, 1);
  return widget;
}

void Tfrm_SaleManager::refreshChart() {
  // The chart takes the journal's filters from the edits as they stand now.
  const exchange::SalesFilter filter = filterOf(Journal);
  // max guards against an index of -1, which the combo gives when nothing is chosen.
  const auto kind = exchange::kChartKinds[std::max(0, cbx_ChartKind->currentIndex())].kind;
  exchange::ChartFigure figure;
  auto database = station_.sharedDatabase();
  runWithProgress(this, msg(Id::str_salemgr_querying), [&](const exchange::ExchangeProgress&) {
    store::Connection c = database->openConnection();
    figure = exchange::salesChart(c, kind, filter);
  });
  // The figure and subtitle are replaced only after the query has finished without throwing, so a
  // failed query leaves the previous chart in place.
  chartFigure_ = std::move(figure);
  chartSubtitle_ = trf(Id::str_salemgr_report_range, exchange::shownSaleTime(filter.begin, dateFormat()),
                       exchange::shownSaleTime(filter.end, dateFormat()));
  // Setting this keeps pageShown from redrawing the chart on later views.
  chartDrawn_ = true;
  QChart* old = img_Chart->chart();
  img_Chart->setChart(chart::makeChart(chartFigure_, chartSubtitle_));
  delete old;  // the view gives its previous chart back
}

void Tfrm_SaleManager::saveChart(const QString& fileName) {
  // Saves the stored figure, so the file shows what is on screen.
  chart::saveChart(chartFigure_, chartSubtitle_, fileName);
}

void Tfrm_SaleManager::printChart(QPrinter& printer) {
  QPainter painter(&printer);
  chart::drawChart(chartFigure_, chartSubtitle_, painter, painter.viewport());
}

void Tfrm_SaleManager::chartExportClick(const QString& filter, const QString& suffix) {
  station_.runCommand([&] {
    QString file = QFileDialog::getSaveFileName(this, msg(Id::str_salemgr_export), {}, qtFilters(filter));
    if (file.isEmpty()) return;
    // A name typed without a suffix gets the chosen one, so "sales" becomes "sales.png". The
    // suffix then decides the file's format.
    if (QFileInfo(file).suffix().isEmpty()) file += "." + suffix;
    saveChart(file);
    inform(msg(Id::str_message_function_executed));
  });
}

void Tfrm_SaleManager::chartPreviewClick() {
  station_.runCommand([&] {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* target) { printChart(*target); });
    preview.exec();
  });
}

}  // namespace steelyard::gui
