#pragma once
// An item dragged or resized on the panel: it takes a new on-label
// rectangle (position from its corner, size from its extents).
#include <QUndoCommand>

#include "core/labels/print_label.h"

namespace steelyard::gui {

class MoveItemCommand : public QUndoCommand {
 public:
  MoveItemCommand(labels::TLabelItem& item, const labels::TRect& to);
  void redo() override { item_.setBoundsRect(to_); }
  void undo() override { item_.setBoundsRect(from_); }

 private:
  labels::TLabelItem& item_;
  labels::TRect from_;
  labels::TRect to_;
};

}  // namespace steelyard::gui
