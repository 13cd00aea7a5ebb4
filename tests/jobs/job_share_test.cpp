// The share of one run: a value is made once however many jobs ask at once;
// a make that could not finish leaves the next ask to make it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/jobs/job_share.h"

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

}  // namespace
}  // namespace steelyard::jobs
