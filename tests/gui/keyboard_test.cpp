// The main window without a mouse: Tab walks tree, grid, detail pages and
// ribbon, and the usual shortcuts do what their buttons do.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <SQLiteCpp/Statement.h>

#include "core/content/plu_table.h"
#include "core/store/transaction_guard.h"
#include "gui/plu_model.h"
#include "gui/plu_panel.h"
#include "gui/ribbon.h"
#include "gui_test_support.h"
#include "plu_rows.h"

namespace steelyard::gui {
namespace {

using testing::addPlus;
using testing::Station;
using testing::whenModal;

enum Region { Elsewhere, Tree, Grid, Details, Ribbon_ };

Tfrm_MainFrame& activeWindow(Station& station) {
  Tfrm_MainFrame& w = station.window();
  w.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  return w;
}

TEST(Keyboard, TabWalksTreeGridDetailPagesThenTheRibbon) {
  Station station;
  addPlus(station.db(), {1, 2});
  Tfrm_MainFrame& w = activeWindow(station);
  auto* details = w.pluPanel()->findChild<QTabWidget*>("page_Details");
  auto regionOf = [&](const QWidget* f) {
    auto in = [f](const QWidget* area) { return f == area || area->isAncestorOf(f); };
    if (!f) return Elsewhere;
    if (in(w.tree())) return Tree;
    if (in(w.pluPanel()->grid())) return Grid;
    if (in(details)) return Details;
    if (in(w.ribbon())) return Ribbon_;
    return Elsewhere;
  };
  w.tree()->setFocus();
  std::vector<Region> visited = {Tree};
  for (int i = 0; i < 400 && visited.back() != Ribbon_; ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "the focus was lost after " << i << " tabs";
    QTest::keyClick(focus, Qt::Key_Tab);
    const Region now = regionOf(QApplication::focusWidget());
    if (now != Elsewhere && now != visited.back()) visited.push_back(now);
  }
  EXPECT_EQ(visited, (std::vector<Region>{Tree, Grid, Details, Ribbon_}));

  // One Tab leaves the grid; its cells walk on the arrows.
  QTableView* grid = w.pluPanel()->grid();
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(0, 0));
  QTest::keyClick(grid, Qt::Key_Right);
  EXPECT_EQ(grid->currentIndex().column(), 1);
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(regionOf(QApplication::focusWidget()), Details);
}

TEST(Keyboard, RefreshSaveAndDeleteWorkFromTheKeys) {
  Station station;
  addPlus(station.db(), {1, 2});
  Tfrm_MainFrame& w = activeWindow(station);
  PluPanel* panel = w.pluPanel();
  QTableView* grid = panel->grid();

  // F5 reads the list again.
  station.db().exec("update XBAS_PLU_MAIN set PLUNAME = 'Figs' where PLUNO = 1");
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_F5);
  EXPECT_EQ(panel->model()->field(0, "PLUNAME").toString(), "Figs");

  // Ctrl+S saves the detail page being edited.
  auto* name = panel->findChild<QLineEdit*>("edt_PLUNAME");
  name->setFocus();
  name->setText("Pears");
  QTest::keyClick(name, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(content::findPlu(station.db(), 1)->PLUNAME, "Pears");

  // Delete on the grid asks first, naming the PLU.
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString asked;
    whenModal<QMessageBox>([&](QMessageBox& box) {
      asked = box.text();
      box.button(answer)->click();
    });
    activeWindow(station);  // the last box took the activation with it
    grid->setFocus();
    panel->showRow(0);
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(asked, "确定删除商品 1 (Pears) 吗？");
    EXPECT_EQ(content::findPlu(station.db(), 1).has_value(), answer == QMessageBox::No);
  }

  // Alt+2 opens the second ribbon tab with its first command focused.
  activeWindow(station);
  QTest::keyClick(&w, Qt::Key_2, Qt::AltModifier);
  EXPECT_EQ(w.ribbon()->currentIndex(), 1);
  EXPECT_TRUE(qobject_cast<QToolButton*>(QApplication::focusWidget()));
}

}  // namespace
}  // namespace steelyard::gui
