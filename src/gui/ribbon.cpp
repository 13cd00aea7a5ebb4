/*
 * Builds the tabbed command bar. Each tab page holds a horizontal row that ends in a stretch;
 * addPane inserts a framed pane before that stretch and stores its grid layout in a dynamic
 * property, which paneGrid reads back by tab and pane index. place fills a pane's grid column by
 * column, three rows to a column, and records every widget in placed_, so arrange can later refill
 * all grids with only the visible widgets.
 */
#include "gui/ribbon.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

namespace steelyard::gui {

namespace {
// Widget n goes to row n % 3 and column n / 3; the seventh (n = 6) opens column 2.
constexpr int kRowsPerPane = 3;
const char* kPaneGridProperty = "paneGrid";
}  // namespace

Ribbon::Ribbon(QWidget* parent) : QTabWidget(parent) {
  setObjectName("bar_Main");
  setDocumentMode(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int Ribbon::addRibbonTab(const QString& caption) {
  auto* page = new QWidget;
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(4);
  // The stretch keeps the panes packed to the left; addPane counts on it being the last item.
  row->addStretch(1);
  return addTab(page, caption);
}

int Ribbon::addPane(int tab, const QString& caption) {
  QWidget* page = widget(tab);
  auto* row = static_cast<QHBoxLayout*>(page->layout());
  auto* pane = new QFrame(page);
  pane->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(4, 2, 4, 2);
  column->setSpacing(1);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  column->addLayout(grid, 1);
  auto* title = new QLabel(caption, pane);
  title->setAlignment(Qt::AlignCenter);
  title->setEnabled(false);
  column->addWidget(title);
  // paneGrid reads this pointer back, so the grid is found from the pane's frame alone.
  pane->setProperty(kPaneGridProperty, QVariant::fromValue(static_cast<QObject*>(grid)));
  // Example: a tab's first pane takes index 0 and pushes the stretch to 1, the next takes 1, so
  // pane indices are the row positions.
  const int index = row->count() - 1;  // before the closing stretch
  row->insertWidget(index, pane);
  return index;
}

QGridLayout* Ribbon::paneGrid(int tab, int pane) {
  auto* row = static_cast<QHBoxLayout*>(widget(tab)->layout());
  // pane must be an index addPane returned for this tab, or itemAt gives no frame.
  QWidget* frame = row->itemAt(pane)->widget();
  return static_cast<QGridLayout*>(frame->property(kPaneGridProperty).value<QObject*>());
}

void Ribbon::place(int tab, int pane, QWidget* w) {
  QGridLayout* grid = paneGrid(tab, pane);
  // count() of the grid is the number placed so far, so the next free cell.
  const int n = grid->count();
  grid->addWidget(w, n % kRowsPerPane, n / kRowsPerPane);
  placed_.emplace_back(grid, w);
}

void Ribbon::arrange() {
  // All are taken out first, so the result does not depend on the grids' earlier state; next then
  // numbers each grid's visible widgets from 0 in placed_ order.
  for (const auto& [grid, w] : placed_) grid->removeWidget(w);
  std::map<QGridLayout*, int> next;
  for (const auto& [grid, w] : placed_) {
    // A hidden widget stays out of its grid, so it leaves no gap, but remains in placed_ for later
    // calls.
    if (w->isHidden()) continue;
    const int n = next[grid]++;
    grid->addWidget(w, n % kRowsPerPane, n / kRowsPerPane);
  }
}

QToolButton* Ribbon::addButton(int tab, int pane, const QString& objectName, const QString& caption) {
  auto* button = new QToolButton;
  button->setObjectName(objectName);
  button->setText(caption);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  place(tab, pane, button);
  return button;
}

QCheckBox* Ribbon::addCheckBox(int tab, int pane, const QString& objectName, const QString& caption) {
  auto* box = new QCheckBox(caption);
  box->setObjectName(objectName);
  place(tab, pane, box);
  return box;
}

}  // namespace steelyard::gui
