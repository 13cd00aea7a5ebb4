#include "gui/button_group.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

namespace steelyard::gui {

TXButtonGroup::TXButtonGroup(QWidget* parent)
    : QAbstractScrollArea(parent), color_(palette().color(QPalette::Button)) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setSingleStep(1);
}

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
  if (!updating_) relayout();
  return count() - 1;
}

void TXButtonGroup::clear() {
  items_.clear();
  relayout();
}

void TXButtonGroup::endUpdate() {
  if (updating_ > 0 && --updating_ == 0) relayout();
}

void TXButtonGroup::repaintItem(int index) {
  if (!updating_ && index >= 0 && index < count()) viewport()->update(buttonRect(index));
}

int TXButtonGroup::columnCount() const {
  return fullSize_ ? columns_ : std::max(1, viewport()->width() / buttonWidth_);
}

int TXButtonGroup::rowCount() const {
  const int columns = columnCount();
  return (count() + columns - 1) / columns;
}

QRect TXButtonGroup::buttonRect(int index) const {
  const int columns = columnCount();
  const int width = fullSize_ ? viewport()->width() / columns : buttonWidth_;
  const int row = index / columns - verticalScrollBar()->value();
  return QRect((index % columns) * width, row * buttonHeight_, width, buttonHeight_);
}

void TXButtonGroup::relayout() {
  const int visibleRows = std::max(1, viewport()->height() / buttonHeight_);
  verticalScrollBar()->setRange(0, std::max(0, rowCount() - visibleRows));
  verticalScrollBar()->setPageStep(visibleRows);
  viewport()->update();
}

void TXButtonGroup::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

void TXButtonGroup::scrollContentsBy(int, int) { viewport()->update(); }

bool TXButtonGroup::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    for (int i = 0; i < count(); ++i) {
      if (buttonRect(i).contains(help->pos()) && !item(i).Hint.isEmpty()) {
        QToolTip::showText(help->globalPos(), item(i).Hint, viewport());
        return true;
      }
    }
    QToolTip::hideText();
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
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
  const int first = verticalScrollBar()->value() * columnCount();
  for (int i = first; i < count(); ++i) {
    const QRect rect = buttonRect(i);
    if (rect.top() > viewport()->height()) break;
    if (!rect.intersects(event->rect())) continue;
    canvas.save();
    if (OnDrawButton)
      OnDrawButton(canvas, i, rect);
    else
      drawDefault(canvas, i, rect);
    canvas.restore();
  }
}

}  // namespace steelyard::gui
