// The network guard engine: the address range, one thread per scale, on
// line / off line with counters and version text against simulated scales,
// and stopping (also by a second start).
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/i18n/error.h"
#include "core/jobs/network_guard.h"
#include "guard_test_support.h"
#include "job_test_support.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// The base caption. Once a watch starts, the guard's caption is this text plus "-" and the number
// of watched scales, for example "-43" for the default range.
const std::string kCaption = "电子秤在线网络监测工具";
const std::string kVersion = "V2.31";

// liveThreads() counts guard threads across the whole process. Each test therefore waits here for
// zero after its guard is gone, so that no thread of one test is still counted in the next.
void waitForGuardsToEnd(QueuedDispatcher& dispatcher) {
  // ASSERT_TRUE in a void helper returns only from the helper; the calling test is marked failed
  // but goes on running.
  ASSERT_TRUE(pumpUntil(dispatcher, [] { return TGuardThread::liveThreads() == 0; }));
}

// The counts trace as follows. From .11 to .60 there are 50 hosts, and seven exclusions leave 43.
// Blanks and the trailing comma in " 11 , 60 ," are dropped, so 50 - 2 = 48 and the ends move to
// .12 and .59. A start above the end gives no address. An end host of 999 is cut to 255, which
// leaves .250 to .255, six addresses.
TEST(GuardRange, ReadsStartEndAndExclusions) {
  struct Case {
    const char* start;
    const char* end;
    const char* notInclude;
    std::size_t count;
    const char* first;
    const char* last;
  } cases[] = {
      // The settings' defaults: .11 to .60 without .16, .24, .26 to .30.
      {"192.168.1.11", "192.168.1.60", "16,24,26,27,28,29,30", 43, "192.168.1.11", "192.168.1.60"},
      {"192.168.1.11", "192.168.1.60", "", 50, "192.168.1.11", "192.168.1.60"},
      {"192.168.1.11", "192.168.1.60", " 11 , 60 ,", 48, "192.168.1.12", "192.168.1.59"},
      // The prefix is the end address's; only the start's last part counts.
      {"10.0.0.5", "192.168.7.6", "", 2, "192.168.7.5", "192.168.7.6"},
      {"192.168.1.20", "192.168.1.20", "", 1, "192.168.1.20", "192.168.1.20"},
      {"192.168.1.21", "192.168.1.20", "", 0, nullptr, nullptr},
      // Host numbers stay within one byte.
      {"192.168.1.250", "192.168.1.999", "", 6, "192.168.1.250", "192.168.1.255"},
  };
  for (const Case& c : cases) {
    const auto addresses = parseGuardRange(c.start, c.end, c.notInclude).addresses();
    ASSERT_EQ(addresses.size(), c.count) << c.start << " " << c.end;
    // front() and back() of an empty vector are undefined, so the empty case stops after its size
    // check.
    if (c.count == 0) continue;
    EXPECT_EQ(addresses.front(), c.first);
    EXPECT_EQ(addresses.back(), c.last);
  }
}

