/*
 * Edits one PLU's promotions in a QTableWidget, one row per promotion, each column held as text.
 * showPlu binds the connection and PLU number and refills the grid from listPromotions; append
 * adds an unposted row whose id is 0; postCurrent reads the current row's cells back into a
 * PromotionRow, posts it and refills; deleteCurrent deletes by row id and drops the row. The
 * page's buttons call these through run_. Rows exist only after showPlu with a connection and a
 * nonzero PLU, since showPlu clears the grid first and append refuses otherwise.
 */
#include "gui/promotion_page.h"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/content/promotions.h"
#include "core/store/field_limits.h"
#include "gui/calendar_popup.h"
#include "gui/page_buttons.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using mainconsts::Id;
// The column order must match the headings in the constructor and the cell lists in showPlu and
// append; ColumnCount, last in the enum, is the number of columns.
enum Column { SubType, DiscountRate, Price, BeginDate, EndDate, BeginTime, EndTime, ColumnCount };
constexpr int kRowIdRole = Qt::UserRole;  // on the first cell; 0 for a row not yet written
// The format of today's date in a new row, the same text the date columns hold.
const char* kDateFormat = "yyyy-MM-dd";

}  // namespace

PluPromotionPage::PluPromotionPage(std::function<void(const std::function<void()>&)> run, QWidget* parent)
    : QWidget(parent), run_(std::move(run)) {
  auto* layout = new QVBoxLayout(this);
  grid_PLUMMX = new QTableWidget(0, ColumnCount, this);
  grid_PLUMMX->setObjectName("grid_PLUMMX");
  QStringList headings;
  for (Id id : {Id::str_displaylabel_mmxsubtype, Id::str_displaylabel_mmxdiscrat, Id::str_displaylabel_mmxprc,
                Id::str_displaylabel_mmxbdat, Id::str_displaylabel_mmxedat, Id::str_displaylabel_mmxbtime,
                Id::str_displaylabel_mmxetime})
    headings << msg(id);
  grid_PLUMMX->setHorizontalHeaderLabels(headings);
  keepHeadingsWhole(grid_PLUMMX->horizontalHeader());
  grid_PLUMMX->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid_PLUMMX->setSelectionMode(QAbstractItemView::SingleSelection);
  // One delegate for both date columns, parented to the grid so it goes with it.
  auto* dates = new TXDateCellDelegate(grid_PLUMMX);
  grid_PLUMMX->setItemDelegateForColumn(BeginDate, dates);
  grid_PLUMMX->setItemDelegateForColumn(EndDate, dates);
  layout->addWidget(grid_PLUMMX, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  addPageButtons<PluPromotionPage>(
      this, buttons, run_,
      {{"btn_AddMMX", Id::str_caption_btn_add, &PluPromotionPage::append},
       {"btn_DeleteMMX", Id::str_caption_btn_delete, &PluPromotionPage::deleteCurrent},
       {"btn_SaveMMX", Id::str_caption_btn_save, &PluPromotionPage::postCurrent}});
  layout->addLayout(buttons);
}

void PluPromotionPage::addRow(qint64 rowId, const QStringList& cells) {
  const int r = grid_PLUMMX->rowCount();
  grid_PLUMMX->insertRow(r);
  for (int c = 0; c < ColumnCount; ++c) grid_PLUMMX->setItem(r, c, new QTableWidgetItem(cells.value(c)));
  // postCurrent sends this id back with the row, and deleteCurrent uses it to choose between a
  // database delete and a grid-only removal.
  grid_PLUMMX->item(r, 0)->setData(kRowIdRole, rowId);
}

void PluPromotionPage::showPlu(store::Connection* connection, std::int64_t pluNo) {
  connection_ = connection;
  pluNo_ = pluNo;
  // Cleared before the checks, so a null connection or PLU 0 leaves an empty grid.
  grid_PLUMMX->setRowCount(0);
  if (!connection_ || pluNo_ == 0) return;
  for (const content::PromotionRow& r : content::listPromotions(*connection_, pluNo_))
    addRow(r.rowId, {r.SUBTYPE == 0 ? msg(Id::str_mmxsubtype_mmxrat) : msg(Id::str_mmxsubtype_mmxprc),
                     qs(r.DISCRAT.toString(2)), qs(r.MMXPRC.toString(2)), qs(r.BeginDate), qs(r.EndDate),
                     qs(r.BeginTime), qs(r.EndTime)});
}

void PluPromotionPage::append() {
  if (!connection_ || pluNo_ == 0) return;
  const QString today = QDate::currentDate().toString(kDateFormat);
  // A new row: the rate kind, zero amounts, today as both begin and end date and the whole day as
  // its time span; nothing is stored until it is posted.
  addRow(0, {msg(Id::str_mmxsubtype_mmxrat), "0.00", "0.00", today, today, "00:00:00", "23:59:59"});
  // The new row becomes current, so 保存 and 删除 act on it.
  grid_PLUMMX->setCurrentCell(grid_PLUMMX->rowCount() - 1, 0);
}

void PluPromotionPage::postCurrent() {
  const int r = grid_PLUMMX->currentRow();
  if (!connection_ || r < 0) return;
  // Every row comes from addRow, which sets all cells, so item() has a cell for each column.
  auto cell = [&](int c) { return grid_PLUMMX->item(r, c)->text().trimmed(); };
  // Each amount is parsed by the store's limit for its own field.
  auto amount = [&](int c, const store::DecimalLimit& field) { return field.parse(cell(c).toStdString()); };
  content::PromotionRow row;
  row.rowId = grid_PLUMMX->item(r, 0)->data(kRowIdRole).toLongLong();
  row.PLUNO = pluNo_;
  // Compared case-insensitively to the rate text; any other text, an edited one included, is taken
  // as price (1).
  row.SUBTYPE = cell(SubType).compare(msg(Id::str_mmxsubtype_mmxrat), Qt::CaseInsensitive) == 0 ? 0 : 1;
  row.DISCRAT = amount(DiscountRate, store::limits::DISCRAT);
  row.MMXPRC = amount(Price, store::limits::MMXPRC);
  row.BeginDate = cell(BeginDate).toStdString();
  row.EndDate = cell(EndDate).toStdString();
  row.BeginTime = cell(BeginTime).toStdString();
  row.EndTime = cell(EndTime).toStdString();
  content::postPromotion(*connection_, row);
  // Refilled from the database, so the grid shows the rows as listPromotions returns them; the
  // current cell is reset by this.
  showPlu(connection_, pluNo_);
}

void PluPromotionPage::deleteCurrent() {
  const int r = grid_PLUMMX->currentRow();
  if (!connection_ || r < 0) return;
  // A row never posted (id 0) has nothing in the database and is only removed from the grid.
  if (const qint64 rowId = grid_PLUMMX->item(r, 0)->data(kRowIdRole).toLongLong())
    content::deletePromotion(*connection_, rowId);
  // If deletePromotion throws, this is not reached and the row stays shown.
  grid_PLUMMX->removeRow(r);
}

}  // namespace steelyard::gui
