// The desktop's dispatcher: a job's posted progress does not wait for the
// window's thread, and runs in order with the hand-overs that do wait.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gui/qt_dispatcher.h"

namespace steelyard::gui::testing {
namespace {

using namespace std::chrono_literals;

TEST(QtDispatcher, APostReturnsAtOnceAndRunsBeforeALaterHandOver) {
  QtDispatcher dispatcher;
  std::vector<int> ran;  // touched on this (the window's) thread only
  std::atomic<bool> postReturned{false};
  std::thread job([&] {
    dispatcher.post([&] { ran.push_back(1); });
    postReturned = true;
    dispatcher.invokeAndWait([&] { ran.push_back(2); });
  });
  // The window's thread processes nothing meanwhile: a post that waited
  // for it would not return.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!postReturned && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  const bool returnedAlone = postReturned;
  EXPECT_TRUE(ran.empty());
  while (ran.size() < 2) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  job.join();
  EXPECT_TRUE(returnedAlone);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace steelyard::gui::testing
