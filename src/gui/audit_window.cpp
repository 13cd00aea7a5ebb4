/*
 * Builds the audit trail window: a row of filter fields and buttons above a sortable grid, with a
 * chain status line under it. filter() turns the fields into a store::AuditFilter. query() lists
 * the matching rows through the main connection, turns kinds, actions and detail field codes into
 * captions, then checks the hash chain. exportTo() hands the same filter to the exporter, and
 * buttons and Return presses reach query() and exportClick() through the station's runCommand.
 */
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
#include <QShortcut>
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

// Rows of equal cells (the same second, the same user) keep the trail's
// order: the listing comes newest first, so the later source row is older.
class TrailOrder : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // Compares the display text, and on a tie the row with the higher source row number counts as
  // less. With equal texts at source rows 3 and 7, row 7 comes first when ascending and row 3
  // first when descending.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    const int order = QString::compare(left.data().toString(), right.data().toString());
    return order != 0 ? order < 0 : left.row() > right.row();
  }
};

// The headings, in the order of the listing's columns after ID.
constexpr Id kHeadings[] = {Id::str_audit_col_time,  Id::str_audit_col_user,    Id::str_audit_col_program,
                            Id::str_audit_col_kind,  Id::str_audit_col_subject, Id::str_audit_col_action,
                            Id::str_audit_col_detail};
// In the order of store::auditKindNames().
constexpr Id kKindCaptions[] = {
    Id::str_audit_kind_plu,       Id::str_audit_kind_settings,   Id::str_audit_kind_scale,
    Id::str_audit_kind_group,     Id::str_audit_kind_department, Id::str_audit_kind_transfer,
    Id::str_audit_kind_promotion, Id::str_audit_kind_table,      Id::str_audit_kind_clerk,
    Id::str_audit_kind_image,     Id::str_audit_kind_sales,      Id::str_audit_kind_audit,
    Id::str_audit_kind_database};

struct Caption {
  std::string_view code;
  Id caption;
};

constexpr Caption kActions[] = {
    {"add", Id::str_audit_action_add},           {"edit", Id::str_audit_action_edit},
    {"delete", Id::str_audit_action_delete},     {"import", Id::str_audit_action_import},
    {"receive", Id::str_audit_action_receive},   {"scheduled", Id::str_audit_action_scheduled},
    {"pull", Id::str_audit_action_pull},         {"set", Id::str_audit_action_set},
    {"done", Id::str_audit_action_done},         {"failed", Id::str_audit_action_failed},
    {"stopped", Id::str_audit_action_stopped},   {"began", Id::str_audit_action_began},
    {"schedule", Id::str_audit_action_schedule}, {"cancel", Id::str_audit_action_cancel},
    {"prune", Id::str_audit_action_prune},       {"recreate", Id::str_audit_action_recreate},
    {"put", Id::str_audit_action_put},
};

// The column codes a detail names, with the captions the PLU pages use.
constexpr Caption kFields[] = {
    {"ITEMCODE", Id::str_displaylabel_plu_ITEMCODE},
    {"BLCNO", Id::str_displaylabel_plu_BLCNO},
    {"GRPNO", Id::str_displaylabel_plu_GRPNO},
    {"TXNO", Id::str_displaylabel_plu_TXNO},
    {"F1F2", Id::str_displaylabel_plu_F1F2},
    {"STATUS", Id::str_displaylabel_plu_STATUS},
    {"MARK", Id::str_displaylabel_plu_MARK},
    {"WTUNIT", Id::str_displaylabel_plu_WTUNIT},
    {"SLPRC", Id::str_displaylabel_plu_SLPRC},
    {"MAXSLPRC", Id::str_displaylabel_plu_MAXSLPRC},
    {"CSPRC", Id::str_displaylabel_plu_CSPRC},
    {"VIPPRC", Id::str_displaylabel_plu_VIPPRC},
    {"LFMT", Id::str_displaylabel_plu_LFMT},
    {"BCDFMT", Id::str_displaylabel_plu_BCDFMT},
    {"BCDTYP", Id::str_displaylabel_plu_BCDTYP},
    {"TAGNO", Id::str_displaylabel_plu_TAGNO},
    {"TARE", Id::str_displaylabel_plu_TARE},
    {"QTY", Id::str_displaylabel_plu_QTY},
    {"NQTY", Id::str_displaylabel_plu_NQTY},
    {"VDAY", Id::str_displaylabel_plu_VDAY},
    {"SDAY", Id::str_displaylabel_plu_SDAY},
    {"STIM", Id::str_displaylabel_plu_STIM},
    {"PDAY", Id::str_displaylabel_plu_PDAY},
    {"PTIM", Id::str_displaylabel_plu_PTIM},
    {"ADDR", Id::str_displaylabel_plu_ADDR},
    {"PLUNAME", Id::str_displaylabel_plu_PLUNAME},
    {"PLUFONT", Id::str_displaylabel_plu_PLUFONT},
    {"INGRE", Id::str_displaylabel_plu_INGRE},
    {"INGREFONT", Id::str_displaylabel_plu_INGREFONT},
    {"DSC", Id::str_displaylabel_plu_DSC},
    {"DSCFONT", Id::str_displaylabel_plu_DSCFONT},
    {"CONTENT", Id::str_displaylabel_plu_CONTENT},
    {"BCD", Id::str_displaylabel_bcd},
    {"DISCRAT", Id::str_displaylabel_mmxdiscrat},
    {"MMXPRC", Id::str_displaylabel_mmxprc},
    {"TAXRATE", Id::str_cfg_col_TAXRATE},
    {"TAXTYPE", Id::str_cfg_col_TAXTYPE},
    {"CNAME", Id::str_cfgp_clerk_name},
    {"JOBNO", Id::str_cfgp_clerk_jobno},
};

