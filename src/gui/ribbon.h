#pragma once
// The command bar of the main window: a tab bar of panes, each pane a grid
// of small tool buttons (three to a column) with its caption underneath.
#include <QString>
#include <QTabWidget>
#include <utility>
#include <vector>

class QToolButton;
class QCheckBox;
class QGridLayout;

namespace steelyard::gui {

class Ribbon : public QTabWidget {
  Q_OBJECT
 public:
  explicit Ribbon(QWidget* parent = nullptr);

  int addRibbonTab(const QString& caption);
  // A new pane at the right end of the tab; returns its index in the tab.
  int addPane(int tab, const QString& caption);
  QToolButton* addButton(int tab, int pane, const QString& objectName, const QString& caption);
  QCheckBox* addCheckBox(int tab, int pane, const QString& objectName, const QString& caption);
  // Lays every pane out again with its hidden commands left out, so that
  // they leave no gaps; called once the commands' visibility changed.
  void arrange();

 private:
  QGridLayout* paneGrid(int tab, int pane);
  void place(int tab, int pane, QWidget* widget);

  std::vector<std::pair<QGridLayout*, QWidget*>> placed_;  // in the order added
};

}  // namespace steelyard::gui
