#pragma once
// TXCalendarPopup: a borderless month calendar under a cell. Enter, Space
// or a double-click on a day returns the date; Escape or a click elsewhere
// closes it without one.
#include <QDate>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QCalendarWidget;
class QEventLoop;

namespace steelyard::gui {

class TXCalendarPopup : public QWidget {
  Q_OBJECT
 public:
  // Shows the pop-up at the lower left of `cell` (global coordinates),
  // moved left or up as far as needed to stay inside its monitor's work
  // area, starting at `start` (today when invalid); waits for the choice.
  static std::optional<QDate> pick(const QRect& cell, QDate start, QWidget* parent = nullptr);

  // Where the pop-up of `size` goes for `cell` inside `workArea`.
  static QPoint placement(const QRect& cell, const QSize& size, const QRect& workArea);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  explicit TXCalendarPopup(QWidget* parent);
  void choose();

  QCalendarWidget* calendar_;
  QEventLoop* loop_ = nullptr;
  std::optional<QDate> chosen_;
};

// Date cells ("yyyy-MM-dd") edit as text with a button that opens the
// calendar under the cell.
class TXDateCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace steelyard::gui
