/*
 * Draws one label layout at one pixel per dot and turns mouse, key and drop input into signals
 * rather than editing the layout itself. Painting keeps the renderer's output in a cached image
 * until invalidate clears it, then draws the drag preview and a crosshair guide over it. A left
 * press selects an item or grabs one of the selected item's eight handles, moves reshape only the
 * preview rectangle through dragTo, and release emits moveRequested when the rectangle changed.
 * The Delete key and palette drops become deleteRequested and dropRequested.
 */
#include "gui/designer/label_panel.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <array>

#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using labels::TLabelItem;

constexpr QColor kGuide{192, 192, 192};  // silver
constexpr int kHandleReach = 3;          // 7 x 7 handles around each point

// The TRect's width and height are kept, so the release's conversion back (right = left + width)
// gives the same TRect for an unmoved item.
QRect rectOf(const labels::TRect& r) { return QRect(r.Left, r.Top, r.width(), r.height()); }

struct Handle {
  int edges;
  Qt::CursorShape cursor;
};

}  // namespace

LabelPanel::LabelPanel(render::LabelRenderer& renderer, QWidget* parent)
    : QWidget(parent), renderer_(renderer) {
  setAcceptDrops(true);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

// Drag state is cleared so a drag begun on the previous layout cannot finish on this one.
void LabelPanel::setLabel(labels::TPrintLabelBasic* label) {
  label_ = label;
  dragging_ = false;
  drag_ = {};
  updateSize();
}

void LabelPanel::updateSize() {
  // At least 1 x 1, so a layout of zero length still gives a widget; otherwise the widget is
  // exactly the layout's dots.
  if (label_) setFixedSize(std::max(1, label_->XLength()), std::max(1, label_->YLength()));
  invalidate();
}

void LabelPanel::invalidate(const QRect& area) {
  // Clearing the cache makes the next paint render the whole layout again, even when only `area`
  // is updated.
  rendered_ = QImage();
  if (area.isNull())
    update();
  else
    update(area);
}

// The first placed item in index order wins where items overlap; items not placed are never hit.
TLabelItem* LabelPanel::itemAt(const QPoint& point) const {
  if (!label_) return nullptr;
  for (int i = 0; i < label_->Count(); ++i) {
    TLabelItem& item = label_->Items(i);
    if (item.placed() && rectOf(item.BoundsRect()).contains(point)) return &item;
  }
  return nullptr;
}

// Returns the grabbed handle's edge mask, or 0 with no selection. Example: bounds 10,10 to 49,29
// give centre 29,19, so point 51,20 lies within 3 of the right-middle handle at 49,19 and returns
// kRight.
int LabelPanel::handleAt(const QPoint& point) const {
  const TLabelItem* selected = label_ ? label_->SelectedItem() : nullptr;
  if (!selected) return 0;
  const QRect r = rectOf(selected->BoundsRect());
  const int cx = r.center().x(), cy = r.center().y();
  // Tested in this order: top-left, top-middle, top-right, right-middle,
  // bottom-right, bottom-middle, bottom-left, left-middle.
  const std::array<std::pair<QPoint, int>, 8> handles{{{{r.left(), r.top()}, kLeft | kTop},
                                                       {{cx, r.top()}, kTop},
                                                       {{r.right(), r.top()}, kTop | kRight},
                                                       {{r.right(), cy}, kRight},
                                                       {{r.right(), r.bottom()}, kRight | kBottom},
                                                       {{cx, r.bottom()}, kBottom},
                                                       {{r.left(), r.bottom()}, kBottom | kLeft},
                                                       {{r.left(), cy}, kLeft}}};
  // The first match wins, which decides between handles that overlap on items under 7 dots.
  for (const auto& [at, edges] : handles)
    if (std::abs(point.x() - at.x()) <= kHandleReach && std::abs(point.y() - at.y()) <= kHandleReach)
      return edges;
  return 0;
}

void LabelPanel::paintEvent(QPaintEvent*) {
  if (!label_ || label_->updating()) return;
  // The cache is rebuilt when cleared or when the widget size or device pixel ratio changes; it is
  // sized in device pixels and tagged with the ratio so drawImage maps it back onto the widget.
  if (rendered_.isNull() || rendered_.size() != size() * devicePixelRatio()) {
    rendered_ = QImage(size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    rendered_.setDevicePixelRatio(devicePixelRatio());
    rendered_.fill(Qt::white);  // as the renderer's image starts
    QPainter label(&rendered_);
    renderer_.paintPanel(label, *label_);
  }
  QPainter p(this);
  p.drawImage(0, 0, rendered_);
  if (!drag_.isNull()) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // Shrunk by one so the 1-pixel outline covers exactly the preview's dots.
    p.drawRect(drag_.adjusted(0, 0, -1, -1));
  }
  // A negative x, set on leaving the widget, hides the guide.
  if (guide_.x() >= 0) {
    p.setPen(kGuide);
    p.drawLine(0, guide_.y(), width(), guide_.y());
    p.drawLine(guide_.x(), 0, guide_.x(), height());
  }
}

void LabelPanel::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (!label_ || event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const int handle = handleAt(at);
  TLabelItem* selected = label_->SelectedItem();
  // A handle or a press inside the current selection keeps it; elsewhere the item under the press
  // is selected, or the selection is cleared on empty space.
  if (!handle && !(selected && rectOf(selected->BoundsRect()).contains(at))) {
    selected = itemAt(at);
    label_->setSelectedItem(selected);
  }
  // kAll means the whole item moves rather than being resized.
  edges_ = handle ? handle : kAll;
  dragging_ = selected != nullptr;
  if (dragging_) {
    pressed_ = at;
    start_ = rectOf(selected->BoundsRect());
  }
}

void LabelPanel::dragTo(const QPoint& point) {
  const QPoint d = point - pressed_;
  const int right = label_->XLength() - 1, bottom = label_->YLength() - 1;
  // v kept within lo..hi, or at lo when the range is empty.
  auto within = [](int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); };
  // Example: label 100 dots wide, item at left 60 and 30 wide; moving 25 right asks for 85,
  // clamped to 100 - 30 = 70, so the item ends on the last dot.
  QRect r = start_;
  if (edges_ == kAll) {
    // Kept on the label, its size unchanged; one larger than the label
    // keeps to the label's left and top.
    r.moveTo(within(start_.left() + d.x(), 0, right + 1 - r.width()),
             within(start_.top() + d.y(), 0, bottom + 1 - r.height()));
  } else {
    // Only the grabbed edges follow, to the label's edge and never past the
    // opposite one, which stays where it is.
    if (edges_ & kLeft) r.setLeft(within(start_.left() + d.x(), 0, start_.right()));
    if (edges_ & kTop) r.setTop(within(start_.top() + d.y(), 0, start_.bottom()));
    // Dragging this edge left past the left edge stops at it, leaving a one-dot width.
    if (edges_ & kRight) r.setRight(std::max(r.left(), std::min(start_.right() + d.x(), right)));
    if (edges_ & kBottom) r.setBottom(std::max(r.top(), std::min(start_.bottom() + d.y(), bottom)));
  }
  drag_ = r;
}

void LabelPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!label_) return;
  const QPoint at = event->position().toPoint();
  guide_ = at;
  // With the button held but no drag (press on empty space) neither the preview nor the cursor
  // changes.
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    dragTo(at);
  } else if (!(event->buttons() & Qt::LeftButton)) {
    static constexpr Handle kCursors[] = {
        {kLeft | kTop, Qt::SizeFDiagCursor},     {kTop, Qt::SizeVerCursor},
        {kTop | kRight, Qt::SizeBDiagCursor},    {kRight, Qt::SizeHorCursor},
        {kRight | kBottom, Qt::SizeFDiagCursor}, {kBottom, Qt::SizeVerCursor},
        {kBottom | kLeft, Qt::SizeBDiagCursor},  {kLeft, Qt::SizeHorCursor}};
    const int handle = handleAt(at);
    const TLabelItem* over = itemAt(at);
    Qt::CursorShape shape = over ? Qt::SizeAllCursor : Qt::ArrowCursor;
    for (const Handle& h : kCursors)
      if (h.edges == handle) shape = h.cursor;
    setCursor(shape);
    setToolTip(over ? qs(over->Caption()) : QString());
  }
  // Every move repaints for the guide; the cached image is reused.
  update();
}

void LabelPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  TLabelItem* item = label_->SelectedItem();
  const QRect r = drag_;
  drag_ = {};
  update();
  // A click without movement leaves the preview null, so no move is requested.
  if (!item || r.isNull() || r == start_) return;
  emit moveRequested(item, labels::TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
}

void LabelPanel::leaveEvent(QEvent*) {
  guide_ = {-1, -1};
  update();
}

void LabelPanel::keyPressEvent(QKeyEvent* event) {
  // Delete acts only with a selection; every other key goes to QWidget's handling.
  if (event->key() == Qt::Key_Delete && label_ && label_->SelectedItem()) {
    emit deleteRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

void LabelPanel::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(kItemMimeType)) event->acceptProposedAction();
}

void LabelPanel::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(kItemMimeType)) event->acceptProposedAction();
}

void LabelPanel::dropEvent(QDropEvent* event) {
  bool ok = false;
  // The payload is the palette index as Latin-1 digits; anything else is ignored and the drop is
  // not accepted.
  const int index = QString::fromLatin1(event->mimeData()->data(kItemMimeType)).toInt(&ok);
  if (!ok) return;
  event->acceptProposedAction();
  emit dropRequested(index, event->position().toPoint());
}

}  // namespace steelyard::gui
