/*
 * Shows a frameless month calendar just below a cell and blocks until the user picks a day or
 * dismisses it, plus a table delegate whose editor is a line edit with a button that opens that
 * calendar. pick builds the popup on its own stack, positions it with placement and runs a local
 * QEventLoop whose address it stores in loop_. choose copies the selected day into chosen_ and
 * closes. Every hide, whether from choose, Escape or Qt::Popup closing on an outside click, quits
 * that loop in hideEvent, so pick returns chosen_, which is empty unless choose ran.
 */
#include "gui/calendar_popup.h"

#include <QCalendarWidget>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace steelyard::gui {

TXCalendarPopup::TXCalendarPopup(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName("frm_CalendarPopup");
  // The popup lives on pick's stack, so closing must only hide it; deleting it on close would free
  // a stack object.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  calendar_ = new QCalendarWidget(this);
  calendar_->setGridVisible(true);
  layout->addWidget(calendar_);
  // Keys and double-clicks reach the calendar's day table first.
  if (auto* days = calendar_->findChild<QTableView*>()) {
    days->installEventFilter(this);
    // Mouse events such as double-clicks are delivered to the table's viewport, not to the view
    // itself, so both need the filter.
    days->viewport()->installEventFilter(this);
  }
  // pick gives the calendar focus, so its own key presses are filtered too.
  calendar_->installEventFilter(this);
}

QPoint TXCalendarPopup::placement(const QRect& cell, const QSize& size, const QRect& workArea) {
  // QRect::bottom() is the last row inside the cell, so +1 is the first row under it.
  QPoint at(cell.left(), cell.bottom() + 1);
  if (at.x() + size.width() > workArea.right() + 1) at.setX(workArea.right() + 1 - size.width());
  if (at.y() + size.height() > workArea.bottom() + 1) at.setY(workArea.bottom() + 1 - size.height());
  // Example: work area 0,0 to 1919,1079 and size 300x250. A cell at left 1800, bottom 999 gives
  // (1800,1000), moved to (1620,830). If the popup is bigger than the work area, the clamp keeps
  // its top-left corner visible.
  return QPoint(std::max(at.x(), workArea.left()), std::max(at.y(), workArea.top()));
}

std::optional<QDate> TXCalendarPopup::pick(const QRect& cell, QDate start, QWidget* parent) {
  TXCalendarPopup popup(parent);
  // Text that does not parse gives an invalid QDate, so the calendar opens on today.
  popup.calendar_->setSelectedDate(start.isValid() ? start : QDate::currentDate());
  popup.adjustSize();
  QScreen* screen = QGuiApplication::screenAt(cell.bottomLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  // adjustSize runs first so sizeHint fits the calendar. A point that lies on no screen falls back
  // to the primary screen.
  popup.move(placement(cell, popup.sizeHint(), screen->availableGeometry()));
  QEventLoop loop;
  // Set before show, so any hide from then on quits this loop.
  popup.loop_ = &loop;
  popup.show();
  popup.calendar_->setFocus();
  loop.exec();
  // Empty when the popup closed without choose.
  return popup.chosen_;
}

void TXCalendarPopup::choose() {
  // chosen_ is set before close, because closing hides the popup and ends the loop.
  chosen_ = calendar_->selectedDate();
  close();
}

bool TXCalendarPopup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      choose();
      // Returning true keeps the calendar from also acting on the key.
      return true;
    }
    if (key == Qt::Key_Escape) {
      close();
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonDblClick) {
    // The first click of the pair already selected the day.
    QMetaObject::invokeMethod(
        this, [this] { choose(); }, Qt::QueuedConnection);
    // choose runs later from the event loop, after this filter has returned.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TXCalendarPopup::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (loop_) loop_->quit();
}

QWidget* TXDateCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex&) const {
  // The same format reads the cell text as the start day and writes the picked day back.
  static const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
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
    // The editor's own global rectangle, so the popup opens under the edited cell.
    const QRect cell(editor->mapToGlobal(QPoint(0, 0)), editor->size());
    // Only a picked date changes the text. The model gets it later, through setModelData.
    if (auto date = TXCalendarPopup::pick(cell, QDate::fromString(text->text(), kDateFormat), editor))
      text->setText(date->toString(kDateFormat));
  });
  return editor;
}

void TXDateCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // The model value is copied as text, without parsing it as a date.
  editor->findChild<QLineEdit*>()->setText(index.data().toString());
}

void TXDateCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
  model->setData(index, editor->findChild<QLineEdit*>()->text());
}

}  // namespace steelyard::gui
