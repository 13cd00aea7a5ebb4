/*
 * Drives the PLU panel's scheduled price change page, its entry dialog and the main window's
 * schedule timer, each against a fresh Station fixture. The dialog tests register whenModal
 * handlers before the key press or call that opens a dialog, so the handler fills the dialog in
 * once it turns modal; a handler may register a further handler for a message box the dialog
 * raises. Each test checks both what the window shows and what content::pendingChanges reads back
 * from the database. The timer test seeds a due change and one simulated scale, calls runDue and
 * waits on the timer's finished signal and the run log before checking the scale's record and the
 * reloaded PLU list.
 */
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "core/content/plu_codec.h"
#include "core/content/plu_defaults.h"
#include "core/content/plu_post.h"
#include "core/content/plu_schedule.h"
#include "core/content/plu_table.h"
#include "core/link/scale_files.h"
#include "core/store/scale_table.h"
#include "gui/plu_model.h"
#include "gui/plu_panel.h"
#include "gui/progress_bar_group.h"
#include "gui/schedule_page.h"
#include "gui/schedule_timer.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;
using testing::waitUntil;
using testing::whenModal;

// Builds the PLU from the defaults of an empty TXDBConfig and sets only its number and retail
// price before posting it as an insert.
void addPlu(Station& station, std::int64_t no, const char* slprc) {
  content::PluRecord p = content::newPluRecord(store::TXDBConfig{});
  p.PLUNO = no;
  // The result of Amount::parse is dereferenced, so callers pass a valid amount text such as
  // "5.00".
  p.SLPRC = *link::Amount::parse(slprc);
  content::postPlu(station.db(), station.folder().configFile(), p, content::PluPost::Insert);
}

TEST(SchedulePage, AddsAChangeThroughItsDialogAndCancelsItByKeyboard) {
  Station station;
  addPlu(station, 1, "5.00");
  PluPanel* panel = station.window().pluPanel();
  auto* tabs = panel->findChild<QTabWidget*>("page_Details");
  auto* page = panel->findChild<PluSchedulePage*>();
  ASSERT_TRUE(tabs && page);
  EXPECT_EQ(tabs->tabText(tabs->indexOf(page)), "计划变价");
  tabs->setCurrentWidget(page);
  QTableWidget* grid = page->grid();
  EXPECT_EQ(grid->rowCount(), 0);

  // A text that is no price keeps the dialog open, with the field's refusal.
  QString refusal;
  bool answered = false;
  // The nested handler catches the refusal box raised by the first Return with "9,99"; that Return
  // has to come after it is registered, which is why the key click is the handler's last step.
  whenModal<ScheduleDialog>([&](ScheduleDialog& dialog) {
    dialog.dueEdit()->setDateTime(QDateTime(QDate(2030, 1, 1), QTime(6, 0)));
    dialog.valueEdit("SLPRC")->setText("9,99");
    dialog.valueEdit("PLUNAME")->setText("Pears");
    whenModal<QMessageBox>([&](QMessageBox& box) {
      refusal = box.text();
      box.accept();
      // The correction is queued with a zero-delay singleShot, so it runs only after the refusal
      // box has closed and control is back in the dialog; answered proves this path ran at all.
      QTimer::singleShot(0, [&dialog, &answered] {
        EXPECT_TRUE(dialog.isVisible());
        dialog.valueEdit("SLPRC")->setText("9.99");
        QTest::keyClick(&dialog, Qt::Key_Return);
        answered = true;
      });
    });
    QTest::keyClick(&dialog, Qt::Key_Return);
  });
  auto* add = page->findChild<QPushButton*>("btn_AddSchedule");
  add->setFocus();
  // Space on the focused button clicks it; the assertion right after relies on the click returning
  // only once the dialog and its nested box have closed.
  QTest::keyClick(add, Qt::Key_Space);
  ASSERT_TRUE(answered);
  EXPECT_EQ(refusal, "零售单价: '9,99' 不是有效的数字");

  // Read back for PLU 1 only; the time entered in hours and minutes is stored with seconds added.
  const auto pending = content::pendingChanges(station.db(), 1);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].dueAt, "2030-01-01 06:00:00");
  EXPECT_EQ(pending[0].values.SLPRC, link::Amount::parse("9.99"));
  EXPECT_EQ(pending[0].values.PLUNAME, "Pears");
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 1)->text(), "2030-01-01 06:00:00");
  // Column 1 is the due time and column 2 lists each changed field with its value, joined by
  // commas.
  EXPECT_EQ(grid->item(0, 2)->text(), "零售单价 9.99, 品名 Pears");

  grid->setFocus();
  // Down makes the grid's only row current, so the cancel button has a change to act on.
  QTest::keyClick(grid, Qt::Key_Down);
  auto* cancel = page->findChild<QPushButton*>("btn_CancelSchedule");
  cancel->setFocus();
  QTest::keyClick(cancel, Qt::Key_Space);
  EXPECT_EQ(grid->rowCount(), 0);
  // Called with no PLU number, so it shows that no change is pending for any PLU; SLPRC still 5.00
  // shows the cancelled change was never applied.
  EXPECT_TRUE(content::pendingChanges(station.db()).empty());
  EXPECT_EQ(content::findPlu(station.db(), 1)->SLPRC, link::Amount::parse("5.00"));
}

