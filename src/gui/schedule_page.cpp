/*
 * Holds the dialog for a new scheduled PLU change and the page that lists, adds and cancels
 * pending changes. ScheduleDialog builds one line edit per kValueFields entry plus status check
 * boxes, and values() turns the non-empty edits and, if the status group is ticked, the merged
 * status word into ScheduledValues. PluSchedulePage::showPlu fills the grid from
 * content::pendingChanges and is called again after every add or cancel. Until showPlu has set a
 * connection and a non-zero PLU, append does nothing and cancelCurrent has no rows to act on.
 */
#include "gui/schedule_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/content/plu_table.h"
#include "gui/error_box.h"
#include "gui/page_buttons.h"
#include "gui/plu_fields.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using mainconsts::Id;
// Each row's change id is stored as a number here, so cancelCurrent does not parse the displayed
// text.
constexpr int kIdRole = Qt::UserRole;  // on the first cell

// The dialog's value editors, in column order.
const struct {
  // Points at string literals, so the string_views kept in edits_ stay valid for the program's
  // life.
  std::string_view column;
  Id caption;
} kValueFields[] = {
    {"SLPRC", Id::str_displaylabel_plu_SLPRC},     {"MAXSLPRC", Id::str_displaylabel_plu_MAXSLPRC},
    {"VIPPRC", Id::str_displaylabel_plu_VIPPRC},   {"CSPRC", Id::str_displaylabel_plu_CSPRC},
    {"PLUNAME", Id::str_displaylabel_plu_PLUNAME},
};

}  // namespace

