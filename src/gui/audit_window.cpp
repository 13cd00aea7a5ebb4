#include "gui/audit_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include "core/content/sale_record.h"
#include "core/exchange/audit_export.h"
#include "core/link/timestamp.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// The headings, in the order of the listing's columns after ID.
constexpr Id kHeadings[] = {Id::str_audit_col_time,  Id::str_audit_col_user,    Id::str_audit_col_program,
                            Id::str_audit_col_kind,  Id::str_audit_col_subject, Id::str_audit_col_action,
                            Id::str_audit_col_detail};
constexpr const char* kKinds[] = {"plu", "settings", "scale", "group", "department", "transfer"};

std::optional<std::string> timeOf(const QLineEdit* edit, bool endOfDay) {
  const std::string text = edit->text().trimmed().toStdString();
  if (text.empty()) return std::nullopt;
  const auto t = content::parseSaleTime(text, endOfDay);
  if (!t) throw Exception::fromCatalog(Id::err_sales_time_invalid, text);
  return link::formatDateTime(*t);
}

std::optional<std::int64_t> numberOf(const QLineEdit* edit) {
  bool ok = false;
  const qlonglong n = edit->text().trimmed().toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

}  // namespace

Tfrm_AuditTrail::Tfrm_AuditTrail(Station& station, QWidget* parent)
    : QWidget(parent, Qt::Window), station_(station) {
  setWindowTitle(msg(Id::str_audit_caption));
  auto* grid = new QGridLayout(this);
  auto field = [&](int column, Id caption, QWidget* widget) {
    auto* label = new QLabel(msg(caption), this);
    label->setBuddy(widget);
    grid->addWidget(label, 0, column);
    grid->addWidget(widget, 0, column + 1);
  };
  edt_From = new QLineEdit(this);
  edt_To = new QLineEdit(this);
  for (QLineEdit* e : {edt_From, edt_To}) e->setPlaceholderText("YYYY-MM-DD HH:NN:SS");
  cmb_Kind = new QComboBox(this);
  cmb_Kind->addItem(msg(Id::str_audit_all));
  for (const char* kind : kKinds) cmb_Kind->addItem(kind, kind);
  edt_PLU = new QLineEdit(this);
  edt_PLU->setValidator(new QIntValidator(1, 99999999, edt_PLU));
  edt_Scale = new QLineEdit(this);
  edt_Scale->setValidator(new QIntValidator(1, 99999999, edt_Scale));
  field(0, Id::str_audit_from, edt_From);
  field(2, Id::str_audit_to, edt_To);
  field(4, Id::str_audit_kind, cmb_Kind);
  field(6, Id::str_audit_plu, edt_PLU);
  field(8, Id::str_audit_scale, edt_Scale);
  btn_Query = new QPushButton(msg(Id::str_audit_btn_query), this);
  btn_Query->setDefault(true);
  btn_Export = new QPushButton(msg(Id::str_audit_btn_export), this);
  grid->addWidget(btn_Query, 0, 10);
  grid->addWidget(btn_Export, 0, 11);

  model_ = new QStandardItemModel(0, static_cast<int>(std::size(kHeadings)), this);
  for (int i = 0; i < static_cast<int>(std::size(kHeadings)); ++i)
    model_->setHeaderData(i, Qt::Horizontal, msg(kHeadings[i]));
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(model_);
  grd_Trail = new QTableView(this);
  grd_Trail->setModel(sorted_);
  grd_Trail->setSortingEnabled(true);
  grd_Trail->sortByColumn(0, Qt::AscendingOrder);
  grd_Trail->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grd_Trail->setSelectionBehavior(QAbstractItemView::SelectRows);
  grd_Trail->horizontalHeader()->setStretchLastSection(true);
  keepHeadingsWhole(grd_Trail->horizontalHeader());
  grid->addWidget(grd_Trail, 1, 0, 1, 12);
  resize(1000, 560);

  auto run = [this](auto member) {
    return [this, member] { station_.runCommand([this, member] { (this->*member)(); }); };
  };
  connect(btn_Query, &QPushButton::clicked, this, run(&Tfrm_AuditTrail::query));
  connect(btn_Export, &QPushButton::clicked, this, run(&Tfrm_AuditTrail::exportClick));
  for (QLineEdit* e : {edt_From, edt_To, edt_PLU, edt_Scale})
    connect(e, &QLineEdit::returnPressed, this, run(&Tfrm_AuditTrail::query));
  station_.runCommand([this] { query(); });
}

store::AuditFilter Tfrm_AuditTrail::filter() const {
  store::AuditFilter f;
  f.from = timeOf(edt_From, false);
  f.to = timeOf(edt_To, true);
  if (const QVariant kind = cmb_Kind->currentData(); kind.isValid())
    f.kind = store::auditKindOf(kind.toString().toStdString());
  f.pluNo = numberOf(edt_PLU);
  f.scaleNo = numberOf(edt_Scale);
  return f;
}

void Tfrm_AuditTrail::query() {
  const store::AuditFilter f = filter();
  model_->removeRows(0, model_->rowCount());
  const std::vector<store::AuditRow> rows = store::listAudit(station_.database().mainConnection(), f);
  model_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const store::AuditRow& row = rows[r];
    const std::string* cells[] = {&row.at,      &row.user,   &row.program, &row.kind,
                                  &row.subject, &row.action, &row.detail};
    for (int c = 0; c < static_cast<int>(std::size(cells)); ++c)
      model_->setItem(r, c, new QStandardItem(qs(*cells[c])));
  }
}

void Tfrm_AuditTrail::exportTo(const QString& file, exchange::ExportFormat format) {
  exchange::exportAudit(station_.database().mainConnection(), filter(), file.toStdString(), format);
}

void Tfrm_AuditTrail::exportClick() {
  // The CSV (3) and the XLS (5) entries of the station's save filters.
  const QString filters = msg(Id::str_filter_save);
  const QString csv = qtFilterAt(filters, 3);
  const QString excel = qtFilterAt(filters, 5);
  QString selected = csv;
  const QString file =
      QFileDialog::getSaveFileName(this, msg(Id::str_audit_btn_export), {}, csv + ";;" + excel, &selected);
  if (file.isEmpty()) return;
  exportTo(file, selected == excel ? exchange::ExportFormat::Excel : exchange::ExportFormat::Csv);
  QMessageBox::information(this, windowTitle(), msg(Id::str_message_function_executed));
}

}  // namespace steelyard::gui
