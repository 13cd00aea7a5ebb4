/*
 * Drives the main window of a fresh test Station per test through its ribbon, department tree, run
 * controls, progress bars, run log and scale selection dialog. Rows are put into the store first,
 * and then the window, the station's job calls or a dialog act on them. Simulated scales come from
 * ThreeScales or SimScales, and runOnSlowScales delays their replies so jobs are still listed when
 * a check runs. Dialogs, boxes and menus are answered by whenModal and whenPopup hooks, which are
 * set up before the action that opens them. Tests that leave jobs running stop them and wait until
 * none run before the Station goes away.
 */
#include <gtest/gtest.h>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include "core/jobs/job_registry.h"
#include "core/store/dept_group_table.h"
#include "core/store/scale_table.h"
#include "gui/progress_bar_group.h"
#include "gui/ribbon.h"
#include "gui/run_log.h"
#include "gui/scale_select.h"
#include "gui/texts.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;
using testing::waitUntil;
using testing::whenModal;
using testing::whenPopup;

// Every Station starts on a new empty folder, so creating the window must also create the database
// file.
TEST(MainFrame, StartsOnAnEmptyDataFolderWithEveryCommandInPlace) {
  Station station;
  Tfrm_MainFrame& w = station.window();
  EXPECT_EQ(w.windowTitle(), msg(mainconsts::Id::str_oem_system_title));
  EXPECT_TRUE(std::filesystem::exists(station.folder().databaseFile()));

  const QStringList tabs{"商品管理", "通讯管理", "设置管理", "系统管理"};
  ASSERT_EQ(w.ribbon()->count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w.ribbon()->tabText(i), tabs[i]);
  const struct {
    const char* name;
    const char* caption;
    // isVisibleTo(parentWidget) reads the button's own shown or hidden state, so it works while
    // the window is not on screen.
    bool visible;
  } buttons[] = {{"tbtn_InsertPLU", "插入记录", true},         {"tbtn_MoreINFOPLU", "更多信息", false},
                 {"tbtn_DownloadPLUALL", "全部下传", true},    {"tbtn_DownloadTAX", "下传税率", false},
                 {"tbtn_NetworkTest", "在线监测", false},      {"tbtn_SetupSPEC", "SPEC设置", true},
                 {"tbtn_RECVMAINDATA", "回收主数据库", false}, {"tbtn_AuditTrail", "审计记录", true},
                 {"tbtn_Exit", "退出系统", true}};
  for (const auto& b : buttons) {
    auto* button = w.ribbon()->findChild<QToolButton*>(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
    EXPECT_EQ(button->isVisibleTo(button->parentWidget()), b.visible) << b.name;
  }
  // The count covers every tbtn_ button on all four tabs, hidden ones included. Adding or removing
  // a command changes it.
  EXPECT_EQ(w.ribbon()->findChildren<QToolButton*>(QRegularExpression("^tbtn_")).size(), 66);
  // Browse mode is on at start, so inserting is off.
  EXPECT_FALSE(w.ribbon()->findChild<QToolButton*>("tbtn_InsertPLU")->isEnabled());

  // With no job listed, the suspend, stop and resume buttons are all off.
  for (const char* name : {"btn_SuspendAll", "btn_StopAll", "btn_ResumeAll"})
    EXPECT_FALSE(w.findChild<QPushButton*>(name)->isEnabled()) << name;
  EXPECT_EQ(w.tree()->topLevelItemCount(), 0);
  const auto panels = w.statusBar()->findChildren<QLabel*>();
  ASSERT_GE(panels.size(), 4);
  // The expected text joins the literal and the STEELYARD_VERSION macro at compile time.
  EXPECT_EQ(panels[0]->text(), "版本号 " STEELYARD_VERSION);
}

TEST(MainFrame, TreeListsDepartmentsGroupsAndTheirScales) {
  Station station;
  auto& c = station.db();
  store::saveDepartment(c, {1, "生鲜", std::nullopt});
  store::saveGroup(c, {10, 1, "水果", std::nullopt});
  store::saveGroup(c, {11, 1, "蔬菜", std::nullopt});
  store::saveScale(c, {3, "192.168.1.13", "前台", true, {10, 11}});
  Tfrm_MainFrame& w = station.window();
  ASSERT_EQ(w.tree()->topLevelItemCount(), 1);
  QTreeWidgetItem* dept = w.tree()->topLevelItem(0);
  // Tree items read "number [name]". Scale items add the address in brackets and then the scale's
  // name.
  EXPECT_EQ(dept->text(0), "1 [生鲜]");
  ASSERT_EQ(dept->childCount(), 2);
  EXPECT_EQ(dept->child(0)->text(0), "10 [水果]");
  // A scale in two groups is listed under each.
  EXPECT_EQ(dept->child(0)->child(0)->text(0), "3 [192.168.1.13]前台");
  EXPECT_EQ(dept->child(1)->child(0)->text(0), "3 [192.168.1.13]前台");
}

// Deleting a group or a department from the tree's menu asks first, as
// deleting a scale does: No keeps it, Yes deletes it.
TEST(MainFrame, TheTreeAsksBeforeItDeletesAGroupOrADepartment) {
  Station station;
  auto& c = station.db();
  store::saveDepartment(c, {1, "生鲜", std::nullopt});
  store::saveGroup(c, {10, 1, "水果", std::nullopt});
  Tfrm_MainFrame& w = station.window();
  QTreeWidget* tree = w.tree();
  // Each case carries the menu action's name, whether the target is the group, the exact question
  // expected, and a probe of whether the row is still stored.
  const struct {
    const char* action;
    bool group;
    QString question;
    std::function<bool()> stored;
  } cases[] = {
      {"menu_DeleteGROUP", true, "确定从主组定义中删除 10 [水果] 吗？", [&] { return store::findGroup(c, 10).has_value(); }},
      {"menu_DeleteDEPT", false, "确定从部门定义中删除 1 [生鲜] 吗？",
       [&] { return store::findDepartment(c, 1).has_value(); }},
  };
  // No runs before Yes for each case. The No pass must still find the row, and Yes then removes
  // it.
  for (const auto& k : cases)
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      SCOPED_TRACE(k.action);
      // The department item is fetched anew on every pass rather than kept from before an earlier
      // pass's deletion.
      QTreeWidgetItem* dept = tree->topLevelItem(0);
      ASSERT_NE(dept, nullptr);
      QTreeWidgetItem* item = k.group ? dept->child(0) : dept;
      // Expanding makes the group child visible, so visualItemRect gives a real point to request
      // the menu at.
      tree->expandAll();
      // The question is held through a shared_ptr, so the box hook writes into storage it owns a
      // share of.
      auto asked = std::make_shared<QString>();
      const auto menuWait = whenPopup<QMenu>([name = QString(k.action)](QMenu& menu) {
        menu.setActiveAction(menu.findChild<QAction*>(name));
        QTest::keyClick(&menu, Qt::Key_Return);
      });
      const auto boxWait = whenModal<QMessageBox>([asked, answer](QMessageBox& box) {
        *asked = box.text();
        box.button(answer)->click();
      });
      // The signal is emitted directly at the item's centre instead of sending a real right click.
      emit tree->customContextMenuRequested(tree->visualItemRect(item).center());
      // Waiting for a recorded question means the menu chose its action and the box was answered.
      waitUntil([&] { return !asked->isEmpty(); });
      *menuWait = *boxWait = true;
      EXPECT_EQ(*asked, k.question);
      // The row survives exactly when the answer was No.
      EXPECT_EQ(k.stored(), answer == QMessageBox::No);
    }
}

