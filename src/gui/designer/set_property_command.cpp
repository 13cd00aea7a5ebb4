/*
 * Applies one property through the layout's property table and records its text before and after,
 * so undo and redo set text instead of repeating the edit. Consecutive edits of one property can
 * merge into a single step.
 */
#include "gui/designer/set_property_command.h"

namespace steelyard::gui {

namespace {

std::string textOf(const labels::TPrintLabelBasic& label, const std::string& path) {
  return label.properties().getText(label, path).value_or(std::string());
}

}  // namespace

std::unique_ptr<SetPropertyCommand> SetPropertyCommand::apply(labels::TPrintLabelBasic& label,
                                                              const std::string& path,
                                                              const std::string& value, bool continuous) {
  // A millimetre twin such as "ShopName.LeftMM" is written as given. It is compared and recorded
  // on "ShopName.Left", so undo and redo set the dot value.
  const bool twin = path.ends_with("MM");
  const std::string valuePath = twin ? path.substr(0, path.size() - 2) : path;
  const std::string before = textOf(label, valuePath);
  // Raises on a rejected value before any command exists.
  label.properties().setTextOrRaise(label, path, value);
  std::string after = textOf(label, valuePath);
  // Returns null when the value is unchanged, which adds no empty undo step.
  if (after == before) return nullptr;
  return std::unique_ptr<SetPropertyCommand>(
      new SetPropertyCommand(label, valuePath, before, std::move(after), continuous));
}

SetPropertyCommand::SetPropertyCommand(labels::TPrintLabelBasic& label, std::string valuePath,
                                       std::string before, std::string after, bool continuous)
    : label_(label),
      valuePath_(std::move(valuePath)),
      before_(std::move(before)),
      after_(std::move(after)),
      continuous_(continuous) {}

void SetPropertyCommand::set(const std::string& value) {
  label_.properties().setText(label_, valuePath_, value);
}

void SetPropertyCommand::redo() {
  // push calls redo once, after apply has already set the value, so that call is skipped.
  if (applied_) {
    applied_ = false;
    return;
  }
  set(after_);
}

void SetPropertyCommand::undo() { set(before_); }

// The static_cast assumes other is a SetPropertyCommand. Merging keeps the first before_ and takes
// the latest after_. A run that returns to the starting text becomes obsolete.
bool SetPropertyCommand::mergeWith(const QUndoCommand* other) {
  const auto* next = static_cast<const SetPropertyCommand*>(other);
  if (&next->label_ != &label_ || next->valuePath_ != valuePath_) return false;
  after_ = next->after_;
  setObsolete(after_ == before_);
  return true;
}

}  // namespace steelyard::gui
