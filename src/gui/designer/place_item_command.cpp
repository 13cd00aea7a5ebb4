#include "gui/designer/place_item_command.h"

namespace steelyard::gui {

namespace {
constexpr labels::TPrintLabelItemObjStatus kEveryCase = 0b111;
}

PlaceItemCommand::PlaceItemCommand(labels::TLabelItem& item, int x, int y)
    : item_(item), x_(x), y_(y), status_(item.Status()), bounds_(item.BoundsRect()), text_(item.AsString()) {}

void PlaceItemCommand::redo() {
  item_.ResetDefaults();
  // Past the print head the model keeps the old Left; Top follows the drop.
  item_.setLeft(static_cast<std::uint16_t>(x_));
  item_.setTop(static_cast<std::uint16_t>(y_));
  item_.setStatus(kEveryCase);
}

void PlaceItemCommand::undo() {
  item_.setStatus(status_);
  item_.setAsString(text_);
  item_.setBoundsRect(bounds_);
}

}  // namespace steelyard::gui