// Looks the code up in a Caption table and falls back to the code itself, so "pull" shows its
// caption while an unknown code is shown unchanged.
template <size_t N>
QString captionOf(const Caption (&table)[N], std::string_view code) {
  for (const Caption& c : table)
    if (c.code == code) return msg(c.caption);
  return qs(std::string(code));
}

// kKindCaptions is indexed by position in store::auditKindNames(), so it must hold one caption per
// name in the same order; a kind not in that list is shown as stored.
QString kindCaption(std::string_view kind) {
  const auto names = store::auditKindNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == kind) return msg(kKindCaptions[i]);
  return qs(std::string(kind));
}

// "SLPRC: 1.5 -> 2; PLUNAME: a" with each known code's caption in its
// place, for the kinds whose details name PLU, promotion, table and clerk
// columns (a scale's ADDR is its address, not a PLU's origin).
QString detailCaption(std::string_view kind, std::string_view detail) {
  // Details of every other kind are shown unchanged, codes and all.
  if (kind != "plu" && kind != "promotion" && kind != "table" && kind != "clerk")
    return qs(std::string(detail));
  QString out;
  // Splits on "; " and renames only the text before the first ": " of each part; a part without
  // one is copied whole. For "SLPRC: 1.5 -> 2; PLUNAME: a" the parts are "SLPRC: 1.5 -> 2" and
  // "PLUNAME: a", and the loop ends once at passes the end (size + 2). An empty detail gives one
  // empty part and an empty result.
  for (size_t at = 0; at <= detail.size();) {
    size_t end = detail.find("; ", at);
    if (end == std::string_view::npos) end = detail.size();
    const std::string_view part = detail.substr(at, end - at);
    const size_t colon = part.find(": ");
    if (!out.isEmpty()) out += "; ";
    out += colon == std::string_view::npos
               ? qs(std::string(part))
               : captionOf(kFields, part.substr(0, colon)) + qs(std::string(part.substr(colon)));
    at = end + 2;
  }
  return out;
}

// An empty field means no bound. Otherwise the text must parse as a sale time, with endOfDay
// passed through (true for the To field), and the bound is the parsed time re-formatted by
// link::formatDateTime rather than the text as typed. Unreadable text raises
// err_sales_time_invalid with that text.
std::optional<std::string> timeOf(const QLineEdit* edit, bool endOfDay) {
  const std::string text = edit->text().trimmed().toStdString();
  if (text.empty()) return std::nullopt;
  const auto t = content::parseSaleTime(text, endOfDay);
  if (!t) throw Exception::fromCatalog(Id::err_sales_time_invalid, text);
  return link::formatDateTime(*t);
}