ScheduleDialog::ScheduleDialog(std::int64_t pluNo, const QString& pluName, std::int64_t status,
                               QWidget* parent)
    : QDialog(parent), status_(status) {
  setWindowTitle(trf(Id::str_schedule_caption_plu, msg(Id::str_caption_dlg_scheduleadd).toStdString(),
                     static_cast<long long>(pluNo), pluName.toStdString()));
  auto* form = new QFormLayout(this);
  edt_DueAt = new QDateTimeEdit(this);
  edt_DueAt->setObjectName("edt_DueAt");
  edt_DueAt->setDisplayFormat("yyyy-MM-dd HH:mm");
  edt_DueAt->setCalendarPopup(true);
  // Tomorrow at 6, the usual time for a new day's prices.
  edt_DueAt->setDateTime(QDateTime(QDate::currentDate().addDays(1), QTime(6, 0)));
  form->addRow(msg(Id::str_displaylabel_schedule_dueat), edt_DueAt);
  for (const auto& f : kValueFields) {
    auto* edit = new QLineEdit(this);
    // Object names follow the column, e.g. "edt_SLPRC"; edits_ keeps the column with its editor
    // for values() and valueEdit().
    edit->setObjectName(QString("edt_") + QString::fromLatin1(f.column.data(), f.column.size()));
    form->addRow(msg(f.caption), edit);
    edits_.emplace_back(f.column, edit);
  }
  // The switches as the PLU has them; the status changes only when the box
  // is ticked.
  gbx_Status = new QGroupBox(msg(Id::str_displaylabel_plu_STATUS), this);
  gbx_Status->setObjectName("gbx_Status");
  gbx_Status->setCheckable(true);
  // Unticked by default, so a change leaves STATUS alone unless the operator opts in.
  gbx_Status->setChecked(false);
  auto* switches = new QVBoxLayout(gbx_Status);
  for (const StatusSwitch& s : statusSwitches()) {
    // Hidden switches get no box, so values() leaves their bits as status_ has them.
    if (s.hidden) continue;
    auto* box = new QCheckBox(msg(s.caption), gbx_Status);
    box->setChecked((status & s.bit) != 0);
    switches->addWidget(box);
    statusBoxes_.emplace_back(s.bit, box);
  }
  form->addRow(gbx_Status);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(msg(Id::str_caption_btn_ok), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(msg(Id::str_caption_btn_cancel), QDialogButtonBox::RejectRole);
  // A value that is no number keeps the dialog open with what was typed;
  // a time already past is taken only once the operator said so.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // values() is run here only to see whether it throws; append reads it again after the dialog
    // is accepted.
    if (!runShowingErrors(this, [this] { values(); })) return;
    if (edt_DueAt->dateTime() < QDateTime::currentDateTime() &&
        QMessageBox::question(this, QApplication::applicationName(),
                              trf(Id::str_schedule_past_confirm, dueAt())) != QMessageBox::Yes)
      return;
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

std::string ScheduleDialog::dueAt() const {
  // Minute precision: seconds of the edit are not part of the stored time.
  return edt_DueAt->dateTime().toString("yyyy-MM-dd HH:mm").toStdString();
}

QLineEdit* ScheduleDialog::valueEdit(std::string_view column) const {
  for (const auto& [c, edit] : edits_)
    if (c == column) return edit;
  return nullptr;
}

content::ScheduledValues ScheduleDialog::values() const {
  content::ScheduledValues v;
  for (const auto& [column, edit] : edits_) {
    const QString text = edit->text().trimmed();
    // A blank field adds nothing, so that column keeps its current value when the change is
    // applied.
    if (!text.isEmpty()) content::setScheduledValue(v, column, text.toStdString());
  }
  if (gbx_Status->isChecked()) {
    std::int64_t status = status_;
    // Only bits with a visible box are set or cleared; e.g. status_ 0b101 with a hidden 0b001 bit
    // and the 0b100 box unticked gives 0b001.
    for (const auto& [bit, box] : statusBoxes_) status = box->isChecked() ? status | bit : status & ~bit;
    content::setScheduledValue(v, "STATUS", std::to_string(status));
  }
  return v;
}

PluSchedulePage::PluSchedulePage(std::filesystem::path configFile,
                                 std::function<void(const std::function<void()>&)> run, QWidget* parent)
    : QWidget(parent), configFile_(std::move(configFile)), run_(std::move(run)) {
  auto* layout = new QVBoxLayout(this);
  // Five columns, matching the five headings below: id, due time, values, scheduled by, scheduled
  // at.
  grid_Schedule = new QTableWidget(0, 5, this);
  grid_Schedule->setObjectName("grid_Schedule");
  QStringList headings;
  for (Id id : {Id::str_displaylabel_schedule_id, Id::str_displaylabel_schedule_dueat,
                Id::str_displaylabel_schedule_values, Id::str_displaylabel_schedule_by,
                Id::str_displaylabel_schedule_at})
    headings << msg(id);
  grid_Schedule->setHorizontalHeaderLabels(headings);
  keepHeadingsWhole(grid_Schedule->horizontalHeader());
  grid_Schedule->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_Schedule->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_Schedule->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(grid_Schedule, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Button work is handed to run_, so append and cancelCurrent run the way the frame runs page
  // work.
  addPageButtons<PluSchedulePage>(
      this, buttons, run_,
      {{"btn_AddSchedule", Id::str_caption_btn_add, &PluSchedulePage::append},
       {"btn_CancelSchedule", Id::str_caption_btn_cancelschedule, &PluSchedulePage::cancelCurrent}});
  layout->addLayout(buttons);
}

void PluSchedulePage::showPlu(store::Connection* connection, std::int64_t pluNo) {
  connection_ = connection;
  pluNo_ = pluNo;
  // Cleared first, so a null connection or PLU number 0 leaves an empty grid.
  grid_Schedule->setRowCount(0);
  if (!connection_ || pluNo_ == 0) return;
  for (const content::ScheduledChange& change : content::pendingChanges(*connection_, pluNo_)) {
    QStringList values;
    // Each value shows as its caption and text; all of a change's values share one cell, joined
    // with commas.
    for (const content::ValueText& v : content::valueTexts(change.values))
      values << msg(v.caption) + " " + qs(v.text);
    const int r = grid_Schedule->rowCount();
    grid_Schedule->insertRow(r);
    const QStringList cells = {QString::number(change.id), qs(change.dueAt), values.join(", "),
                               qs(change.scheduledBy), qs(change.scheduledAt)};
    for (int c = 0; c < cells.size(); ++c) grid_Schedule->setItem(r, c, new QTableWidgetItem(cells[c]));
    grid_Schedule->item(r, 0)->setData(kIdRole, static_cast<qint64>(change.id));
  }
}

void PluSchedulePage::append() {
  if (!connection_ || pluNo_ == 0) return;
  // Read again so the dialog shows the PLU's current name and status; a PLU no longer found opens
  // no dialog.
  const auto plu = content::findPlu(*connection_, pluNo_);
  if (!plu) return;
  ScheduleDialog dialog(pluNo_, qs(plu->PLUNAME), plu->STATUS, this);
  if (dialog.exec() != QDialog::Accepted) return;
  content::addScheduledChange(*connection_, configFile_, pluNo_, dialog.dueAt(), dialog.values());
  // Reloads the grid so the new change appears with its stored id.
  showPlu(connection_, pluNo_);
}

void PluSchedulePage::cancelCurrent() {
  const int r = grid_Schedule->currentRow();
  // currentRow is -1 when no row is current, so nothing is cancelled.
  if (!connection_ || r < 0) return;
  content::cancelScheduledChange(*connection_, grid_Schedule->item(r, 0)->data(kIdRole).toLongLong());
  showPlu(connection_, pluNo_);
}

}  // namespace steelyard::gui