// Three simulated scales in the station's list, as scales 1..3.
struct ThreeScales {
  // The default initializer of sim runs before this body, so its addresses exist when the scales
  // are saved as numbers 1 to 3. Each scale is enabled and has no groups.
  explicit ThreeScales(Station& station) {
    for (size_t i = 0; i < sim.size(); ++i)
      store::saveScale(station.db(), {static_cast<int>(i + 1), sim.address(i), "", true, {}});
  }
  jobs::testing::SimScales sim{jobs::testing::loopbackAddresses("127.0.31", 1, 3)};
};

// Looks a job up in the job registry by its name.
const jobs::RegisteredJob& registered(const char* name) {
  const auto* job = jobs::jobRegistry().find(name);
  EXPECT_NE(job, nullptr) << name;
  return *job;
}

TEST(MainFrame, ADownloadToThreeSelectedScalesShowsBarsColoursAndLogLines) {
  Station station;
  ThreeScales scales(station);
  Tfrm_MainFrame& w = station.window();
  const auto image = jobs::testing::makeFileImage(40);
  const auto file = station.folder().root() / "plu.img";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

  // The hook is installed before RunJobOnSelectedScales opens the selection dialog. It ticks every
  // offered scale and accepts.
  whenModal<Tfrm_SelectScaleList>([](Tfrm_SelectScaleList& dialog) {
    for (int i = 0; i < dialog.chkl_MultiList->count(); ++i)
      dialog.chkl_MultiList->item(i)->setCheckState(Qt::Checked);
    dialog.accept();
  });
  const auto& job = registered("send-plu-file");
  jobs::JobInputs inputs;
  inputs.sourcePath = file.string();
  const auto launch = job.bind(0, inputs);
  // The call returns whether a run was started on the scales chosen in the dialog.
  ASSERT_TRUE(station.shared().RunJobOnSelectedScales(job.jobClass, launch.data, launch.param));

  TXProgressBarGroup* bars = w.progressBars();
  // One bar per chosen scale, each titled with its scale number.
  ASSERT_EQ(bars->count(), 3);
  EXPECT_EQ(bars->item(0).Title, "1");
  EXPECT_EQ(bars->item(2).Title, "3");
  EXPECT_TRUE(w.findChild<QPushButton*>("btn_StopAll")->isEnabled());
  // One completion line per scale means all three jobs ended.
  ASSERT_TRUE(waitUntil([&] { return w.runLog()->toPlainText().count("功能执行完成.") == 3; }));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bars->item(i).CaptionColor, QColor(0, 128, 0)) << i;  // connected: green
    EXPECT_EQ(bars->item(i).Percent, 100);
  }
  const QString log = w.runLog()->toPlainText();
  // Each log line is prefixed with "number-address: ".
  EXPECT_TRUE(log.contains(QString("1-%1: ").arg(QString::fromStdString(scales.sim.address(0)))));
  // Every simulated scale must hold the same bytes that were written to plu.img.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(scales.sim.scale(i).fileImage(37), image);
  // The bars go about a second after the last job, and the buttons are off.
  ASSERT_TRUE(waitUntil([&] { return bars->count() == 0; }, 5000));
  // With the list empty again, the stop button is off.
  EXPECT_FALSE(w.findChild<QPushButton*>("btn_StopAll")->isEnabled());
}

