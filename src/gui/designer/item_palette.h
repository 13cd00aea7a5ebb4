#pragma once
// The item palette: one button per item the designer offers for the layout,
// captioned with the item's caption, in list order, two columns. Dragging a
// button onto the label panel places the item; the button of a placed item
// is disabled.
#include <QWidget>
#include <vector>

#include "core/labels/print_label.h"

class QGridLayout;
class QPushButton;

namespace steelyard::gui {

class ItemPalette : public QWidget {
  Q_OBJECT
 public:
  explicit ItemPalette(QWidget* parent = nullptr);
  // One button per designable item of the layout.
  void rebuild(const labels::TPrintLabelBasic& label);
  // Buttons of placed items disabled, the others enabled.
  void refresh(const labels::TPrintLabelBasic& label);
  // The button of the item at `index` of the layout; null when not offered.
  QPushButton* buttonFor(int index) const;
  int buttonCount() const { return static_cast<int>(buttons_.size()); }

 private:
  QGridLayout* grid_;
  std::vector<std::pair<int, QPushButton*>> buttons_;  // item index, button
};

}  // namespace steelyard::gui
