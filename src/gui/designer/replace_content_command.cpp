/*
 * Records a whole-layout change as the layout's component stream before and after it. Undo and
 * redo reload one stream or the other instead of replaying the change.
 */
#include "gui/designer/replace_content_command.h"

#include <memory>

namespace steelyard::gui {

std::unique_ptr<ReplaceContentCommand> ReplaceContentCommand::apply(labels::TPrintLabelBasic& label,
                                                                    const std::function<void()>& change) {
  // Snapshots the layout first, so a failed change can be rolled back.
  std::vector<std::uint8_t> before = label.SaveToStream();
  try {
    change();
  } catch (...) {
    // A half-read file leaves nothing behind.
    label.LoadFromStream(before);
    throw;
  }
  std::vector<std::uint8_t> after = label.SaveToStream();
  // Identical streams mean no change, so no empty undo step is created.
  if (after == before) return nullptr;
  return std::unique_ptr<ReplaceContentCommand>(
      new ReplaceContentCommand(label, std::move(before), std::move(after)));
}

ReplaceContentCommand::ReplaceContentCommand(labels::TPrintLabelBasic& label,
                                             std::vector<std::uint8_t> before,
                                             std::vector<std::uint8_t> after)
    : QUndoCommand(), label_(label), before_(std::move(before)), after_(std::move(after)) {}

void ReplaceContentCommand::redo() {
  // QUndoStack::push calls redo right away, but apply has already made the change. That first call
  // is skipped, and later redos reload after_.
  if (applied_) {
    applied_ = false;
    return;
  }
  label_.LoadFromStream(after_);
}

}  // namespace steelyard::gui