// Each ribbon grid must hold only visible buttons. This shows that hidden commands are taken out
// of the layout rather than left as empty cells.
TEST(MainFrame, HiddenRibbonCommandsLeaveNoGaps) {
  Station station;
  Tfrm_MainFrame& w = station.window();
  const auto grids = w.ribbon()->findChildren<QGridLayout*>();
  ASSERT_FALSE(grids.isEmpty());
  for (QGridLayout* grid : grids) {
    std::set<int> cells;
    for (int i = 0; i < grid->count(); ++i) {
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(i, &row, &column, &rows, &columns);
      EXPECT_FALSE(grid->itemAt(i)->widget()->isHidden())
          << grid->itemAt(i)->widget()->objectName().toStdString();
      // The cell is numbered column by column, three rows to a column. Row 1 in column 2 becomes
      // 7.
      cells.insert(column * 3 + row);
    }
    // Three to a column, filled in order: cells 0..n-1.
    EXPECT_EQ(cells.size(), static_cast<std::size_t>(grid->count()));
    if (!cells.empty()) {
      EXPECT_EQ(*cells.rbegin(), grid->count() - 1);
    }
  }
  // A hidden command is still there to be shown.
  EXPECT_NE(w.ribbon()->findChild<QToolButton*>("tbtn_MoreINFOPLU"), nullptr);
}

