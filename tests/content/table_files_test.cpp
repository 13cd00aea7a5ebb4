/*
 * Checks the table files a station keeps for its scales. Rows saved with saveTableRow go out to a
 * simulated scale as one record per row, numbered by the row's key. Receive jobs bring the scale's
 * records back into the same tables. saveTableRow checks every cell before it writes anything.
 * Each test uses the fixture database and a simulated scale at an address of its own, and the
 * station config the fixture installs is cleared when the fixture is destroyed.
 */
#include <gtest/gtest.h>

#include "content_test_support.h"
#include "core/content/station_config.h"
#include "core/content/table_files.h"
#include "core/jobs/job_class.h"
#include "core/link/codec.h"
#include "jobs/job_test_support.h"

namespace steelyard::content {
namespace {

using jobs::testing::fastSettings;
using jobs::testing::runToEnd;
using jobs::testing::SimScales;
using testing::hex;
using testing::messageOf;
using Id = mainconsts::Id;
using Rows = std::vector<std::vector<std::string>>;

class TableFilesTest : public testing::StationTest {
 protected:
  // Installs an empty station config for the test's lifetime, and the destructor resets it to null
  // so that no later test sees it.
  TableFilesTest() { setStationConfig(config); }
  ~TableFilesTest() override { setStationConfig(nullptr); }

  Rows rows(const TableFileLayout& layout) {
    Rows out;
    // Keeps only the cell texts of each listed row, in the order listTableRows returns them.
    for (auto& r : listTableRows(conn(), layout)) out.push_back(r.cells);
    return out;
  }
  std::unique_ptr<jobs::TDownloadThread> run(const jobs::JobClass& job, const std::string& address) {
    // The fixture database is the job's data, and the address names the simulated scale.
    auto j = job.Create(address, 1, jobs::JobValue(database), {});
    runToEnd(*j, fastSettings(1));
    return j;
  }

