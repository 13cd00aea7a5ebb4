#include "gui/promotion_page.h"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <cmath>

#include "core/store/transaction_guard.h"
#include "gui/calendar_popup.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using mainconsts::Id;
enum Column { SubType, DiscountRate, Price, BeginDate, EndDate, BeginTime, EndTime, ColumnCount };
constexpr int kRowIdRole = Qt::UserRole;  // on the first cell; 0 for a row not yet written
const char* kDateFormat = "yyyy-MM-dd";

// Date cells edit as text with a button that opens the calendar under the cell.
class DateDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* editor = new QWidget(parent);
    auto* layout = new QHBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* text = new QLineEdit(editor);
    auto* button = new QToolButton(editor);
    button->setText("…");
    layout->addWidget(text, 1);
    layout->addWidget(button);
    editor->setFocusProxy(text);
    connect(button, &QToolButton::clicked, editor, [editor, text] {
      const QRect cell(editor->mapToGlobal(QPoint(0, 0)), editor->size());
      if (auto date = TXCalendarPopup::pick(cell, QDate::fromString(text->text(), kDateFormat), editor))
        text->setText(date->toString(kDateFormat));
    });
    return editor;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    editor->findChild<QLineEdit*>()->setText(index.data().toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    model->setData(index, editor->findChild<QLineEdit*>()->text());
  }
};

}  // namespace

bool promotionIsValid(int subtype, double discountRate, double price) {
  if (subtype == 0) {
    const double whole = std::trunc(discountRate);
    return whole >= 1 && whole <= 99;
  }
  return subtype == 1 && std::trunc(price) >= 1;
}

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
  grid_PLUMMX->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid_PLUMMX->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* dates = new DateDelegate(grid_PLUMMX);
  grid_PLUMMX->setItemDelegateForColumn(BeginDate, dates);
  grid_PLUMMX->setItemDelegateForColumn(EndDate, dates);
  layout->addWidget(grid_PLUMMX, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  const struct {
    const char* name;
    Id caption;
    void (PluPromotionPage::*action)();
  } actions[] = {{"btn_AddMMX", Id::str_caption_btn_add, &PluPromotionPage::append},
                 {"btn_DeleteMMX", Id::str_caption_btn_delete, &PluPromotionPage::deleteCurrent},
                 {"btn_SaveMMX", Id::str_caption_btn_save, &PluPromotionPage::postCurrent}};
  for (const auto& a : actions) {
    auto* b = new QPushButton(msg(a.caption), this);
    b->setObjectName(a.name);
    buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, action = a.action] { run_([this, action] { (this->*action)(); }); });
  }
  layout->addLayout(buttons);
}

void PluPromotionPage::addRow(qint64 rowId, const QStringList& cells) {
  const int r = grid_PLUMMX->rowCount();
  grid_PLUMMX->insertRow(r);
  for (int c = 0; c < ColumnCount; ++c) grid_PLUMMX->setItem(r, c, new QTableWidgetItem(cells.value(c)));
  grid_PLUMMX->item(r, 0)->setData(kRowIdRole, rowId);
}

void PluPromotionPage::showPlu(store::Connection* connection, std::int64_t pluNo) {
  connection_ = connection;
  pluNo_ = pluNo;
  grid_PLUMMX->setRowCount(0);
  if (!connection_ || pluNo_ == 0) return;
  SQLite::Statement& q = connection_->statement(
      "select rowid, SUBTYPE, DISCRAT, MMXPRC, BDAT, EDAT, BTIME, ETIME from XBAS_PLU_MMX where PLUNO = ? order by rowid");
  q.bind(1, static_cast<std::int64_t>(pluNo_));
  while (q.executeStep()) {
    addRow(q.getColumn(0).getInt64(),
           {q.getColumn(1).getInt() == 0 ? msg(Id::str_mmxsubtype_mmxrat) : msg(Id::str_mmxsubtype_mmxprc),
            QString::number(q.getColumn(2).getDouble(), 'f', 2), QString::number(q.getColumn(3).getDouble(), 'f', 2),
            QString::fromStdString(q.getColumn(4).getString()), QString::fromStdString(q.getColumn(5).getString()),
            QString::fromStdString(q.getColumn(6).getString()), QString::fromStdString(q.getColumn(7).getString())});
  }
  q.reset();
}

void PluPromotionPage::append() {
  if (!connection_ || pluNo_ == 0) return;
  const QString today = QDate::currentDate().toString(kDateFormat);
  addRow(0, {msg(Id::str_mmxsubtype_mmxrat), "0.00", "0.00", today, today, "00:00:00", "23:59:59"});
  grid_PLUMMX->setCurrentCell(grid_PLUMMX->rowCount() - 1, 0);
}

void PluPromotionPage::postCurrent() {
  const int r = grid_PLUMMX->currentRow();
  if (!connection_ || r < 0) return;
  auto cell = [&](int c) { return grid_PLUMMX->item(r, c)->text().trimmed(); };
  const int subtype = cell(SubType).compare(msg(Id::str_mmxsubtype_mmxrat), Qt::CaseInsensitive) == 0 ? 0 : 1;
  const double rate = cell(DiscountRate).toDouble();
  const double price = cell(Price).toDouble();
  if (!promotionIsValid(subtype, rate, price)) throw Exception::fromCatalog(Id::err_message_plummx_error);
  const qint64 rowId = grid_PLUMMX->item(r, 0)->data(kRowIdRole).toLongLong();
  store::TransactionGuard guard(*connection_);
  SQLite::Statement& write = connection_->statement(
      rowId == 0 ? "insert into XBAS_PLU_MMX(SUBTYPE, DISCRAT, MMXPRC, BDAT, EDAT, BTIME, ETIME, PLUNO, MMXTYP) "
                   "values(?, ?, ?, ?, ?, ?, ?, ?, 0)"
                 : "update XBAS_PLU_MMX set SUBTYPE = ?, DISCRAT = ?, MMXPRC = ?, BDAT = ?, EDAT = ?, BTIME = ?, "
                   "ETIME = ? where PLUNO = ? and rowid = ?");
  write.bind(1, subtype);
  write.bind(2, rate);
  write.bind(3, price);
  for (int c = BeginDate; c <= EndTime; ++c) write.bind(c + 1, cell(c).toStdString());
  write.bind(8, static_cast<std::int64_t>(pluNo_));
  if (rowId != 0) write.bind(9, static_cast<std::int64_t>(rowId));
  write.exec();
  write.reset();
  guard.commit();
  showPlu(connection_, pluNo_);
}

void PluPromotionPage::deleteCurrent() {
  const int r = grid_PLUMMX->currentRow();
  if (!connection_ || r < 0) return;
  const qint64 rowId = grid_PLUMMX->item(r, 0)->data(kRowIdRole).toLongLong();
  if (rowId != 0) {
    store::TransactionGuard guard(*connection_);
    SQLite::Statement& del = connection_->statement("delete from XBAS_PLU_MMX where rowid = ?");
    del.bind(1, static_cast<std::int64_t>(rowId));
    del.exec();
    del.reset();
    guard.commit();
  }
  grid_PLUMMX->removeRow(r);
}

}  // namespace steelyard::gui
