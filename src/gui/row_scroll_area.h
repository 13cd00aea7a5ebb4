#pragma once
// What the painted item grids share (the button group, the progress bar
// group): items in rows of columnCount() cells, scrolled by whole rows, a
// tool tip per item, and bulk updates that lay out once at their end.
#include <QAbstractScrollArea>
#include <QRect>
#include <QString>
#include <functional>

namespace steelyard::gui {

class RowScrollArea : public QAbstractScrollArea {
  Q_OBJECT
 public:
  void beginUpdate() { ++updating_; }
  void endUpdate();
  int rowCount() const;
  // Repaints one item (not during a bulk update).
  void repaintItem(int index);

 protected:
  explicit RowScrollArea(QWidget* parent);

  virtual int itemCount() const = 0;
  virtual int columnCount() const = 0;
  virtual int rowHeight() const = 0;
  virtual int topMargin() const { return 0; }
  // Item i in viewport coordinates at the current scroll position.
  virtual QRect itemRect(int index) const = 0;
  virtual QString itemHint(int index) const = 0;

  bool updating() const { return updating_ > 0; }
  // The scroll range and page for the rows, then a repaint.
  void relayout();
  // Each item whose rectangle meets `area`, from the first visible row on.
  void forEachVisible(const QRect& area, const std::function<void(int index, const QRect& rect)>& each) const;

  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  int updating_ = 0;
};

}  // namespace steelyard::gui