// The message quotes the part that failed: an empty host after the last dot, "6x", an empty end
// address, or "16;24". The last is read as one token because only commas separate exclusions.
TEST(GuardRange, UnparsableNumbersRaiseTheIntegerConversionError) {
  struct Case {
    const char* start;
    const char* end;
    const char* notInclude;
    const char* message;
  } cases[] = {
      {"192.168.1.", "192.168.1.60", "", "'' is not a valid integer value"},
      {"192.168.1.11", "192.168.1.6x", "", "'6x' is not a valid integer value"},
      {"192.168.1.11", "", "", "'' is not a valid integer value"},
      {"192.168.1.11", "192.168.1.60", "16;24", "'16;24' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    try {
      parseGuardRange(c.start, c.end, c.notInclude);
      // Reached only when parseGuardRange returned normally; ADD_FAILURE records that and the loop
      // goes on to the next case.
      ADD_FAILURE() << "no error for " << c.start << " " << c.end << " " << c.notInclude;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(NetworkGuard, CaptionCountsTheWatchedScales) {
  QueuedDispatcher dispatcher;
  {
    NetworkGuard guard(&dispatcher, kCaption, quickTiming());
    EXPECT_EQ(guard.caption(), kCaption);
    // The defaults' host numbers, on loopback.
    guard.startRange("127.0.70.11", "127.0.70.60", "16,24,26,27,28,29,30");
    EXPECT_EQ(guard.caption(), kCaption + "-43");
    EXPECT_EQ(guard.threadCount(), 43u);
    const auto scales = guard.scales();
    ASSERT_EQ(scales.size(), 43u);
    EXPECT_EQ(scales.front().address, "127.0.70.11");
    // Index 5 is .17, not .16: hosts .11 to .15 fill indexes 0 to 4, and .16 is excluded.
    EXPECT_EQ(scales[5].address, "127.0.70.17");

    // Restarting with a start above the end leaves nothing to watch, and the caption ends in "-0".
    guard.startRange("127.0.70.21", "127.0.70.20", "");
    EXPECT_EQ(guard.caption(), kCaption + "-0");
    EXPECT_TRUE(guard.scales().empty());

    // A list keeps the order it is given in, so .5 stays ahead of .3.
    guard.startList({"127.0.70.5", "127.0.70.3"});
    EXPECT_EQ(guard.caption(), kCaption + "-2");
    const auto listed = guard.scales();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].address, "127.0.70.5");
    EXPECT_EQ(listed[1].address, "127.0.70.3");
  }
  // Called after the guard's block has closed, so the wait also covers the threads that the
  // destroyed guard left running.
  waitForGuardsToEnd(dispatcher);
}

TEST(NetworkGuard, UnparsableRangeStopsTheWatchAndStartsNothing) {
  QueuedDispatcher dispatcher;
  {
    NetworkGuard guard(&dispatcher, kCaption, quickTiming());
    guard.startList({"127.0.71.1"});
    // The thread list is copied before the failing start, so the old thread can still be inspected
    // once the guard has dropped it.
    const auto first = guard.threads();
    EXPECT_THROW(guard.startRange("127.0.71.", "127.0.71.9", ""), Exception);
    EXPECT_EQ(guard.threadCount(), 0u);
    EXPECT_TRUE(guard.scales().empty());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0]->terminated());
  }
  waitForGuardsToEnd(dispatcher);
}

TEST(NetworkGuard, ShowsOnLineOffLineVersionAndCounters) {
  QueuedDispatcher dispatcher;
  Scale2000 a("127.0.72.1", kVersion);
  auto b = std::make_unique<Scale2000>("127.0.72.3", kVersion);
  {
    NetworkGuard guard(&dispatcher, kCaption, quickTiming());
    // Collects the id of every thread that OnScaleChanged runs on; after settling, the set must
    // hold only the pumping thread.
    std::set<std::thread::id> handlerThreads;
    guard.OnScaleChanged = [&](std::size_t, const GuardScaleView&) {
      handlerThreads.insert(std::this_thread::get_id());
    };
    // .2 answers ping but nothing listens on its port: it counts as failed.
    guard.startRange("127.0.72.1", "127.0.72.4", "4");
    // The size check comes first so the indexes below are valid. Requiring two results per scale
    // keeps the state from resting on a single check.
    auto settled = [&] {
      const auto s = guard.scales();
      return s.size() == 3 && s[0].okCount >= 2 && s[1].failCount >= 2 && s[2].okCount >= 2;
    };
    // pumpUntil runs the dispatcher's queued work until the condition holds or its time limit
    // passes.
    ASSERT_TRUE(pumpUntil(dispatcher, settled));
    auto s = guard.scales();
    EXPECT_TRUE(s[0].online);
    EXPECT_EQ(s[0].versionText, "V2.31 127.0.72.1");
    EXPECT_EQ(s[0].failCount, 0);
    EXPECT_FALSE(s[1].online);
    EXPECT_EQ(s[1].okCount, 0);
    EXPECT_EQ(s[1].versionText, "");
    EXPECT_TRUE(s[2].online);
    EXPECT_EQ(s[2].versionText, "V2.31 127.0.72.3");
    // Every handler ran on the main thread (the one that pumps).
    EXPECT_EQ(handlerThreads, std::set<std::thread::id>{std::this_thread::get_id()});

    // Switching a scale off turns it off line; its passed checks stay counted.
    b->switchOff();
    // Read after switchOff, so a check already under way may still add one pass; the upper bound
    // below allows for it.
    const int okBefore = guard.scales()[2].okCount;
    ASSERT_TRUE(pumpUntil(dispatcher, [&] {
      const auto now = guard.scales();
      return !now[2].online && now[2].failCount >= 2;
    }));
    s = guard.scales();
    EXPECT_GE(s[2].okCount, okBefore);
    EXPECT_LE(s[2].okCount, okBefore + 1);            // a check may have passed just before
    EXPECT_EQ(s[2].versionText, "V2.31 127.0.72.3");  // the last one read
    EXPECT_TRUE(s[0].online);
  }
  waitForGuardsToEnd(dispatcher);
}