// Empty or non-numeric text gives no filter rather than zero.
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
  // Puts each caption in row 0 at an even column and its widget right after it, so the five fields
  // fill columns 0 to 9 and the buttons take 10 and 11; the grid and the chain line span all 12.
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
  // The All entry carries no data, which filter() reads as no kind filter; every other entry keeps
  // the stored kind code as its data.
  cmb_Kind->addItem(msg(Id::str_audit_all));
  for (const std::string_view kind : store::auditKindNames())
    cmb_Kind->addItem(kindCaption(kind), qs(std::string(kind)));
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

  // The column count comes from kHeadings, and query() fills the same seven columns in the same
  // order.
  model_ = new QStandardItemModel(0, static_cast<int>(std::size(kHeadings)), this);
  for (int i = 0; i < static_cast<int>(std::size(kHeadings)); ++i)
    model_->setHeaderData(i, Qt::Horizontal, msg(kHeadings[i]));
  sorted_ = new TrailOrder(this);
  sorted_->setSourceModel(model_);
  grd_Trail = new QTableView(this);
  grd_Trail->setModel(sorted_);
  grd_Trail->setSortingEnabled(true);
  // Newest first.
  grd_Trail->sortByColumn(0, Qt::DescendingOrder);
  grd_Trail->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grd_Trail->setSelectionBehavior(QAbstractItemView::SelectRows);
  grd_Trail->horizontalHeader()->setStretchLastSection(true);
  keepHeadingsWhole(grd_Trail->horizontalHeader());
  grid->addWidget(grd_Trail, 1, 0, 1, 12);
  lbl_Chain = new QLabel(this);
  lbl_Chain->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(lbl_Chain, 2, 0, 1, 12);
  resize(1000, 560);
  new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);

  // Wraps a member function so each click or Return press calls it inside station_.runCommand, the
  // same way the opening query below is run.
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
  // The filter is read before the grid is cleared, so a time that cannot be read raises and leaves
  // the previous listing in place.
  const store::AuditFilter f = filter();
  store::Connection& c = station_.database().mainConnection();
  model_->removeRows(0, model_->rowCount());
  const std::vector<store::AuditRow> rows = store::listAudit(c, f);
  const int count = static_cast<int>(rows.size());
  model_->setRowCount(count);
  for (int r = 0; r < count; ++r) {
    // Source rows are filled from the end of the listing backward: source row 0 holds the
    // listing's last row, and the proxy sorts them for display.
    const store::AuditRow& row = rows[count - 1 - r];
    const QString cells[] = {qs(row.at),
                             qs(row.user),
                             qs(row.program),
                             kindCaption(row.kind),
                             qs(row.subject),
                             captionOf(kActions, row.action),
                             detailCaption(row.kind, row.detail)};
    for (int col = 0; col < static_cast<int>(std::size(cells)); ++col)
      model_->setItem(r, col, new QStandardItem(cells[col]));
  }
  // The chain is checked without the filter, and a break turns the line red; the empty style sheet
  // resets the colour after a later result with no break.
  const store::AuditChainState chain = store::verifyAuditChain(c);
  lbl_Chain->setText(qs(store::auditChainText(chain)));
  lbl_Chain->setStyleSheet(chain.brokenAt ? "color: red" : "");
}

void Tfrm_AuditTrail::exportTo(const QString& file, exchange::ExportFormat format) {
  // Reads the filter again, so the export follows the fields as they are now, not as they were at
  // the last query, and a bad time raises before anything is written.
  exchange::exportAudit(station_.database().mainConnection(), filter(), file.toStdString(), format);
}

void Tfrm_AuditTrail::exportClick() {
  // The CSV (3) and the XLS (5) entries of the station's save filters.
  const QString filters = msg(Id::str_filter_save);
  const QString csv = qtFilterAt(filters, 3);
  const QString excel = qtFilterAt(filters, 5);
  // The dialog writes the chosen filter back into selected. Any choice other than the Excel entry
  // exports CSV, and a cancelled dialog returns an empty name, so nothing is exported.
  QString selected = csv;
  const QString file =
      QFileDialog::getSaveFileName(this, msg(Id::str_audit_btn_export), {}, csv + ";;" + excel, &selected);
  if (file.isEmpty()) return;
  exportTo(file, selected == excel ? exchange::ExportFormat::Excel : exchange::ExportFormat::Csv);
  // Shown only after exportTo returns; an exception from it skips the message.
  QMessageBox::information(this, windowTitle(), msg(Id::str_message_function_executed));
}

}  // namespace steelyard::gui