TEST(MainFrame, TheRunLogFollowsItsNewestLineUnlessScrolledUpAndCountsRepeats) {
  Station station;
  Tfrm_MainFrame& w = station.window();
  TXRunLog* log = w.runLog();
  QScrollBar* bar = log->verticalScrollBar();
  // 100 distinct lines overflow the view, then 12 copies of one line follow.
  for (int i = 0; i < 100; ++i) station.shared().AddLogLine(QString("line %1").arg(i));
  for (int i = 0; i < 12; ++i) station.shared().AddLogLine("7-127.0.0.9: 网络连接失败!");
  QApplication::processEvents();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  // The 12 repeats fold into one block, so 100 + 1 blocks remain.
  EXPECT_EQ(log->document()->blockCount(), 101);
  // The folded line ends with a suffix that carries the repeat count, 12.
  EXPECT_TRUE(log->document()->lastBlock().text().endsWith("7-127.0.0.9: 网络连接失败! (第 12 次)"))
      << log->document()->lastBlock().text().toStdString();

  // Scrolled up to read: new lines do not pull the view away.
  bar->setValue(3);
  for (int i = 0; i < 20; ++i) station.shared().AddLogLine(QString("later %1").arg(i));
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 3);
  // Back at the end, it follows again.
  bar->setValue(bar->maximum());
  for (int i = 0; i < 20; ++i) station.shared().AddLogLine(QString("last %1").arg(i));
  QApplication::processEvents();
  // The view is pinned to the maximum again, and the last of the 20 lines is at the bottom.
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_TRUE(log->document()->lastBlock().text().endsWith("last 19"));
}

TEST(MainFrame, AScaleThatDoesNotAnswerTurnsItsBarRed) {
  Station station;
  store::saveScale(station.db(), {7, jobs::testing::closedAddress(), "", true, {}});
  Tfrm_MainFrame& w = station.window();
  // One try with no interval makes the closed address fail quickly.
  station.shared().config().ErrorTryCount = 1;
  station.shared().config().ErrorTryInterval = 0;
  const auto& job = registered("delete-plu-file");
  ASSERT_TRUE(station.shared().RunJobsOnScales(job.jobClass, store::selectableScales(station.db()), {}, {}));
  ASSERT_TRUE(waitUntil([&] { return w.runLog()->toPlainText().contains("网络连接失败!"); }));
  ASSERT_EQ(w.progressBars()->count(), 1);
  // A failed connection turns the caption pure red, (255, 0, 0).
  EXPECT_EQ(w.progressBars()->item(0).CaptionColor, QColor(255, 0, 0));
}

// Two runs share the list: a job on a scale that never answers retries
// without a limit; then one on an answering scale and one on another silent
// scale whose single retry fails. The answered bar leaves after a short stay
// while the first job still retries; the failed one stays until the run ends.
TEST(MainFrame, AFinishedBarLeavesWhileAnotherJobRetriesAndAFailedOneStays) {
  Station station;
  jobs::testing::SimScales sim{jobs::testing::loopbackAddresses("127.0.33", 1, 1)};
  Tfrm_MainFrame& w = station.window();
  const TXProgressBarGroup* bars = w.progressBars();
  // Bars are looked up by title each time, because removing a bar shifts the later ones. The
  // lookup returns -1 when the title is gone.
  const auto indexOf = [bars](const QString& title) {
    for (int i = 0; i < bars->count(); ++i)
      if (bars->item(i).Title == title) return i;
    return -1;
  };
  using Clock = std::chrono::steady_clock;
  std::map<QString, Clock::time_point> ended;
  // scope is the connection's context. It is destroyed before the map it writes to, which
  // disconnects the lambda while the captured locals still exist.
  QObject scope;
  QObject::connect(&station.shared(), &gui::Station::barChanged, &scope,
                   [&](jobs::BarChange change, const jobs::ProgressBar* bar) {
                     if (change == jobs::BarChange::Ended) ended[QString::fromStdString(bar->title)] = Clock::now();
                   });
  const auto& job = registered("delete-plu-file");
  auto& config = station.shared().config();
  config.ErrorTryCount = 0;  // no limit
  // The first run retries scale 3 every interval, with no limit on tries.
  config.ErrorTryInterval = 1;
  ASSERT_TRUE(station.shared().RunJobsOnScales(job.jobClass, {{3, jobs::testing::closedAddress()}}, {}, {}));
  // The second run is started with one try, so the test relies on each run using the retry
  // settings in force when it starts.
  config.ErrorTryCount = 1;
  config.ErrorTryInterval = 0;
  ASSERT_TRUE(station.shared().RunJobsOnScales(
      job.jobClass, {{1, sim.address(0)}, {2, jobs::testing::closedAddress()}}, {}, {}));

  // Just after its end the answered bar still shows 100 % in green.
  ASSERT_TRUE(waitUntil([&] { return ended.contains("1"); }));
  ASSERT_GE(indexOf("1"), 0);
  EXPECT_EQ(bars->item(indexOf("1")).Percent, 100);
  EXPECT_EQ(bars->item(indexOf("1")).CaptionColor, QColor(0, 128, 0));

  ASSERT_TRUE(waitUntil([&] { return indexOf("1") < 0; }));
  // Half the stay leaves room for timer jitter while still proving the bar did not leave at once.
  EXPECT_GE(Clock::now() - ended["1"], std::chrono::milliseconds(gui::Station::kEndedBarStayMs / 2));
  // Only the unlimited retry on scale 3 is still listed.
  EXPECT_EQ(station.shared().runner().jobCount(), 1u);
  EXPECT_GE(indexOf("3"), 0);

  // Well past its stay, the failed bar is still there in red.
  ASSERT_TRUE(ended.contains("2"));
  // The check happens 500 ms past the failed bar's stay.
  const auto past = ended["2"] + std::chrono::milliseconds(gui::Station::kEndedBarStayMs + 500);
  ASSERT_TRUE(waitUntil([&] { return Clock::now() > past; }));
  ASSERT_GE(indexOf("2"), 0);
  EXPECT_EQ(bars->item(indexOf("2")).CaptionColor, QColor(255, 0, 0));
  // The failed bar 2 and the retrying bar 3 remain.
  EXPECT_EQ(bars->count(), 2);

  // The unlimited retry never ends on its own, so it must be stopped before the bars can clear.
  station.shared().StopAllJobs();
  ASSERT_TRUE(waitUntil([&] { return bars->count() == 0; }));
}

