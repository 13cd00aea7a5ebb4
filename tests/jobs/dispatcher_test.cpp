/*
 * Tests the two dispatchers that carry calls from worker threads to the main thread. With
 * QueuedDispatcher, invokeAndWait from a worker blocks until the main thread runs the call through
 * processEvents or pump. On the main thread it runs the call at once. A call that throws is
 * reported to a fault listener registered under an owner pointer, and only that owner can clear
 * it. post returns without waiting, and posted calls run in queue order with hand-overs.
 * DirectDispatcher runs the call on whatever thread invoked it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/jobs/main_thread_dispatcher.h"

namespace steelyard::jobs {
namespace {

using namespace std::chrono_literals;

TEST(QueuedDispatcher, HandOversRunOnTheMainThreadAndTheCallerWaits) {
  QueuedDispatcher dispatcher;
  const auto mainId = std::this_thread::get_id();
  std::atomic<bool> returned{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    dispatcher.invokeAndWait([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  // The main thread has not pumped yet, so a worker that returned within these 50 ms would not
  // have waited.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned.load()) << "the caller must wait until the main thread ran the hand-over";
  while (!returned) dispatcher.processEvents(10ms);
  worker.join();
  EXPECT_EQ(ranOn, mainId);
}

TEST(QueuedDispatcher, OnTheMainThreadRunsAtOnceAndReportsHandlerFailures) {
  QueuedDispatcher dispatcher;
  std::vector<std::string> faults;
  int owner = 0;
  dispatcher.setFaultListener(&owner, [&](const std::string& message) { faults.push_back(message); });
  int ran = 0;
  dispatcher.invokeAndWait([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  std::thread worker([&] { dispatcher.invokeAndWait([] { throw std::runtime_error("handler failed"); }); });
  // Loops until pump reports it ran something, for at most 200 × 5 ms = 1 s.
  for (int i = 0; i < 200 && dispatcher.pump() == 0; ++i) std::this_thread::sleep_for(5ms);
  worker.join();  // released although the handler threw
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("handler failed"), std::string::npos) << faults[0];
  // Only the owner clears its listener.
  int other = 0;
  // A different owner pointer leaves the listener in place, so "again" below still reaches it.
  dispatcher.clearFaultListener(&other);
  // On the main thread this runs at once, and the throw goes to the listener instead of out of
  // invokeAndWait.
  dispatcher.invokeAndWait([] { throw std::runtime_error("again"); });
  EXPECT_EQ(faults.size(), 2u);
  dispatcher.clearFaultListener(&owner);
  dispatcher.invokeAndWait([] { throw std::runtime_error("unheard"); });
  EXPECT_EQ(faults.size(), 2u);
}

TEST(QueuedDispatcher, PostedCallsDoNotWaitAndRunInOrderWithHandOvers) {
  QueuedDispatcher dispatcher;
  std::vector<int> ran;
  std::thread poster([&] {
    dispatcher.post([&] { ran.push_back(1); });
    dispatcher.post([&] { ran.push_back(2); });
  });
  // The join finishes before any pump, which shows that post did not wait for the main thread.
  poster.join();  // returned without a pump
  EXPECT_TRUE(ran.empty());
  std::thread waiter([&] { dispatcher.invokeAndWait([&] { ran.push_back(3); }); });
  // The expected order 1, 2, 3 shows that the two calls posted earlier run before the hand-over
  // queued after them.
  for (int i = 0; i < 200 && ran.size() < 3; ++i) dispatcher.processEvents(10ms);
  waiter.join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(DirectDispatcher, RunsOnTheCallingThread) {
  DirectDispatcher dispatcher;
  std::thread::id ranOn;
  // DirectDispatcher queues nothing, so the call runs on the worker and no pump is needed.
  std::thread worker([&] { dispatcher.invokeAndWait([&] { ranOn = std::this_thread::get_id(); }); });
  const auto workerId = worker.get_id();
  worker.join();
  EXPECT_EQ(ranOn, workerId);
}

}  // namespace
}  // namespace steelyard::jobs
