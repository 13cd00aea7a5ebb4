/*
 * Paints a group of progress bars in a grid of equal cells, on top of RowScrollArea, which
 * supplies row scrolling, tool tips and bulk updates. Items live in items_ in the order added:
 * index i sits in column i % columns_ and row i / columns_, counted from the row the scroll bar
 * shows first. Adding, removing or clearing lays the rows out again (add and remove wait while a
 * bulk update is open), while the setters repaint just their own cell. paintEvent draws each
 * visible cell with its caption on top, its title column at the left and a framed bar with a
 * gradient fill and the percent text.
 */
#include "gui/progress_bar_group.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace steelyard::gui {

namespace {
const QColor kFrameColor(133, 150, 202);
constexpr int kMargin = 2;        // cells start this far from the top-left corner
constexpr int kCaptionLeft = 22;  // caption and bar start here
constexpr int kCaptionHeight = 22;
constexpr int kTitleTop = 24;     // the title column and the bar begin below this
constexpr int kTitleWidth = 20;
constexpr int kBarRightGap = 5;
}  // namespace

TXProgressBarGroup::TXProgressBarGroup(QWidget* parent) : RowScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  viewport()->setAutoFillBackground(true);
}

void TXProgressBarGroup::setColumns(int columns) {
  // A count below 1 would divide by zero in cellRect, columnWidth and rowCount, so it is raised to
  // 1.
  columns_ = std::max(1, columns);
  relayout();
}

int TXProgressBarGroup::add(TXBarItem item) {
  // Clamped on entry as in setPercent, so the filled width in paintEvent never goes negative or
  // past the bar.
  item.Percent = std::clamp(item.Percent, 0, 100);
  items_.push_back(std::move(item));
  if (!updating()) relayout();
  // The item is always pushed at the end, so its index is the last one.
  return count() - 1;
}

int TXProgressBarGroup::indexOfData(const void* data) const {
  // Compares the pointers only; with the same Data on two items the lower index is returned.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Data == data) return static_cast<int>(i);
  return -1;
}

void TXProgressBarGroup::setCaption(int index, const QString& caption) {
  TXBarItem& it = items_.at(static_cast<size_t>(index));
  // An unchanged caption costs no repaint.
  if (it.Caption == caption) return;
  it.Caption = caption;
  repaintItem(index);
}

void TXProgressBarGroup::setCaptionColor(int index, const QColor& color) {
  items_.at(static_cast<size_t>(index)).CaptionColor = color;
  repaintItem(index);
}

void TXProgressBarGroup::setPercent(int index, int percent) {
  items_.at(static_cast<size_t>(index)).Percent = std::clamp(percent, 0, 100);
  repaintItem(index);
}

// No repaint, because Data is never drawn.
void TXProgressBarGroup::setData(int index, const void* data) { items_.at(static_cast<size_t>(index)).Data = data; }

void TXProgressBarGroup::remove(int index) {
  // An index taken earlier for a later item now names the item after it; indexOfData finds the
  // moved item again.
  items_.erase(items_.begin() + index);
  if (!updating()) relayout();
}

void TXProgressBarGroup::clear() {
  items_.clear();
  relayout();
}

int TXProgressBarGroup::columnWidth() const {
  const int width = viewport()->width();
  // Example: a viewport 302 px wide with 3 columns gives (302 - 2) / 3 = 100 px per column; one
  // column takes the whole width.
  return columns_ < 2 ? width : (width - 2) / columns_;
}

int TXProgressBarGroup::topMargin() const { return kMargin; }

QRect TXProgressBarGroup::cellRect(int index) const {
  const int column = index % columns_;
  // Rows count from the first visible row: with 2 columns and scroll value 3, item 7 is in row 3 -
  // 3 = 0, at the top; earlier items get negative rows and lie above the viewport.
  const int row = index / columns_ - verticalScrollBar()->value();
  const int width = columnWidth();
  return QRect(kMargin + column * width, kMargin + row * itemHeight_, width, itemHeight_);
}

QRect TXProgressBarGroup::barRect(int index) const {
  const QRect cell = cellRect(index);
  const int left = cell.left() + kCaptionLeft;
  const int right = cell.right() - kBarRightGap;
  const int top = cell.top() + kTitleTop;
  const int bottom = cell.bottom() - 4;
  // The max calls keep the bar at least 1 px wide and 9 px high (top to top + 8, both inclusive)
  // when the cell is too small.
  return QRect(QPoint(left, top), QPoint(std::max(left, right), std::max(top + 8, bottom)));
}

void TXProgressBarGroup::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  // Only the exposed rectangle is cleared, and forEachVisible draws only the cells that meet it.
  p.fillRect(event->rect(), palette().window());
  forEachVisible(event->rect(), [&](int i, const QRect& cell) {
    const TXBarItem& it = items_[static_cast<size_t>(i)];
    p.setPen(it.CaptionColor);
    const QRect caption(cell.left() + kCaptionLeft, cell.top(), cell.width() - kCaptionLeft - kBarRightGap,
                        kCaptionHeight);
    // A caption wider than its room is cut with an ellipsis at the right.
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(it.Caption, Qt::ElideRight,
                                                                                      caption.width()));
    const QRect title(cell.left(), cell.top() + kTitleTop, kTitleWidth, cell.height() - kTitleTop);
    p.drawText(title, Qt::AlignCenter, it.Title);

    const QRect bar = barRect(i);
    p.setPen(kFrameColor);
    // A 1 px pen draws one pixel past a rectangle's right and bottom edges, so shrinking by one
    // keeps the frame inside bar.
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    const QRect inside = bar.adjusted(1, 1, -1, -1);
    // Example: an inside 200 px wide at 37 % gives lround(74.0) = 74 px filled.
    const int filled = static_cast<int>(std::lround(inside.width() * it.Percent / 100.0));
    p.fillRect(inside, bkColor_);
    if (filled > 0) {
      // Vertical gradient: the lighter colour at the top fading to barColor_ at the bottom.
      QLinearGradient gradient(inside.topLeft(), inside.bottomLeft());
      gradient.setColorAt(0, barColor_.lighter(150));
      gradient.setColorAt(1, barColor_);
      p.fillRect(QRect(inside.left(), inside.top(), filled, inside.height()), gradient);
    }
    // White over the filled part; a part too short for the whole text
    // ("22%") has it just after its end, in the frame's colour.
    const QString percent = QString("%1%").arg(it.Percent);
    const int textWidth = p.fontMetrics().horizontalAdvance(percent) + 4;
    // Example: if "22%" measures 20 px, textWidth is 24; a 74 px fill holds it centred in white,
    // while a 10 px fill puts it from left + 12 in the darker frame colour.
    if (filled >= textWidth) {
      p.setPen(Qt::white);
      p.drawText(QRect(inside.left(), inside.top(), filled, inside.height()), Qt::AlignCenter, percent);
    } else {
      p.setPen(kFrameColor.darker(150));
      p.drawText(QRect(inside.left() + filled + 2, inside.top(), textWidth, inside.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, percent);
    }
  });
}

}  // namespace steelyard::gui
