#pragma once
// The whole layout replaced in place: a source label file read into it, a
// layout received from a scale, texts taken from the settings. Kept as the
// layout's component stream before and after.
#include <QUndoCommand>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/labels/print_label.h"

namespace steelyard::gui {

class ReplaceContentCommand : public QUndoCommand {
 public:
  // Runs `change` on the layout now. When it raises, the layout gets back
  // what it held and the error goes on; null when nothing changed.
  static std::unique_ptr<ReplaceContentCommand> apply(labels::TPrintLabelBasic& label,
                                                      const std::function<void()>& change);
  void redo() override;
  void undo() override { label_.LoadFromStream(before_); }

 private:
  ReplaceContentCommand(labels::TPrintLabelBasic& label, std::vector<std::uint8_t> before,
                        std::vector<std::uint8_t> after);

  labels::TPrintLabelBasic& label_;
  std::vector<std::uint8_t> before_;
  std::vector<std::uint8_t> after_;
  bool applied_ = true;
};

}  // namespace steelyard::gui
