// The network guard window against simulated scales on port 2000 of their
// own loopback addresses: the range fields and the settings, buttons that
// turn red when a scale goes off line and green when it is back, a start
// that cannot be read, and closing without waiting for the threads.
#include <gtest/gtest.h>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "core/store/scale_table.h"
#include "gui/button_group.h"
#include "gui/guard/network_guard_window.h"
#include "gui/ribbon.h"
#include "gui/texts.h"
#include "gui_test_support.h"
#include "jobs/guard_test_support.h"

namespace steelyard::gui {
namespace {

using namespace std::chrono_literals;
using jobs::testing::quickTiming;
using jobs::testing::Scale2000;
using testing::Station;
using testing::waitUntil;
using testing::whenModal;

const std::string kVersion = "V3.02";
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// The colour of a button's face as drawn (left of its outline and texts).
QColor faceColor(Tfrm_NetworkGuard& w, int index) {
  QWidget* view = w.btn_SCALELIST->viewport();
  QImage image(view->size(), QImage::Format_RGB32);
  view->render(&image);
  const QRect rect = w.btn_SCALELIST->buttonRect(index);
  return QColor(image.pixel(rect.left() + 2, rect.center().y()));
}

TEST(NetworkGuardWindow, ShowsAScaleGoOffLineAndComeBack) {
  Station station;
  Scale2000 scale("127.0.96.1", kVersion);
  Tfrm_NetworkGuard w(station.shared(), quickTiming());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The fields come from the settings (their defaults here).
  EXPECT_EQ(w.edt_STARTADDR->text(), "192.168.1.11");
  EXPECT_EQ(w.edt_ENDADDR->text(), "192.168.1.60");
  EXPECT_EQ(w.edt_NOTINCLUDE->text(), "16,24,26,27,28,29,30");
  EXPECT_EQ(w.btn_SCALELIST->ButtonWidth(), 160);
  EXPECT_EQ(w.btn_SCALELIST->ButtonHeight(), 40);

  // .2 is excluded; nothing listens on .3, which answers ping only.
  w.edt_STARTADDR->setText("127.0.96.1");
  w.edt_ENDADDR->setText("127.0.96.3");
  w.edt_NOTINCLUDE->setText("2");
  QTest::mouseClick(w.btn_STARTGUARD, Qt::LeftButton);
  EXPECT_EQ(w.windowTitle(), msg(mainconsts::Id::str_guard_caption) + "-2");
  ASSERT_EQ(w.btn_SCALELIST->count(), 2);
  EXPECT_EQ(w.btn_SCALELIST->item(0).Caption, "127.0.96.1");
  EXPECT_EQ(w.btn_SCALELIST->item(1).Caption, "127.0.96.3");
  store::TXDBConfig saved;
  saved.LoadFromFile(station.folder().configFile().string());
  EXPECT_EQ(saved.StartAddr, "127.0.96.1");
  EXPECT_EQ(saved.EndAddr, "127.0.96.3");
  EXPECT_EQ(saved.NotInclude, "2");

  ASSERT_TRUE(waitUntil([&] { return w.scaleView(0).okCount >= 1 && w.scaleView(1).failCount >= 1; }));
  EXPECT_TRUE(w.scaleView(0).online);
  EXPECT_EQ(w.scaleView(0).versionText, "V3.02 127.0.96.1");
  EXPECT_FALSE(w.scaleView(1).online);
  EXPECT_EQ(w.scaleView(1).okCount, 0);
  EXPECT_EQ(faceColor(w, 0), kGreen);
  EXPECT_EQ(faceColor(w, 1), kRed);

  scale.switchOff();
  ASSERT_TRUE(waitUntil([&] { return !w.scaleView(0).online; }));
  const int passed = w.scaleView(0).okCount;
  EXPECT_GE(w.scaleView(0).failCount, 1);
  EXPECT_EQ(faceColor(w, 0), kRed);

  scale.switchOn();
  ASSERT_TRUE(waitUntil([&] { return w.scaleView(0).online; }));
  EXPECT_GT(w.scaleView(0).okCount, passed);
  EXPECT_EQ(faceColor(w, 0), kGreen);
  EXPECT_FALSE(w.scaleView(1).online);

  QTest::mouseClick(w.btn_STOPGUARD, Qt::LeftButton);
  EXPECT_EQ(w.btn_SCALELIST->count(), 0);
  EXPECT_FALSE(w.guard().watching());
}

TEST(NetworkGuardWindow, ClosingStopsEveryThreadWithoutWaitingForItsCheck) {
  Station station;
  // Each check of this scale waits 2.5 s for the version record.
  Scale2000 slow("127.0.96.11", kVersion, 2500);
  auto w = std::make_unique<Tfrm_NetworkGuard>(station.shared(), quickTiming());
  w->show();
  w->edt_STARTADDR->setText("127.0.96.11");
  w->edt_ENDADDR->setText("127.0.96.12");
  w->edt_NOTINCLUDE->setText("");
  w->btn_STARTGUARDClick();
  const auto threads = w->guard().threads();
  ASSERT_EQ(threads.size(), 2u);
  // Close only once the slow scale's check holds its socket.
  ASSERT_TRUE(waitUntil([&] { return slow.openConnections() > 0; }));
  w->close();
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->guard().watching());
  for (const auto& t : threads) EXPECT_TRUE(t->terminated());
  // The slow scale's first check was still waiting on its socket.
  EXPECT_FALSE(threads[0]->finished());
  w.reset();
  // The thread ends on its own, and nothing reaches the freed window.
  ASSERT_TRUE(waitUntil([&] { return threads[0]->finished(); }));
}

TEST(NetworkGuardWindow, AnUnreadableRangeStopsTheWatchAndSaysWhy) {
  Station station;
  Tfrm_NetworkGuard w(station.shared(), quickTiming());
  w.show();
  w.edt_STARTADDR->setText("127.0.96.21");
  w.edt_ENDADDR->setText("127.0.96.22");
  w.edt_NOTINCLUDE->setText("");
  w.btn_STARTGUARDClick();
  ASSERT_EQ(w.btn_SCALELIST->count(), 2);
  const auto first = w.guard().threads();

  w.edt_ENDADDR->setText("127.0.96.2x");
  QString error;
  whenModal<QMessageBox>([&](QMessageBox& box) {
    error = box.text();
    box.accept();
  });
  w.btn_STARTGUARDClick();
  EXPECT_EQ(error, "'2x' is not a valid integer value");
  EXPECT_EQ(w.btn_SCALELIST->count(), 0);
  for (const auto& t : first) EXPECT_TRUE(t->terminated());
}

TEST(NetworkGuardWindow, ListWatchTakesTheChosenScalesInListOrder) {
  Station station;
  store::addScale(station.db(), {7, "127.0.96.31", "", true, {}});
  store::addScale(station.db(), {3, "127.0.96.35", "", true, {}});
  Tfrm_NetworkGuard w(station.shared(), quickTiming());
  w.show();
  whenModal<Tfrm_SelectScaleList>([](Tfrm_SelectScaleList& dialog) {
    for (int row = 0; row < dialog.chkl_MultiList->count(); ++row)
      dialog.chkl_MultiList->item(row)->setCheckState(Qt::Checked);
    dialog.accept();
  });
  w.btn_DetectListClick();
  ASSERT_EQ(w.btn_SCALELIST->count(), 2);
  EXPECT_EQ(w.btn_SCALELIST->item(0).Caption, "127.0.96.35");
  EXPECT_EQ(w.btn_SCALELIST->item(1).Caption, "127.0.96.31");
  EXPECT_EQ(w.windowTitle(), msg(mainconsts::Id::str_guard_caption) + "-2");
}

TEST(NetworkGuardWindow, TheMainWindowOpensItFromItsHiddenButton) {
  Station station;
  Tfrm_MainFrame& main = station.window();
  QString caption;
  whenModal<Tfrm_NetworkGuard>([&](Tfrm_NetworkGuard& w) {
    caption = w.windowTitle();
    w.reject();
  });
  main.ribbon()->findChild<QToolButton*>("tbtn_NetworkTest")->click();
  EXPECT_EQ(caption, msg(mainconsts::Id::str_guard_caption));
}

}  // namespace
}  // namespace steelyard::gui
