#pragma once
// An item dropped from the palette: back to its defaults, at the drop point,
// printed in every case. Undo gives back what the item held before.
#include <QUndoCommand>
#include <string>

#include "core/labels/print_label.h"

namespace steelyard::gui {

class PlaceItemCommand : public QUndoCommand {
 public:
  PlaceItemCommand(labels::TLabelItem& item, int x, int y);
  void redo() override;
  void undo() override;

 private:
  labels::TLabelItem& item_;
  int x_;
  int y_;
  labels::TPrintLabelItemObjStatus status_;
  labels::TRect bounds_;
  std::string text_;
};

}  // namespace steelyard::gui
