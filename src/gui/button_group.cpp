/*
 * Lays out and paints the button grid. The setters clamp their values and lay the grid out again.
 * buttonRect places each button from its index, the column count and the scroll position, and
 * paintEvent hands every visible button to OnDrawButton or to the default face.
 */
#include "gui/button_group.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace steelyard::gui {

TXButtonGroup::TXButtonGroup(QWidget* parent)
    : RowScrollArea(parent), color_(palette().color(QPalette::Button)) {}

// Clamped to at least 1 because columnCount divides the viewport width by the button width.
void TXButtonGroup::setButtonSize(int width, int height) {
  buttonWidth_ = std::max(1, width);
  buttonHeight_ = std::max(1, height);
  relayout();
}

void TXButtonGroup::setFullSize(bool on) {
  fullSize_ = on;
  relayout();
}

void TXButtonGroup::setColumns(int columns) {
  columns_ = std::max(1, columns);
  relayout();
}

void TXButtonGroup::setColor(const QColor& color) {
  color_ = color;
  viewport()->update();
}

void TXButtonGroup::setGridColor(const QColor& color) {
  gridColor_ = color;
  viewport()->update();
}

int TXButtonGroup::add(TGrpButtonItem item) {
  items_.push_back(std::move(item));
  if (!updating()) relayout();
  return count() - 1;
}

void TXButtonGroup::clear() {
  items_.clear();
  relayout();
}

// A 100-pixel viewport with 28-pixel buttons gives 3 columns; one narrower than a button still
// gets 1.
int TXButtonGroup::columnCount() const {
  return fullSize_ ? columns_ : std::max(1, viewport()->width() / buttonWidth_);
}

QRect TXButtonGroup::buttonRect(int index) const {
  const int columns = columnCount();
  const int width = fullSize_ ? viewport()->width() / columns : buttonWidth_;
  // The scroll bar's value counts rows: with 3 columns and the bar at 1, index 7 is in column 1 of
  // row 2 and is drawn at (28, 28).
  const int row = index / columns - verticalScrollBar()->value();
  return QRect((index % columns) * width, row * buttonHeight_, width, buttonHeight_);
}

void TXButtonGroup::drawDefault(QPainter& canvas, int index, const QRect& rect) const {
  const TGrpButtonItem& it = item(index);
  const QRect face = rect.adjusted(1, 1, -1, -1);
  canvas.fillRect(face, palette().button());
  canvas.setPen(gridColor_);
  canvas.drawRect(face.adjusted(0, 0, -1, -1));
  canvas.setPen(palette().color(it.Enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  canvas.drawText(face, Qt::AlignCenter, it.Caption);
}

void TXButtonGroup::paintEvent(QPaintEvent* event) {
  QPainter canvas(viewport());
  canvas.fillRect(event->rect(), color_);
  canvas.setFont(font());
  forEachVisible(event->rect(), [&](int i, const QRect& rect) {
    // Saved and restored around each button so pen, brush or clip changes made by OnDrawButton do
    // not leak into the next one.
    canvas.save();
    if (OnDrawButton)
      OnDrawButton(canvas, i, rect);
    else
      drawDefault(canvas, i, rect);
    canvas.restore();
  });
}

}  // namespace steelyard::gui
