// The PLU row-version allocator against a real database file and config.dat.
#include <gtest/gtest.h>

#include <optional>

#include "core/i18n/error.h"
#include "core/store/row_versions.h"
#include "core/store/scale_watermark.h"
#include "core/store/xdb_config.h"
#include "db_test_support.h"

namespace steelyard::store {
namespace {

using testing::messageOf;

// Each test gets a fresh database and, beside it in the same temporary folder, the config.dat the
// allocator reads as its counter.
class RowVersionsTest : public testing::DatabaseTest {
 protected:
  std::filesystem::path configFile() const { return folder.path() / "config.dat"; }

  // Writes a config.dat that holds only the counter; a failed write is reported as a fatal
  // failure.
  void setCounter(std::int32_t value) {
    TXDBConfig c;
    c.CurrentRVer = value;
    ASSERT_TRUE(c.SaveToFile(configFile().string()));
  }
  std::int64_t counterOnDisk() {
    TXDBConfig c;
    c.loadFromFileOrRaise(configFile().string());
    return c.CurrentRVer.load();
  }
  void addRow(std::int64_t pluNo, std::int64_t rver) {
    auto& q = conn().statement("insert into XBAS_PLU_MAIN(PLUNO, RVER) values(?, ?)");
    q.bind(1, pluNo);
    q.bind(2, rver);
    q.exec();
  }
  // The versions a writer takes, committed or not.
  std::vector<std::int64_t> take(int n, bool commit) {
    // When commit is false the guard ends without versions.commit, and the tests expect the
    // counter on disk to stay untouched in that case.
    TransactionGuard tx(conn());
    RowVersions versions(conn(), configFile());
    std::vector<std::int64_t> out;
    for (int i = 0; i < n; ++i) out.push_back(versions.next());
    if (commit) versions.commit(tx);
    return out;
  }
};

TEST_F(RowVersionsTest, TheFirstVersionLiesAboveTheCounterEveryRowAndEveryWatermark) {
  const struct {
    std::optional<std::int32_t> counter;  // nullopt: config.dat lost
    std::int64_t highestRow;              // 0: no row
    std::optional<std::int64_t> watermark;
    std::int64_t first;
  } cases[] = {
      {std::nullopt, 0, std::nullopt, 50001},  // a new station
      {std::nullopt, 60000, std::nullopt, 60001},
      {50000, 60000, 70000, 70001},  // config.dat reset; a scale has passed the rows
      {80000, 60000, 70000, 80001},
      {-2147483647 - 1, 60000, std::nullopt, 60001},  // a counter wrapped by an older version
  };
  for (const auto& c : cases) {
    // One database serves every case of the loop, so rows, watermarks and config.dat are cleared
    // before each case.
    conn().exec("delete from XBAS_PLU_MAIN");
    conn().exec("delete from SY_SCALE_WATERMARK");
    std::filesystem::remove(configFile());
    if (c.counter) setCounter(*c.counter);
    if (c.highestRow) {
      // A second, lower row shows that the highest RVER sets the floor, not whichever row was
      // written: 59995 and 60000 give 60001.
      addRow(1, c.highestRow - 5);
      addRow(2, c.highestRow);
    }
    if (c.watermark) setScaleWatermark(conn(), 3, *c.watermark);
    EXPECT_EQ(take(2, true), (std::vector<std::int64_t>{c.first, c.first + 1})) << c.first;
    // Taking two versions and committing leaves the counter at the last version handed out, first
    // + 1.
    EXPECT_EQ(counterOnDisk(), c.first + 1);
  }
}

TEST_F(RowVersionsTest, TheCounterMovesOnlyWhenTheTransactionCommitsAndByTheVersionsUsed) {
  setCounter(50000);
  // 154000 uncommitted versions after 50000 end at 50000 + 154000 = 204000, and none are kept
  // because nothing commits.
  EXPECT_EQ(take(154000, false).back(), 204000);
  EXPECT_EQ(counterOnDisk(), 50000);  // rolled back: nothing used up
  EXPECT_EQ(take(3, true), (std::vector<std::int64_t>{50001, 50002, 50003}));
  EXPECT_EQ(counterOnDisk(), 50003);
  take(0, true);
  EXPECT_EQ(counterOnDisk(), 50003);
}

// From 2147483646 exactly one more version, 2147483647, is handed out. The next request throws,
// and committing afterwards keeps the one that was used.
TEST_F(RowVersionsTest, AtTheLimitAWriteIsRefusedNeverWrapped) {
  const std::string refused =
      Exception::formatCatalog(mainconsts::Id::err_rver_exhausted, RowVersions::kLimit);
  setCounter(2147483646);
  {
    TransactionGuard tx(conn());
    RowVersions versions(conn(), configFile());
    EXPECT_EQ(versions.next(), 2147483647);
    EXPECT_EQ(messageOf([&] { versions.next(); }), refused);
    versions.commit(tx);
  }
  EXPECT_EQ(counterOnDisk(), 2147483647);
  EXPECT_EQ(messageOf([&] { take(1, true); }), refused);
  EXPECT_EQ(counterOnDisk(), 2147483647);

  // Rows beyond what the counter ever reached refuse as well.
  std::filesystem::remove(configFile());
  // With config.dat gone, a single row at the limit is enough to refuse.
  addRow(1, 2147483647);
  EXPECT_EQ(messageOf([&] { take(1, true); }), refused);
}

}  // namespace
}  // namespace steelyard::store
