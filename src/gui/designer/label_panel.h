#pragma once
// The label area of the designer at one pixel per printer dot. It paints
// with the label renderer (what it shows is what the renderer draws), then
// the drag rectangle and the guide lines on top. The rendered label is kept
// between paints, so that the guide and the drag rectangle follow the mouse
// without drawing the label again; a change of the layout invalidates it.
// Selection goes straight to the layout; edits leave as requests that the
// window turns into undoable commands.
#include <QImage>
#include <QWidget>

#include "core/labels/print_label.h"
#include "render/label_renderer.h"

namespace steelyard::gui {

class LabelPanel : public QWidget {
  Q_OBJECT
 public:
  // What a palette drag carries: the item's index in its layout.
  static constexpr const char* kItemMimeType = "application/x-steelyard-label-item";

  LabelPanel(render::LabelRenderer& renderer, QWidget* parent = nullptr);
  void setLabel(labels::TPrintLabelBasic* label);
  // Follows XLength x YLength.
  void updateSize();
  // The layout changed (within `area`, or anywhere): draw it again.
  void invalidate(const QRect& area = {});

  // The first placed item (in list order) whose rectangle holds the point.
  labels::TLabelItem* itemAt(const QPoint& point) const;

 signals:
  void dropRequested(int itemIndex, const QPoint& at);
  void moveRequested(labels::TLabelItem* item, const labels::TRect& to);
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Edges a drag moves: all four (a move) or those of the grabbed handle.
  enum Edge { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kAll = 15 };
  int handleAt(const QPoint& point) const;  // edges of the handle under the point, 0: none
  void dragTo(const QPoint& point);

  render::LabelRenderer& renderer_;
  labels::TPrintLabelBasic* label_ = nullptr;
  int edges_ = kAll;
  bool dragging_ = false;
  QPoint pressed_;
  QRect start_;  // the item's rectangle when the button went down
  QRect drag_;   // where it goes; empty when not dragging
  QPoint guide_{-1, -1};
  QImage rendered_;  // the label as last drawn; null once invalid
};

}  // namespace steelyard::gui