TEST(NetworkGuard, SecondStartStopsTheFirstWatch) {
  QueuedDispatcher dispatcher;
  Scale2000 scale("127.0.73.1", kVersion);
  {
    NetworkGuard guard(&dispatcher, kCaption, quickTiming());
    std::vector<std::string> reported;
    guard.OnScaleChanged = [&](std::size_t, const GuardScaleView& view) { reported.push_back(view.address); };
    guard.startRange("127.0.73.1", "127.0.73.3", "");
    ASSERT_TRUE(pumpUntil(dispatcher, [&] { return guard.scales()[0].okCount >= 1; }));
    const auto firstThreads = guard.threads();

    guard.startRange("127.0.74.1", "127.0.74.2", "");
    // startRange terminates the earlier threads before it returns, which is why this is checked
    // straight after the call, with no pumping in between.
    for (const auto& t : firstThreads) EXPECT_TRUE(t->terminated());
    EXPECT_EQ(guard.caption(), kCaption + "-2");
    const auto s = guard.scales();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].address, "127.0.74.1");
    EXPECT_EQ(s[1].address, "127.0.74.2");

    // Nothing of the first watch reaches the model any more, not even a
    // report queued before the second start.
    reported.clear();
    // Once every first-watch thread has finished, any report those threads queued has had its
    // chance to be dispatched.
    ASSERT_TRUE(pumpUntil(dispatcher, [&] {
      return std::all_of(firstThreads.begin(), firstThreads.end(),
                         [](const auto& t) { return t->finished(); });
    }));
    // No simulated scale listens on 127.0.74.x, so .2 only gathers failures. Waiting for one gives
    // the pump further rounds in which a stale report would have reached reported.
    ASSERT_TRUE(pumpUntil(dispatcher, [&] { return guard.scales()[1].failCount >= 1; }));
    // rfind with position 0 is a starts-with test: it matches only at the front of the address.
    for (const auto& address : reported) EXPECT_EQ(address.rfind("127.0.74.", 0), 0u) << address;
  }
  waitForGuardsToEnd(dispatcher);
}

TEST(NetworkGuard, StopInterruptsThePauseBetweenChecks) {
  QueuedDispatcher dispatcher;
  Scale2000 scale("127.0.75.1", kVersion);
  GuardTiming slow = quickTiming();
  slow.minPause = std::chrono::minutes(10);  // a pause that is never waited out
  NetworkGuard guard(&dispatcher, kCaption, slow);
  guard.startList({"127.0.75.1"});
  // okCount == 1 means the thread has made its first check and is now in the ten-minute pause.
  ASSERT_TRUE(pumpUntil(dispatcher, [&] { return guard.scales()[0].okCount == 1; }));
  const auto thread = guard.threads().at(0);
  guard.stop();
  // stop() empties the model at once, before the thread has ended.
  EXPECT_TRUE(guard.scales().empty());
  // Ends within the ten seconds pumpUntil allows, not after ten minutes.
  ASSERT_TRUE(pumpUntil(dispatcher, [&] { return thread->finished(); }));
  // The pass count is still one, so the interrupted pause led to no further check.
  EXPECT_EQ(thread->okCount(), 1);
  waitForGuardsToEnd(dispatcher);
}

}  // namespace
}  // namespace steelyard::jobs
