#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/main_frame.h"

namespace {

TEST(MainFrame, OpensWithTitleAndVersion) {
  steelyard::gui::Tfrm_MainFrame window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "Steelyard");
  EXPECT_TRUE(window.statusBar()->currentMessage().contains(STEELYARD_VERSION));
}

}  // namespace
