/*
 * Builds the designer's item palette: one drag button for each designable item of a label layout,
 * placed two per row in item order. Each button remembers its item's index. Once the left button
 * has moved past the platform's drag distance, it starts a copy drag whose data is that index as
 * text, under the label panel's MIME type. rebuild recreates the buttons for a new layout, and
 * refresh enables only the buttons whose item is not yet placed.
 */
#include "gui/designer/item_palette.h"

#include <QApplication>
#include <QDrag>
#include <QGridLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "core/link/codec.h"
#include "gui/designer/label_panel.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

// A button that starts a drag carrying its item's index.
class PaletteButton : public QPushButton {
 public:
  PaletteButton(int index, const QString& caption, QWidget* parent)
      : QPushButton(caption, parent), index_(index) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The press point is kept to measure the drag distance from; presses with other buttons leave
    // it unchanged.
    if (event->button() == Qt::LeftButton) pressed_ = event->position().toPoint();
    QPushButton::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Without the left button held, or before the drag distance is reached, the move is ordinary
    // button behaviour.
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance()) {
      QPushButton::mouseMoveEvent(event);
      return;
    }
    // The button is released first so it does not show as pressed during the drag.
    setDown(false);
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(LabelPanel::kItemMimeType, QByteArray::number(index_));
    drag->setMimeData(data);
    drag->setPixmap(grab());
    // exec runs its own event loop until the drop ends; the QDrag belongs to this button.
    drag->exec(Qt::CopyAction);
  }

 private:
  int index_;
  QPoint pressed_;
};

}  // namespace

ItemPalette::ItemPalette(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(2, 2, 2, 2);
  grid_->setSpacing(2);
  grid_->setAlignment(Qt::AlignTop);  // buttons keep their height however long the column
}

// Buttons are recreated from empty on each call. Items that are not designable leave no gap in the
// grid, because positions count only the buttons made.
void ItemPalette::rebuild(const labels::TPrintLabelBasic& label) {
  for (auto& [index, button] : buttons_) delete button;
  buttons_.clear();
  for (int i = 0; i < label.Count(); ++i) {
    const labels::TLabelItem& item = label.Items(i);
    if (!label.IsDesignable(item, link::kStationProtocolVersion)) continue;
    auto* button = new PaletteButton(i, qs(item.Caption()), this);
    button->setObjectName(qs("btn_" + item.Name()));
    button->setFocusPolicy(Qt::NoFocus);
    const int n = static_cast<int>(buttons_.size());
    // The n-th offered button goes to row n/2, column n%2. For example, n = 4 sits at row 2,
    // column 0.
    grid_->addWidget(button, n / 2, n % 2);
    buttons_.emplace_back(i, button);
  }
  // The scroll area around shows both columns whole; it scrolls only down.
  if (auto* scroll = qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
    scroll->setMinimumWidth(grid_->minimumSize().width() + scroll->verticalScrollBar()->sizeHint().width() +
                            2 * scroll->frameWidth());
  refresh(label);
}

void ItemPalette::refresh(const labels::TPrintLabelBasic& label) {
  for (auto& [index, button] : buttons_) button->setEnabled(!label.Items(index).placed());
}

QPushButton* ItemPalette::buttonFor(int index) const {
  for (const auto& [i, button] : buttons_)
    if (i == index) return button;
  return nullptr;
}

}  // namespace steelyard::gui
