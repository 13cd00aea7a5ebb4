// The main window's head office panel: with HeadOffice.URL set, a round of
// pull and push runs off the window's thread and its outcome reaches the
// status bar.
#include <gtest/gtest.h>

#include <optional>

#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include "core/hq/head_office.h"
#include "core/hq/station_link.h"
#include "core/store/station_options.h"
#include "gui/hq_sync.h"
#include "gui_test_support.h"
#include "hq/pg_server.h"

namespace steelyard::gui::testing {
namespace {

// A head office server with store 1 in zone 1, and a station that is that
// store.
class HeadOfficeSyncPanel : public ::testing::Test {
 protected:
  // Skips, rather than fails, when the PostgreSQL programs are missing. Otherwise it starts a
  // server, creates the schema, adds store 1 in zone 1, binds the station folder to that store,
  // and writes the server's URL as HeadOffice.URL.
  void SetUp() override {
    if (!steelyard::testing::PgServer::available())
      GTEST_SKIP() << "PostgreSQL server programs are not installed (scripts/setup-deps)";
    server_.emplace();
    pg_.emplace(server_->url());
    hq::initSchema(*pg_);
    hq::takeStore(station_.folder(), 1, hq::addStore(*pg_, 1, 1, "A"));
    store::writeStationOption(station_.folder(), "HeadOffice.URL", server_->url());
  }

  // Gives head office PLU 7 at a whole price of 3; the first test expects a pull to report exactly
  // one updated item.
  void setApple() {
    hq::PluChange apple;
    apple.pluNo = 7;
    apple.price = link::Amount::fromWhole(3);
    hq::setPlu(*pg_, 1, apple, {});
  }

  std::optional<steelyard::testing::PgServer> server_;
  std::optional<hq::PgConnection> pg_;
  Station station_;
};

TEST_F(HeadOfficeSyncPanel, ARoundPullsOffTheWindowThreadAndShowsItsOutcome) {
  setApple();
  pg_.reset();

  auto* panel = station_.window().statusBar()->findChild<QLabel*>("lbl_HeadOffice");
  ASSERT_NE(panel, nullptr);
  auto* sync = station_.window().statusBar()->findChild<HeadOfficeSync*>();
  ASSERT_NE(sync, nullptr);
  // runRound returns before the outcome is known. waitUntil processes events for up to 10 s until
  // the label is visible with text.
  sync->runRound();
  ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && !panel->text().isEmpty(); }))
      << "no outcome shown";
  EXPECT_TRUE(panel->text().contains("从总部更新了 1 个商品")) << panel->text().toStdString();

  // Head office gone: the panel says so in the station's words.
  server_->stop();
  // The panel already shows the first round's text, so the wait looks for a change from it.
  const QString before = panel->text();
  sync->runRound();
  ASSERT_TRUE(waitUntil([&] { return panel->text() != before; })) << "no outcome shown";
  EXPECT_TRUE(panel->text().contains("总部同步失败: 无法连接总部数据库")) << panel->text().toStdString();
}

TEST_F(HeadOfficeSyncPanel,
       APullThatChangesSomethingReloadsTheGridAndTheTreeAndTheIntervalFollowsTheSetting) {
  // Written before station_.window() first builds the window, so the timer starts with a 2-minute
  // interval.
  store::writeStationOption(station_.folder(), "HeadOffice.SyncMinutes", "2");

  auto& window = station_.window();
  auto* timer = window.statusBar()->findChild<QTimer*>("tmr_HeadOffice");
  ASSERT_NE(timer, nullptr);
  // 2 minutes is 2 × 60 × 1000 = 120000 ms.
  EXPECT_EQ(timer->interval(), 2 * 60 * 1000);
  auto* grid = window.findChild<QTableView*>("grid_Main");
  auto* tree = window.findChild<QTreeWidget*>("tvw_Main");
  ASSERT_TRUE(grid && tree);
  const int rowsBefore = grid->model()->rowCount();

  setApple();
  // A chain row keyed "4" and named Fruit; the tree must show it as "4 [Fruit]".
  hq::setChainRow(*pg_, hq::chainTables()[0], "4", {"Fruit"}, "0.00");
  // Changed just before the round, so the interval check at the end shows the round rereads the
  // setting.
  store::writeStationOption(station_.folder(), "HeadOffice.SyncMinutes", "30");
  auto* sync = window.statusBar()->findChild<HeadOfficeSync*>();
  sync->runRound();
  // One grid row more than before is the sign that the pull reloaded the grid.
  ASSERT_TRUE(waitUntil([&] { return grid->model()->rowCount() == rowsBefore + 1; }))
      << "the grid was not reloaded";
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), "4 [Fruit]");
  EXPECT_EQ(timer->interval(), 30 * 60 * 1000);
}

}  // namespace
}  // namespace steelyard::gui::testing
