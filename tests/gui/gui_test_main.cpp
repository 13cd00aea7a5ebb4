#include <gtest/gtest.h>

#include "gui/error_box.h"

// Window tests need one application that outlives every test: the
// station's own, so that an error no handler caught shows as it would.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  steelyard::gui::StationApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