TEST(SchedulePage, TheDialogNamesItsPluAndAsksBeforeATimeAlreadyPast) {
  Station station;
  content::PluRecord apples = content::newPluRecord(store::TXDBConfig{});
  apples.PLUNO = 1;
  apples.PLUNAME = "Apples";
  content::postPlu(station.db(), station.folder().configFile(), apples, content::PluPost::Insert);
  station.window().pluPanel()->showRow(0);
  auto* page = station.window().pluPanel()->findChild<PluSchedulePage*>();
  // The whole dialog runs once per answer: after No nothing is pending, after Yes exactly one
  // change is.
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString title, asked;
    whenModal<ScheduleDialog>([&](ScheduleDialog& dialog) {
      title = dialog.windowTitle();
      dialog.dueEdit()->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(6, 0)));
      dialog.valueEdit("SLPRC")->setText("6.00");
      // The switches start as the PLU has them; ticking the box changes the status.
      const auto boxes = dialog.statusBox()->findChildren<QCheckBox*>();
      ASSERT_FALSE(boxes.isEmpty());
      EXPECT_TRUE(boxes.front()->isChecked());  // discount allowed
      // Checking the group box enables status editing; the first switch starts ticked because the
      // new PLU allows discounts, and unticking it clears that bit in the stored STATUS.
      dialog.statusBox()->setChecked(true);
      boxes.front()->setChecked(false);
      whenModal<QMessageBox>([&](QMessageBox& box) {
        asked = box.text();
        box.button(answer)->click();
      });
      QTest::keyClick(&dialog, Qt::Key_Return);
      // After No the dialog stays open, so it is rejected here to let append() return.
      if (dialog.isVisible()) dialog.reject();  // a No keeps it open to change the time
    });
    // append() opens the dialog that the whenModal handler above fills in.
    page->append();
    EXPECT_EQ(title, "新增计划变价: 商品 1 (Apples)");
    EXPECT_EQ(asked, "时间 2020-01-01 06:00 已经过去, 这项变更会在下次检查时立即生效。仍要添加吗?");
    const auto pending = content::pendingChanges(station.db(), 1);
    ASSERT_EQ(pending.size(), answer == QMessageBox::Yes ? 1u : 0u);
    if (!pending.empty()) {
      // Only the DiscountAllowed bit may differ from the PLU's own STATUS; every other switch
      // keeps its value.
      EXPECT_EQ(pending[0].values.STATUS, apples.STATUS & ~content::plu_status::DiscountAllowed);
    }
  }
}

TEST(ScheduleTimer, ARunAppliesOffTheWindowThreadLogsAndSendsToTheScalesThatCarryThePlu) {
  Station station;
  jobs::testing::SimScales sim{jobs::testing::loopbackAddresses("127.0.32", 1, 1)};
  store::saveScale(station.db(), {1, sim.address(0), "", true, {}});
  addPlu(station, 1, "5.00");
  // The due time lies in the past, so the first runDue finds the change due at once.
  content::addScheduledChange(station.db(), station.folder().configFile(), 1, "2020-01-01 06:00", [] {
    content::ScheduledValues v;
    v.SLPRC = link::Amount::parse("9.99");
    return v;
  }());
  Tfrm_MainFrame& w = station.window();
  ScheduleTimer* timer = w.scheduleTimer();
  ASSERT_TRUE(timer);
  // Sixty thousand milliseconds is the one-minute default the trailing comment names.
  EXPECT_EQ(timer->timer()->interval(), 60 * 1000);  // the option's default, 1 minute
  bool finished = false;
  QObject::connect(timer, &ScheduleTimer::finished, [&] { finished = true; });
  // runDue returns before the work is done; the finished signal marks its end, so the test waits
  // on it instead of checking at once.
  timer->runDue();
  ASSERT_TRUE(waitUntil([&] { return finished; }));
  EXPECT_EQ(w.progressBars()->count(), 1);
  // The completion line reaches the run log apart from the finished signal, hence a second wait.
  ASSERT_TRUE(waitUntil([&] { return w.runLog()->toPlainText().contains("功能执行完成."); }));
  const QString log = w.runLog()->toPlainText();
  EXPECT_TRUE(log.contains("计划变价 1: 商品 1 零售单价 5.00 -> 9.99")) << log.toStdString();
  EXPECT_TRUE(log.contains("计划变价: 已执行 1 项, 增量下传到 1 台电子秤")) << log.toStdString();
  const auto body = sim.scale(0).recordBody(link::kFilePLU, 1);
  ASSERT_TRUE(body);
  // The record that reached simulated scale 0 carries the new price, decoded to two decimals.
  EXPECT_EQ(content::decodePlu(1, *body, 20160909).SLPRC.toString(2), "9.99");
  // The panel's model shows 9.99, which it can only get by rereading the list after the run.
  EXPECT_EQ(w.pluPanel()->model()->field(0, "SLPRC").toDouble(), 9.99);  // the list was read again

  // Nothing due any more: a run adds nothing to the log.
  finished = false;
  // With the only change applied, a second run finds nothing due and must leave the log text
  // exactly as it was.
  const QString before = w.runLog()->toPlainText();
  timer->runDue();
  ASSERT_TRUE(waitUntil([&] { return finished; }));
  EXPECT_EQ(w.runLog()->toPlainText(), before);
}

}  // namespace
}  // namespace steelyard::gui
