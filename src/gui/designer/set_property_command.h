#pragma once
// One published property of a layout or of one of its items, named as the
// layout's property table names it ("StartPosition", "ShopName.Font").
// A millimetre twin ("ShopName.LeftMM") is applied as given but remembered
// by its dot value, so that undo restores the exact dots. Consecutive edits
// of the same property merge into one step when they are continuous (typed
// text, a held arrow key).
#include <QUndoCommand>
#include <memory>
#include <string>

#include "core/labels/print_label.h"

namespace steelyard::gui {

class SetPropertyCommand : public QUndoCommand {
 public:
  // Applies the value now. Null when the model kept its value (a Left past
  // the print head, a size the kind forces); a value the property cannot
  // take raises the conversion error and changes nothing.
  static std::unique_ptr<SetPropertyCommand> apply(labels::TPrintLabelBasic& label, const std::string& path,
                                                   const std::string& value, bool continuous = false);

  void redo() override;
  void undo() override;
  int id() const override { return continuous_ ? 1 : -1; }
  bool mergeWith(const QUndoCommand* other) override;

 private:
  SetPropertyCommand(labels::TPrintLabelBasic& label, std::string valuePath, std::string before,
                     std::string after, bool continuous);
  void set(const std::string& value);

  labels::TPrintLabelBasic& label_;
  std::string valuePath_;
  std::string before_;
  std::string after_;
  bool continuous_;
  bool applied_ = true;  // the first redo finds the value already set
};

}  // namespace steelyard::gui
