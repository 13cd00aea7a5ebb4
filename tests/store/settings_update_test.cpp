// Load-change-save under the data folder lock: threads exclude each other,
// and the desktop's kept settings never overwrite what others changed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/store/folder_lock.h"
#include "core/store/settings_update.h"
#include "core/store/xdb_config.h"
#include "store_test_util.h"

namespace steelyard::store {
namespace {

using namespace testing;

TEST(DataFolderLock, ExcludesOtherThreadsAndNestsInOne) {
  TempFolder folder;
  std::atomic<bool> otherHasIt{false};
  std::thread other;
  {
    DataFolderLock outer(folder.path());
    { DataFolderLock inner(folder.path()); }  // the same thread again: no wait
    other = std::thread([&] {
      DataFolderLock lock(folder.path());
      otherHasIt = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(otherHasIt);
  }
  other.join();
  EXPECT_TRUE(otherHasIt);
}

// The desktop changed ThreadCount and MarketInfo.MarketNo; meanwhile the
// command line set Qty, MarketInfo.POSNO and LFMT back to its default. The
// desktop's save keeps all of them, and its window then shows them.
TEST(LiveSettingsFile, SavesOnlyItsOwnChangesOverWhatOthersWrote) {
  TempFolder folder;
  const std::filesystem::path file = folder.file("config.dat");
  updateSettingsFile<TXDBConfig>(file, [](TXDBConfig& c) { c.setProperty("LFMT", "20"); });

  TXDBConfig live;
  LiveSettingsFile<TXDBConfig> desktop(live, file);
  desktop.load();
  ASSERT_EQ(live.LFMT, 20);
  live.ThreadCount = 3;
  live.setProperty("MarketInfo.MarketNo", "12");

  updateSettingsFile<TXDBConfig>(file, [](TXDBConfig& c) {
    c.setProperty("Qty", "5");
    c.setProperty("MarketInfo.POSNO", "9");
    c.setProperty("LFMT", "17");
  });
  desktop.save();

  TXDBConfig stored;
  ASSERT_TRUE(stored.loadFromFileOrRaise(file.string()));
  for (const TXDBConfig* c : {&stored, &live}) {
    EXPECT_EQ(c->ThreadCount, 3);
    EXPECT_EQ(c->getProperty("MarketInfo.MarketNo"), "12");
    EXPECT_EQ(c->Qty, 5);
    EXPECT_EQ(c->getProperty("MarketInfo.POSNO"), "9");
    EXPECT_EQ(c->LFMT, 17);
  }
}

}  // namespace
}  // namespace steelyard::store
