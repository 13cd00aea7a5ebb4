/*
 * Tests the PLU post path. newPluRecord fills a new record from the station settings. postPlu
 * inserts or edits a row in XBAS_PLU_MAIN, stamps it with the next row version and saves that
 * version as CurrentRVer in the config file. deletePlu removes a PLU and its dependent rows. Each
 * post advances one counter kept in the fixture's config file, so the order of posts inside a test
 * fixes the versions it expects.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "content_test_support.h"
#include "core/content/plu_defaults.h"
#include "core/content/plu_post.h"
#include "core/content/plu_table.h"
#include "core/store/settings_update.h"
#include "core/store/xdb_config.h"

namespace steelyard::content {
namespace {

using testing::messageOf;

class PluPostTest : public testing::StationTest {
 protected:
  // Loads a fresh TXDBConfig from the file rather than any copy in memory, so it shows exactly
  // what postPlu saved; loadFromFileOrRaise throws if the file cannot be read.
  std::int64_t currentRVerOnDisk() {
    store::TXDBConfig c;
    c.loadFromFileOrRaise(folder.configFile().string());
    return c.CurrentRVer.load();
  }
};

// Default-constructed settings give the defaults checked first. Switching off both default-print
// flags lowers STATUS from 380 to 300, BCDTYPForWeight feeds BCDTYP, and F1 and F2 feed F1F2.
TEST(PluDefaults, NewPluTakesTheSettings) {
  store::TXDBConfig settings;
  const PluRecord p = newPluRecord(settings);
  EXPECT_EQ(p.F1F2, "02");
  EXPECT_EQ(p.LFMT, 17);
  EXPECT_EQ(p.WTUNIT, 6);
  EXPECT_EQ(p.PLUFONT, 4);
  EXPECT_EQ(p.INGREFONT, 2);
  EXPECT_EQ(p.DSCFONT, 2);
  EXPECT_EQ(p.STATUS, 380);
  EXPECT_EQ(p.BCDTYP, 2);
  EXPECT_EQ(p.SLPRC, link::Amount{});

  settings.DefaultPrintVDate = false;
  settings.DefaultPrintPTime = false;
  settings.BCDTYPForWeight = 0;
  // F1 and F2 are single characters, joined in that order into the two-character F1F2.
  settings.F1 = '2';
  settings.F2 = '8';
  const PluRecord q = newPluRecord(settings);
  EXPECT_EQ(q.STATUS, 268 + 32);
  EXPECT_EQ(q.BCDTYP, 0);
  EXPECT_EQ(q.F1F2, "28");
}

// On a fresh station the first post returns 50001. Insert and then Edit each take the next
// version, and the value returned is also the one written to disk.
TEST_F(PluPostTest, EveryPostTakesTheNextRowVersionAndSavesIt) {
  PluRecord p = newPluRecord(store::TXDBConfig{});
  p.PLUNO = 7;
  p.PLUNAME = "Kiwi";
  p.SLPRC = *link::Amount::parse("3.1415");
  p.barcodes = {"2000007", "2000008"};
  EXPECT_EQ(postPlu(conn(), folder.configFile(), p, PluPost::Insert), 50001);
  EXPECT_EQ(currentRVerOnDisk(), 50001);
  p.PLUNAME = "Kiwi gold";
  EXPECT_EQ(postPlu(conn(), folder.configFile(), p, PluPost::Edit), 50002);
  EXPECT_EQ(currentRVerOnDisk(), 50002);

  const auto back = findPlu(conn(), 7);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);  // every column, the exact price and the barcodes
  // The row carries the version of its last post, not its first.
  EXPECT_EQ(back->RVER, 50002);
}

// Edit of a missing PLU and Insert of an existing one both throw catalog messages carrying the PLU
// number. PLUNO 0 in the default mode throws the err_no_error text.
TEST_F(PluPostTest, InsertAndEditRefuseTheWrongCase) {
  PluRecord p;
  p.PLUNO = 9;
  EXPECT_EQ(messageOf([&] { postPlu(conn(), folder.configFile(), p, PluPost::Edit); }),
            Exception::formatCatalog(mainconsts::Id::err_plu_not_found, 9));
  // A default-constructed PluRecord is enough for an insert; newPluRecord is not required.
  postPlu(conn(), folder.configFile(), p, PluPost::Insert);
  EXPECT_EQ(messageOf([&] { postPlu(conn(), folder.configFile(), p, PluPost::Insert); }),
            Exception::formatCatalog(mainconsts::Id::err_plu_exists, 9));
  p.PLUNO = 0;
  EXPECT_EQ(messageOf([&] { postPlu(conn(), folder.configFile(), p); }),
            Exception::formatCatalog(mainconsts::Id::err_no_error));
  // A refused post moves no counter.
  EXPECT_EQ(currentRVerOnDisk(), 50001);
}

// The stored row is forced to 90000 and the config file is deleted. The next edit still returns
// 90001, one above the highest stored version, and recreates the file with that counter.
TEST_F(PluPostTest, AfterConfigDatIsLostEditsStillGoAboveWhatTheScalesHave) {
  PluRecord p;
  p.PLUNO = 4;
  postPlu(conn(), folder.configFile(), p);
  conn().exec("update XBAS_PLU_MAIN set RVER = 90000");
  std::filesystem::remove(folder.configFile());
  EXPECT_EQ(postPlu(conn(), folder.configFile(), p, PluPost::Edit), 90001);
  EXPECT_EQ(currentRVerOnDisk(), 90001);
}

// With CurrentRVer at 2147483647, the largest signed 32-bit value, no next version exists. The
// edit throws err_rver_exhausted, and both the row and the counter stay as they were.
TEST_F(PluPostTest, AtTheLastRowVersionAnEditIsRefusedAndTheRowKept) {
  PluRecord p;
  p.PLUNO = 5;
  p.PLUNAME = "kept";
  postPlu(conn(), folder.configFile(), p);
  store::updateSettingsFile<store::TXDBConfig>(folder.configFile(),
                                               [](store::TXDBConfig& c) { c.CurrentRVer = 2147483647; });
  const auto before = findPlu(conn(), 5);
  p.PLUNAME = "changed";
  EXPECT_EQ(messageOf([&] { postPlu(conn(), folder.configFile(), p, PluPost::Edit); }),
            Exception::formatCatalog(mainconsts::Id::err_rver_exhausted, 2147483647));
  EXPECT_EQ(findPlu(conn(), 5), before);
  EXPECT_EQ(currentRVerOnDisk(), 2147483647);
}

// Delete removes the row, its barcodes and its XBAS_PLU_GRAPH row but leaves XBAS_PLU_MMX alone. A
// second delete returns false because nothing matched.
TEST_F(PluPostTest, DeleteTakesBarcodesAndPictureButKeepsPromotions) {
  PluRecord p;
  p.PLUNO = 3;
  p.barcodes = {"1"};
  postPlu(conn(), folder.configFile(), p);
  conn().exec("insert into XBAS_PLU_GRAPH(PLUNO, GRAPH) values(3, x'00')");
  conn().exec("insert into XBAS_PLU_MMX(PLUNO, MMXTYP) values(3, 0)");
  EXPECT_TRUE(deletePlu(conn(), 3));
  EXPECT_FALSE(deletePlu(conn(), 3));
  EXPECT_FALSE(findPlu(conn(), 3));
  EXPECT_TRUE(pluBarcodes(conn(), 3).empty());
  // Counts both tables in one query: picture rows should be 0 and promotion rows 1.
  auto& q = conn().statement("select (select count(*) from XBAS_PLU_GRAPH), (select count(*) from XBAS_PLU_MMX)");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getInt(), 0);
  EXPECT_EQ(q.getColumn(1).getInt(), 1);
}

}  // namespace
}  // namespace steelyard::content
