// The share of one run: a value is made once however many jobs ask at once;
// a make that could not finish leaves the next ask to make it. Writes handed
// in together are committed before their calls return, all or none of a
// transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/jobs/job_share.h"
#include "core/store/database.h"
#include "core/store/scale_watermark.h"
#include "job_test_support.h"

namespace steelyard::jobs {
namespace {

TEST(JobShare, ManyAsksAtOnceMakeEachKeyOnceAndGetTheSameValue) {
  JobShare share;
  std::atomic<int> made{0};
  std::vector<std::shared_ptr<const std::string>> got(16);
  std::vector<std::thread> jobs;
  for (std::size_t i = 0; i < got.size(); ++i) {
    jobs.emplace_back([&, i] {
      const std::string key = i % 2 ? "odd" : "even";
      got[i] = share.obtain<std::string>(key, [&]() -> std::shared_ptr<const std::string> {
        ++made;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the others arrive meanwhile
        return std::make_shared<const std::string>(key);
      });
    });
  }
  for (auto& j : jobs) j.join();
  EXPECT_EQ(made.load(), 2);
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_TRUE(got[i]);
    EXPECT_EQ(got[i], got[i % 2]) << i;
    EXPECT_EQ(*got[i], i % 2 ? "odd" : "even");
  }
}

TEST(JobShare, AMakeThatStoppedOrFailedLeavesTheKeyToTheNextAsk) {
  JobShare share;
  const auto stopped = [] { return std::shared_ptr<const int>(); };
  EXPECT_EQ(share.obtain<int>("k", stopped), nullptr);
  EXPECT_THROW(
      share.obtain<int>("k", []() -> std::shared_ptr<const int> { throw std::runtime_error("row"); }),
      std::runtime_error);
  const auto value = share.obtain<int>("k", [] { return std::make_shared<const int>(7); });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
  EXPECT_EQ(share.obtain<int>("k", stopped), value);  // made now: not made again
}

// Sixteen jobs hand in their scale's watermark at once, one of them (when
// `failing` >= 0) a write that fails after its row. Per job: whether its
// call raised, and whether its row was in the database, seen from a
// connection of its own, as the call returned.
struct HandedIn {
  std::vector<int> raised, seen;
};
HandedIn handInAtOnce(int failing) {
  constexpr int kJobs = 16;
  const auto dir = testing::uniqueTempDir("sy-job-share");
  HandedIn result{std::vector<int>(kJobs), std::vector<int>(kJobs)};
  {
    store::Database database(dir / "station.db");
    database.CreateDatabaseIfMissing();
    JobShare share;
    std::barrier start(kJobs);
    std::vector<std::thread> jobs;
    for (int n = 0; n < kJobs; ++n) {
      jobs.emplace_back([&, n] {
        store::Connection own = database.openConnection();
        start.arrive_and_wait();
        try {
          share.commitTogether(own, [n, failing](store::Connection& c) {
            store::setScaleWatermark(c, n + 1, 1000 + n);
            if (n == failing) throw std::runtime_error("refused");
          });
        } catch (const std::runtime_error&) {
          result.raised[n] = 1;
        }
        store::Connection look = database.openConnection();
        result.seen[n] = store::scaleWatermark(look, n + 1) == 1000 + n;
      });
    }
    for (auto& j : jobs) j.join();
  }
  std::filesystem::remove_all(dir);
  return result;
}

TEST(JobShare, WritesHandedInTogetherAreCommittedWhenTheirCallsReturn) {
  const HandedIn r = handInAtOnce(-1);
  for (std::size_t n = 0; n < r.seen.size(); ++n) {
    EXPECT_EQ(r.raised[n], 0) << n;
    EXPECT_EQ(r.seen[n], 1) << n;
  }
}

TEST(JobShare, AFailedWriteFailsTheWritesOfItsTransactionAndKeepsNoneOfThem) {
  const HandedIn r = handInAtOnce(5);
  EXPECT_EQ(r.raised[5], 1);
  for (std::size_t n = 0; n < r.seen.size(); ++n) EXPECT_NE(r.raised[n], r.seen[n]) << n;
}

}  // namespace
}  // namespace steelyard::jobs
