// The station object the windows share: a window works on it with no main
// window at all, and the main window follows what other windows ask of it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include "config_test_support.h"
#include "core/store/dept_group_table.h"
#include "core/store/xdb_config.h"
#include "gui/config/config_window.h"
#include "gui/config/general_page.h"
#include "gui/config/scales_page.h"
#include "gui/config/table_grid_model.h"
#include "gui/plu_model.h"
#include "gui/plu_panel.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::pageOf;
using testing::Station;

// True when any top-level widget is a Tfrm_MainFrame; the first test asserts it is false, so the
// settings window works without one.
bool anyMainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<Tfrm_MainFrame*>(w)) return true;
  return false;
}

TEST(Station, TheSettingsWindowSavesAndPostsWithNoMainWindow) {
  Station station;
  gui::Station& shared = station.shared();
  // The spy counts treeRebuildRequested emitted by the shared station, which stands in for a
  // direct call on a main window.
  QSignalSpy treeRequests(&shared, &gui::Station::treeRebuildRequested);
  Tfrm_Config window(shared);
  window.show();
  ASSERT_FALSE(anyMainWindow());

  // pageOf returns the settings window's Scales page; its Departments table is edited through the
  // model as a user edit would be.
  auto& scales = pageOf<ScalesPage>(window, ConfigPageId::Scales);
  TableGridModel* depts = scales.model(ScalesPage::Departments);
  scales.addRow(ScalesPage::Departments);
  // Setting the number and then the name stores the department at once: the database count is
  // checked before any OK click.
  ASSERT_TRUE(depts->setData(depts->index(0, 0), "3", Qt::EditRole));
  ASSERT_TRUE(depts->setData(depts->index(0, 1), "Deli", Qt::EditRole));
  ASSERT_EQ(store::listDepartments(station.db()).size(), 1u);
  EXPECT_GE(treeRequests.count(), 1);

  auto& general = pageOf<GeneralPage>(window, ConfigPageId::General);
  general.edt_LFMT->setText("21");
  // OK updates both the shared config in memory and the config file on disk, and both are checked.
  window.btn_OK->click();
  EXPECT_EQ(shared.config().LFMT.load(), 21);
  store::TXDBConfig saved;
  saved.loadFromFileOrRaise(station.folder().configFile().string());
  EXPECT_EQ(saved.LFMT.load(), 21);
}

TEST(Station, TheMainWindowFollowsTheStationsRequestsAndRunLog) {
  Station station;
  Tfrm_MainFrame& main = station.window();
  store::addDepartment(station.db(), {4, "Bakery", {}});
  station.db().exec(
      "insert into XBAS_PLU_MAIN(PLUNO, ITEMCODE, PLUNAME, WTUNIT, BCDFMT) values(9, 'C9', 'Rye', 0, 3)");
  // The department and the PLU inserted with raw SQL are in the database but not yet shown:
  // nothing has asked the window to reload.
  ASSERT_EQ(main.tree()->topLevelItemCount(), 0);
  ASSERT_EQ(main.pluPanel()->model()->rowCount(), 0);

  // Each call on the shared station reaches the main window, which rebuilds its tree, rereads its
  // PLU model and appends the line to its run log.
  station.shared().RebuildTree();
  station.shared().ReloadPLUList();
  station.shared().AddLogLine("from the station");
  ASSERT_EQ(main.tree()->topLevelItemCount(), 1);
  EXPECT_EQ(main.tree()->topLevelItem(0)->text(0), "4 [Bakery]");
  EXPECT_EQ(main.pluPanel()->model()->rowCount(), 1);
  EXPECT_TRUE(main.runLog()->toPlainText().contains("from the station"));
}

}  // namespace
}  // namespace steelyard::gui