  std::shared_ptr<store::TXDBConfig> config = std::make_shared<store::TXDBConfig>();
};

TEST_F(TableFilesTest, EachTableGoesOutAsItsRecordsAndTheReceivableOnesComeBack) {
  // One row per table. The last argument is the number format the values were typed in, here two
  // places.
  saveTableRow(conn(), kDepartmentFile, 0, {"3", "果蔬"}, "0.00");
  saveTableRow(conn(), kMainGroupFile, 0, {"12", "苹果类", "3"}, "0.00");
  saveTableRow(conn(), kTaxFile, 0, {"2", "17", "0"}, "0.00");
  saveTableRow(conn(), kOriginFile, 0, {"1", "001", "山东"}, "0.00");
  saveTableRow(conn(), kBrandFile, 0, {"4", "B4", "Acme"}, "0.00");
  SimScales sim({"127.0.3.31"});
  const struct {
    jobs::JobClass download;
    const TableFileLayout& layout;
    std::uint32_t record;
    const char* body;
  } cases[] = {
      {jobs::jobClass<TDownloadDepartmentThread>(), kDepartmentFile, 3, "06 E6 9E 9C E8 94 AC"},
      {jobs::jobClass<TDownloadMainGroupThread>(), kMainGroupFile, 12,
       "09 E8 8B B9 E6 9E 9C E7 B1 BB 00 00 00 03"},
      {jobs::jobClass<TDownloadTaxThread>(), kTaxFile, 2, "02 17 00 00"},
      {jobs::jobClass<TDownloadADDRThread>(), kOriginFile, 1, "03 30 30 31 06 E5 B1 B1 E4 B8 9C"},
      {jobs::jobClass<TDownloadBANDThread>(), kBrandFile, 4, "02 42 34 04 41 63 6D 65"},
  };
  for (const auto& c : cases) {
    auto job = run(c.download, sim.address(0));
    ASSERT_TRUE(job->succeeded()) << c.layout.table << ": " << job->errorMessage();
    EXPECT_EQ(sim.scale(0).recordCount(c.layout.file), 1u) << c.layout.table;
    EXPECT_EQ(sim.scale(0).recordBody(c.layout.file, c.record), hex(c.body)) << c.layout.table;
  }

  // Receiving replaces the rows the scale holds and keeps the others.
  saveTableRow(conn(), kTaxFile, 0, {"5", "6", "1"}, "0.00");
  conn().exec("update XBAS_TAX set TAXRATE = 13 where TAXNO = 2");
  conn().exec("update XBAS_DEPT set NAME = 'changed'");
  saveTableRow(conn(), kMainGroupFile, 0, {"13", "kept", "3"}, "0.00");
  for (const auto& job : {jobs::jobClass<TUploadFileDepartmentToDatabaseThread>(),
                          jobs::jobClass<TUploadFileMainGroupToDatabaseThread>(),
                          jobs::jobClass<TUploadFileTaxToDatabaseThread>()}) {
    auto receive = job.Create(sim.address(0), 0, jobs::JobValue(database), {});
    runToEnd(*receive, fastSettings());
    ASSERT_TRUE(receive->succeeded()) << receive->errorMessage();
  }
  // The scale's copies win: the department name and tax 2's rate of 17 come back, while tax 5 and
  // main group 13, which the scale never held, stay.
  EXPECT_EQ(rows(kDepartmentFile), (Rows{{"3", "果蔬"}}));
  EXPECT_EQ(rows(kMainGroupFile), (Rows{{"12", "苹果类", "3"}, {"13", "kept", "3"}}));
  // Received rates are listed with four decimals, so 17 appears as 17.0000.
  EXPECT_EQ(rows(kTaxFile), (Rows{{"2", "17.0000", "0"}, {"5", "6.0000", "1"}}));
}

TEST_F(TableFilesTest, ATaxRateTooWideForItsFormatStopsTheDownloadNamingIt) {
  // 100.00 % needs five digits: cut to 00 00 it would be a rate of 0. Typed
  // at one place it fits; the format then changes to two places.
  saveTableRow(conn(), kTaxFile, 0, {"1", "100", "0"}, "0.0");
  SimScales sim({"127.0.3.32"});
  auto job = run(jobs::jobClass<TDownloadTaxThread>(), sim.address(0));
  EXPECT_FALSE(job->succeeded());
  EXPECT_EQ(job->errorMessage(),
            Exception::formatCatalog(Id::err_value_in_row, "税率: 100.00 超出 -99.99..99.99", "XBAS_TAX",
                                     "TAXNO", 1));
  // There are no retries: the refusal ends the job at once.
  EXPECT_EQ(job->retryCount(), 0);
}

TEST_F(TableFilesTest, RowsAreCheckedBeforeAnythingIsWritten) {
  const std::int64_t rowId = saveTableRow(conn(), kOriginFile, 0, {"1", "001", "山东"}, "0.00");
  // Each case comes with the exact message saveTableRow raises. Record numbers must lie within
  // 1..99999999, texts within 255 bytes, and numbers within the digits and places of their format.
  // 9223372036854775808, one past the largest signed 64-bit value, is reported as out of range
  // rather than as a conversion error.
  const struct {
    const TableFileLayout& layout;
    std::vector<std::string> cells;
    std::string error;
  } refused[] = {
      {kOriginFile, {"0", "x", "y"}, Exception::formatCatalog(Id::err_record_number_range, "0")},
      {kOriginFile,
       {"100000000", "x", "y"},
       Exception::formatCatalog(Id::err_record_number_range, "100000000")},
      {kOriginFile, {"abc", "x", "y"}, Exception::formatCatalog(Id::sys_convert_error, "abc")},
      {kMainGroupFile, {"5", "g", "x1"}, "部门编号: 'x1' 不是有效的数字"},
      {kTaxFile, {"5", "17%", "0"}, "税率: '17%' 不是有效的数字"},
      {kTaxFile, {"5", "12.345", "0"}, "税率: 12.345 的小数位多于 2 位"},
      {kOriginFile, {"5", std::string(256, 'c'), "y"}, "文本长度 256 字节超出字段 产地编码 的上限 (255 字节)"},
      {kBrandFile, {"5", "c", std::string(256, 'n')}, "文本长度 256 字节超出字段 品牌名称 的上限 (255 字节)"},
      {kDepartmentFile, {"5", std::string(256, 'd')}, "文本长度 256 字节超出字段 部门名称 的上限 (255 字节)"},
      {kTaxFile, {"5", "100", "0"}, "税率: 100.00 超出 -99.99..99.99"},
      {kTaxFile, {"5", "17", "2"}, "税种类: 2 超出 0..1"},
      {kTaxFile, {"100000000", "17", "0"}, "税率号: 100000000 超出 1..99999999"},
      {kDepartmentFile, {"9223372036854775808", "d"}, "部门编号: 9223372036854775808 超出 1..99999999"},
      {kMainGroupFile, {"5", "g", "-1"}, "部门编号: -1 超出 0..99999999"},
  };
  // Each refused row must leave the tables as they were, which the row lists below confirm.
  for (const auto& r : refused)
    EXPECT_EQ(messageOf([&] { saveTableRow(conn(), r.layout, 0, r.cells, "0.00"); }), r.error);
  // A code taken (unique index) is the database's refusal.
  EXPECT_NE(messageOf([&] {
              saveTableRow(conn(), kOriginFile, 0, {"2", "001", "dup"}, "0.00");
            }),
            "<no error>");
  EXPECT_EQ(rows(kOriginFile), (Rows{{"1", "001", "山东"}}));
  // The refused main group rows left nothing behind.
  EXPECT_TRUE(rows(kMainGroupFile).empty());
  // The statement the database refused serves the next row.
  saveTableRow(conn(), kOriginFile, 0, {"2", "002", "河北"}, "0.00");

  // An edit rewrites the row in place, its key included.
  EXPECT_EQ(saveTableRow(conn(), kOriginFile, rowId, {"7", "007", "山东"}, "0.00"), rowId);
  EXPECT_EQ(rows(kOriginFile), (Rows{{"2", "002", "河北"}, {"7", "007", "山东"}}));
  // Key 1 no longer exists after the edit, so deleting by it reports false.
  EXPECT_FALSE(deleteTableRow(conn(), kOriginFile, 1));
  // Deleting by row id removes the edited row, the one with key 7.
  EXPECT_TRUE(deleteTableRowAt(conn(), kOriginFile, rowId));
  EXPECT_TRUE(deleteTableRow(conn(), kOriginFile, 2));
  EXPECT_TRUE(rows(kOriginFile).empty());
}

}  // namespace
}  // namespace steelyard::content
