/*
 * Draws a millimetre scale along one edge of the label panel. setLength fixes the widget's size
 * from the covered dots, and paintEvent redraws every tick from length_. Ticks grow from the
 * bottom (horizontal) or right (vertical) edge, and the caption sits in a 16-dot strip past the
 * end.
 */
#include "gui/designer/label_ruler.h"

#include <QPainter>

#include <algorithm>

#include "core/labels/label_item.h"

namespace steelyard::gui {

namespace {
constexpr int kMaxMillimetres = 300;
constexpr int kCaptionRoom = 16;
constexpr QColor kRulerFace{255, 255, 225};
}  // namespace

LabelRuler::LabelRuler(Qt::Orientation orientation, QString caption, QWidget* parent)
    : QWidget(parent), orientation_(orientation), caption_(std::move(caption)) {
  // Gives the widget its fixed size before the first paint: 16 by 20 for a horizontal ruler.
  setLength(0);
}

void LabelRuler::setLength(int dots) {
  // Negative lengths count as 0. The span adds the caption strip, so a 400-dot panel gets a
  // 416-dot ruler.
  length_ = std::max(0, dots);
  const int span = length_ + kCaptionRoom;
  if (orientation_ == Qt::Horizontal)
    setFixedSize(span, kThickness);
  else
    setFixedSize(kThickness, span);
  update();
}

void LabelRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kRulerFace);
  p.setPen(Qt::black);
  QFont f = font();
  f.setPixelSize(9);
  p.setFont(f);
  const bool across = orientation_ == Qt::Horizontal;
  // Only whole millimetres get ticks, and the scale stops at 300 mm. The loop bound is inclusive,
  // so the 0 mm tick is drawn as well.
  const int millimetres = std::min(kMaxMillimetres, length_ / labels::kDotsPerMM);
  for (int mm = 0; mm <= millimetres; ++mm) {
    const int at = mm * labels::kDotsPerMM;
    // Every 10 mm gets a full 20-dot tick, every 5 mm a 10-dot tick, and the rest 5 dots.
    const int tick = mm % 10 == 0 ? kThickness : mm % 5 == 0 ? kThickness / 2 : kThickness / 4;
    if (across)
      p.drawLine(at, kThickness - tick, at, kThickness - 1);
    else
      p.drawLine(kThickness - tick, at, kThickness - 1, at);
    // Prints the centimetre number, skipped at 0: mm 20 prints "2".
    if (mm % 10 == 0 && mm > 0) {
      const QString number = QString::number(mm / 10);
      if (across)
        p.drawText(at + 2, 9, number);
      else
        p.drawText(1, at + 10, number);
    }
  }
  // The caption area starts at length_, just past the last dot covered.
  const QRect captionArea =
      across ? QRect(length_, 0, kCaptionRoom, kThickness) : QRect(0, length_, kThickness, kCaptionRoom);
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  p.drawText(captionArea, Qt::AlignCenter, caption_);
}

}  // namespace steelyard::gui
