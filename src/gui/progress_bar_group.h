#pragma once
// TXProgressBarGroup: one painted bar per job, in Columns columns of cells
// ItemHeight high, scrolled by whole rows. Each item shows its title (the
// scale number) at the left, its caption above the bar and the percent in
// white over the filled part, all in the item's state colour.
#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <vector>

namespace steelyard::gui {

struct TXBarItem {
  QString Title;
  QString Caption;
  QString Hint;
  QColor CaptionColor = Qt::black;
  int Percent = 0;             // 0..100
  const void* Data = nullptr;  // the job of the bar (cleared when it ends)
};

class TXProgressBarGroup : public QAbstractScrollArea {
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
  void setCaptionColor(int index, const QColor& color);
  void setPercent(int index, int percent);  // above 100 stored as 100
  void setData(int index, const void* data);
  void clear();
  void beginUpdate() { ++updating_; }
  void endUpdate();

  // Geometry of item i in viewport coordinates (public for tests).
  QRect cellRect(int index) const;
  QRect barRect(int index) const;
  int rowCount() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void updateScrollBar();
  void repaintItem(int index);
  int columnWidth() const;

  std::vector<TXBarItem> items_;
  int columns_ = 1;
  int itemHeight_ = 50;
  QColor barColor_ = QColor(0, 128, 0);  // clGreen
  QColor bkColor_ = Qt::white;
  int updating_ = 0;
};

}  // namespace steelyard::gui
