#pragma once
// TXProgressBarGroup: one painted bar per job, in Columns columns of cells
// ItemHeight high, scrolled by whole rows. Each item shows its title (the
// scale number) at the left, its caption above the bar and the percent in
// white over the filled part, all in the item's state colour.
#include <QColor>
#include <QString>
#include <vector>

#include "gui/row_scroll_area.h"

namespace steelyard::gui {

struct TXBarItem {
  QString Title;
  QString Caption;
  QString Hint;
  QColor CaptionColor = Qt::black;
  int Percent = 0;             // 0..100
  const void* Data = nullptr;  // the job of the bar (cleared when it ends)
};

class TXProgressBarGroup : public RowScrollArea {
  Q_OBJECT
 public:
  explicit TXProgressBarGroup(QWidget* parent = nullptr);

  int Columns() const { return columns_; }
  void setColumns(int columns);
  int ItemHeight() const { return itemHeight_; }

  int count() const { return static_cast<int>(items_.size()); }
  const TXBarItem& item(int index) const { return items_.at(static_cast<size_t>(index)); }
  int add(TXBarItem item);  // returns its index
  int indexOfData(const void* data) const;  // -1 when absent
  // Setters repaint the one item (unless a bulk update is open).
  void setCaption(int index, const QString& caption);
  void setCaptionColor(int index, const QColor& color);
  void setPercent(int index, int percent);  // above 100 stored as 100
  void setData(int index, const void* data);
  void remove(int index);  // the items after it move up
  void clear();

  // Geometry of item i in viewport coordinates (public for tests).
  QRect cellRect(int index) const;
  QRect barRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  int itemCount() const override { return count(); }
  int columnCount() const override { return columns_; }
  int rowHeight() const override { return itemHeight_; }
  int topMargin() const override;
  QRect itemRect(int index) const override { return cellRect(index); }
  QString itemHint(int index) const override { return item(index).Hint; }

 private:
  int columnWidth() const;

  std::vector<TXBarItem> items_;
  int columns_ = 1;
  int itemHeight_ = 50;
  QColor barColor_ = QColor(0, 128, 0);  // clGreen
  QColor bkColor_ = Qt::white;
};

}  // namespace steelyard::gui