// Runs a job on three scales that answer slowly, so the jobs are still listed.
void runOnSlowScales(Station& station, ThreeScales& scales, int replyDelayMs) {
  // A reply delay keeps each job listed long enough for the caller to act while it runs. The
  // start's result is not checked.
  sim::Faults slow;
  slow.replyDelayMs = replyDelayMs;
  scales.sim.sim().setFaults(slow);
  station.shared().RunJobsOnScales(registered("delete-plu-file").jobClass, store::selectableScales(station.db()),
                                   {}, {});
}

TEST(MainFrame, StopAllEmptiesTheListAndTurnsTheButtonsOff) {
  Station station;
  ThreeScales scales(station);
  Tfrm_MainFrame& w = station.window();
  runOnSlowScales(station, scales, 200);
  ASSERT_EQ(station.shared().runner().jobCount(), 3u);
  w.findChild<QPushButton*>("btn_StopAll")->click();
  // The list empties as soon as the click returns. Threads may still be winding down, so
  // jobsRunning is awaited next.
  EXPECT_EQ(station.shared().runner().jobCount(), 0u);
  EXPECT_FALSE(w.findChild<QPushButton*>("btn_StopAll")->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !station.shared().jobsRunning(); }));
  EXPECT_FALSE(w.runLog()->toPlainText().contains("功能执行完成."));
}

TEST(MainFrame, QuittingWhileTransfersRunAsksNamingHowManyAndStopsOnlyOnYes) {
  // Each answer gets its own Station, so the No pass's still-listed jobs do not affect the Yes
  // pass.
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    Station station;
    ThreeScales scales(station);
    Tfrm_MainFrame& w = station.window();
    runOnSlowScales(station, scales, 300);
    QString asked;
    whenModal<QMessageBox>([&](QMessageBox& box) {
      asked = box.text();
      box.button(answer)->click();
    });
    // close() returns false when the quit is declined and the window stays open.
    EXPECT_EQ(w.close(), answer == QMessageBox::Yes);
    EXPECT_EQ(asked, "3 个传送任务正在运行, 退出将中断它们。确定退出吗？");
    EXPECT_EQ(station.shared().runner().jobCount(), answer == QMessageBox::Yes ? 0u : 3u);
    // After No, the three jobs are still listed. They are stopped and awaited so the Station ends
    // with nothing running.
    if (answer == QMessageBox::No) {
      station.shared().StopAllJobs();
      ASSERT_TRUE(waitUntil([&] { return !station.shared().jobsRunning(); }));
    }
  }
}

