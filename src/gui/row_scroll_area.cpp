/*
 * A scroll area for grids of painted items whose vertical scroll value counts rows, not pixels;
 * the subclass supplies item count, columns, row height and item rectangles. relayout sets the
 * range from the rows that do not fit, and resizing, scrolling and item changes relayout or
 * repaint from it.
 */
#include "gui/row_scroll_area.h"

#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

namespace steelyard::gui {

RowScrollArea::RowScrollArea(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // One step of the bar is one row.
  verticalScrollBar()->setSingleStep(1);
}

void RowScrollArea::endUpdate() {
  // Begin and end calls nest; only the outermost end lays out, and an end without a begin does
  // nothing.
  if (updating_ > 0 && --updating_ == 0) relayout();
}

void RowScrollArea::repaintItem(int index) {
  if (!updating() && index >= 0 && index < itemCount()) viewport()->update(itemRect(index));
}

int RowScrollArea::rowCount() const {
  const int columns = columnCount();
  // Rounds up: 7 items in 3 columns make 3 rows.
  return (itemCount() + columns - 1) / columns;
}

void RowScrollArea::relayout() {
  // Example: a 202 px viewport, margin 2 and rows 50 px give 4 visible rows; with 10 rows the
  // range is 0..6. At least one row is counted, so the page step is never 0.
  const int visibleRows = std::max(1, (viewport()->height() - topMargin()) / rowHeight());
  verticalScrollBar()->setRange(0, std::max(0, rowCount() - visibleRows));
  verticalScrollBar()->setPageStep(visibleRows);
  viewport()->update();
}

void RowScrollArea::forEachVisible(const QRect& area,
                                   const std::function<void(int index, const QRect& rect)>& each) const {
  // Starts at the first item of the first visible row and stops at the first rectangle beginning
  // below the viewport.
  for (int i = verticalScrollBar()->value() * columnCount(); i < itemCount(); ++i) {
    const QRect rect = itemRect(i);
    if (rect.top() > viewport()->height()) break;
    if (rect.intersects(area)) each(i, rect);
  }
}

void RowScrollArea::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

// Item rectangles come from the scroll value, so a scroll just repaints the whole viewport.
void RowScrollArea::scrollContentsBy(int, int) { viewport()->update(); }

bool RowScrollArea::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  // The first item under the cursor with a hint shows it; with none the tip is hidden, and the
  // event counts as handled either way.
  for (int i = 0; i < itemCount(); ++i) {
    if (itemRect(i).contains(help->pos()) && !itemHint(i).isEmpty()) {
      QToolTip::showText(help->globalPos(), itemHint(i), viewport());
      return true;
    }
  }
  QToolTip::hideText();
  return true;
}

}  // namespace steelyard::gui
