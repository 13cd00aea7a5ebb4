/*
 * Keeps the item's rectangle at construction beside the target, for undo.
 */
#include "gui/designer/move_item_command.h"

namespace steelyard::gui {

MoveItemCommand::MoveItemCommand(labels::TLabelItem& item, const labels::TRect& to)
    : item_(item), from_(item.BoundsRect()), to_(to) {}

}  // namespace steelyard::gui