TEST(MainFrame, RecreatingTheDatabaseIsRefusedWhileJobsRun) {
  Station station;
  ThreeScales scales(station);
  sim::Faults slow;
  slow.replyDelayMs = 300;
  scales.sim.sim().setFaults(slow);
  station.shared().RunJobsOnScales(registered("delete-plu-file").jobClass,
                                   store::selectableScales(station.db()), {}, {});
  // Recreating must throw while the delayed jobs are listed. The jobs are stopped afterwards
  // either way.
  EXPECT_THROW(station.database().RecreateDatabase(), Exception);
  station.shared().StopAllJobs();
  ASSERT_TRUE(waitUntil([&] { return !station.shared().jobsRunning(); }));
}

TEST(ScaleSelection, TicksCascadeFromDepartmentsToGroupsToScales) {
  Station station;
  auto& c = station.db();
  store::saveDepartment(c, {1, "A", std::nullopt});
  store::saveDepartment(c, {2, "B", std::nullopt});
  store::saveGroup(c, {10, 1, "G10", std::nullopt});
  store::saveGroup(c, {20, 2, "G20", std::nullopt});
  store::saveGroup(c, {21, 2, "G21 no scales", std::nullopt});
  store::saveScale(c, {1, "10.0.0.1", "x-y", true, {10}});
  store::saveScale(c, {2, "10.0.0.2", "", true, {20}});
  store::saveScale(c, {3, "10.0.0.3", "", false, {20}});  // disabled: never offered
  store::saveScale(c, {4, "10.0.0.4", "", true, {}});

  Tfrm_SelectScaleList dialog(c, Tfrm_SelectScaleList::Mode::Multi);
  // Only the three enabled scales, 1, 2 and 4, are offered.
  ASSERT_EQ(dialog.chkl_MultiList->count(), 3);
  dialog.setDepartmentChecked(1, true);  // B -> G20, G21 -> scale 2
  // Group rows 0 to 2 are G10, G20 and G21, in that order.
  EXPECT_EQ(dialog.chkl_GroupList->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.chkl_GroupList->item(2)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.chkl_GroupList->item(0)->checkState(), Qt::Unchecked);
  // Scale 3 is in G20 but is disabled, so it is never chosen.
  EXPECT_EQ(dialog.chosen(), (store::ScaleList{{2, "10.0.0.2"}}));
  dialog.setGroupChecked(0, true);  // G10 -> scale 1, its address cut at the "-"
  EXPECT_EQ(dialog.chosen(), (store::ScaleList{{1, "10.0.0.1"}, {2, "10.0.0.2"}}));
  // Unticking B drops scale 2, while scale 1 stays ticked through G10.
  dialog.setDepartmentChecked(1, false);
  EXPECT_EQ(dialog.chosen(), (store::ScaleList{{1, "10.0.0.1"}}));
  // Accepting stores the choice that the next dialog starts from.
  dialog.accept();

  // The next dialog starts from the remembered choice.
  Tfrm_SelectScaleList again(c, Tfrm_SelectScaleList::Mode::Multi);
  EXPECT_EQ(again.chosen(), (store::ScaleList{{1, "10.0.0.1"}}));
}

TEST(ScaleSelection, SingleModeKeepsOneTickAndOffersItAgain) {
  Station station;
  auto& c = station.db();
  for (int n = 1; n <= 3; ++n) store::saveScale(c, {n, "10.0.0." + std::to_string(n), "", true, {}});
  {
    Tfrm_SelectScaleList dialog(c, Tfrm_SelectScaleList::Mode::Single);
    dialog.chkl_SingleList->item(0)->setCheckState(Qt::Checked);
    // Ticking a second scale in single mode clears the first one, leaving only scale 3.
    dialog.chkl_SingleList->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(dialog.chosen(), (store::ScaleList{{3, "10.0.0.3"}}));
    dialog.chkl_SingleList->item(2)->setCheckState(Qt::Unchecked);  // clicking the chosen one keeps it
    EXPECT_EQ(dialog.chosen(), (store::ScaleList{{3, "10.0.0.3"}}));
  }
  Tfrm_SelectScaleList again(c, Tfrm_SelectScaleList::Mode::Single);
  EXPECT_EQ(again.chosen(), (store::ScaleList{{3, "10.0.0.3"}}));
}

}  // namespace
}  // namespace steelyard::gui
