/*
 * Checks that an exception thrown by an event handler, when the station's own application is
 * running, ends in a message box rather than escaping. sendEvent then returns false, and the box
 * must show the exception's text unchanged. The box is answered by whenModal, which is set up
 * before the event is sent.
 */
#include <gtest/gtest.h>
#include <QMessageBox>

#include "core/i18n/error.h"
#include "gui/error_box.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::whenModal;

// An object whose every event handler raises.
class Raising : public QObject {
 public:
  bool event(QEvent*) override { throw Exception("商品 6 已存在"); }
};

TEST(StationApplication, AnErrorAnEventHandlerLetsThroughIsShownAndGoesNoFurther) {
  ASSERT_NE(dynamic_cast<StationApplication*>(QCoreApplication::instance()), nullptr);
  Raising target;
  auto shown = std::make_shared<QString>();
  whenModal<QMessageBox>([shown](QMessageBox& box) {
    *shown = box.text();
    box.accept();
  });
  QEvent event(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
  EXPECT_EQ(*shown, "商品 6 已存在");
}

}  // namespace
}  // namespace steelyard::gui
