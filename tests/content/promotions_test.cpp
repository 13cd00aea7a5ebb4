/*
 * Tests promotions. encodePromotion and decodePromotion turn a PromotionRecord, a PLU number and
 * its entries, into the scale's record body and back. The parse helpers and promotionIsValid check
 * dates, times and rule values. postPromotion writes, refuses or deletes XBAS_PLU_MMX rows. The
 * download job checks every row before deleting the scale's promotion file and then writes one
 * record per PLU. The receive job replaces the rows of each PLU the scale holds, and three switch
 * jobs write parameter records.
 */
#include <gtest/gtest.h>

#include "content_test_support.h"
#include "core/content/promotion_jobs.h"
#include "core/content/promotions.h"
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

link::Amount amount(const char* text) { return *link::Amount::parse(text); }

// Builds through the parse helpers, so bad text throws here. Begin and end default to the whole
// day.
PromotionEntry entry(std::int64_t subtype, const char* rate, const char* price, const char* from,
                     const char* to, const char* begin = "00:00:00", const char* end = "23:59:59") {
  return {subtype,
          amount(rate),
          amount(price),
          parsePromotionDate(from),
          parsePromotionDate(to),
          parsePromotionTime(begin),
          parsePromotionTime(end)};
}

// Encodes into a MemoryStream and takes its bytes.
testing::Bytes encoded(const PromotionRecord& r) {
  link::MemoryStream s;
  encodePromotion(r, s);
  return s.release();
}

// Each body must match its hex text exactly and be one byte plus kPromotionEntrySize per entry
// long. Decoding a body gives back the record, except that DISCRAT is cut to two decimals.
TEST(PromotionRecordTest, BodiesAreByteExactAndDecodeBack) {
  const struct {
    const char* what;
    std::vector<PromotionEntry> entries;
    const char* body;
  } cases[] = {
      {"a discount of 15 %",
       {entry(0, "15", "0", "2026-12-13", "2026-12-31", "08:00:00", "20:30:05")},
       "01  00 02 15 00 02 00 00 00 00 20 26 12 13 20 26 12 31 08 00 00 20 30 05"},
      {"a price of 9.90, its rate cut to two decimals",
       {entry(1, "0.125", "9.90", "2027-1-2", "2027-01-02", "0:00", "23:59:59")},
       "01  01 02 00 12 02 00 00 09 90 20 27 01 02 20 27 01 02 00 00 00 23 59 59"},
      {"a negative price sets the sign bit",
       {entry(1, "0", "-1.5", "2026-12-13", "2026-12-13")},
       "01  01 02 00 00 82 00 00 01 50 20 26 12 13 20 26 12 13 00 00 00 23 59 59"},
      {"two promotions in their order",
       {entry(0, "50", "0", "2026-01-01", "2026-01-31"),
        entry(1, "0", "123456.78", "2026-02-01", "2026-02-28")},
       "02  00 02 50 00 02 00 00 00 00 20 26 01 01 20 26 01 31 00 00 00 23 59 59"
       "    01 02 00 00 02 12 34 56 78 20 26 02 01 20 26 02 28 00 00 00 23 59 59"},
      {"none", {}, "00"},
  };
  for (const auto& c : cases) {
    const PromotionRecord record{5, c.entries};
    const auto body = encoded(record);
    EXPECT_EQ(body, hex(c.body)) << c.what;
    EXPECT_EQ(body.size(), 1 + kPromotionEntrySize * c.entries.size()) << c.what;
    if (c.entries.empty()) continue;
    // The rate went out with two decimals: 0.125 comes back as 0.12.
    PromotionRecord want = record;
    // Dividing the units by 100 and multiplying back zeroes their last two digits, the same cut
    // the encoder makes, turning 0.125 into 0.12.
    for (auto& e : want.entries) e.DISCRAT = link::Amount::fromUnits(e.DISCRAT.units() / 100 * 100);
    EXPECT_EQ(decodePromotion(5, body), want) << c.what;
  }
}

// An out-of-range rate or price throws a message carrying the field label, the value and the
// allowed range.
TEST(PromotionRecordTest, ValuesThatDoNotFitAreRefusedNamingTheField) {
  // A rate of 100 % has five digits at two decimals: cut to 00 00 it would
  // be a rate of 0 on the scale.
  EXPECT_EQ(messageOf([] {
              encoded({1, {entry(0, "100", "0", "2026-01-01", "2026-01-01")}});
            }),
            "折扣率%: 100.00 超出 -99.99..99.99");
  EXPECT_EQ(messageOf([] {
              encoded({1, {entry(1, "0", "1000000", "2026-01-01", "2026-01-01")}});
            }),
            "促销单价: 1000000.00 超出 -999999.99..999999.99");
  // 256 entries in one record is refused with err_value_out_of_range, naming the count.
  PromotionRecord many{1, std::vector<PromotionEntry>(256, entry(0, "10", "0", "2026-01-01", "2026-01-01"))};
  EXPECT_EQ(messageOf([&] { encoded(many); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "256", "XBAS_PLU_MMX count"));
  // A count that promises more than the body holds.
  EXPECT_EQ(messageOf([] { decodePromotion(1, hex("02 00 02 15 00")); }),
            std::string(mainconsts::text(Id::sys_stream_read_error)));
}

// Dates need a four-digit year, dashes and a real day; the encoding cases also accept unpadded
// month and day. Times accept H:MM with seconds taken as 0, and refuse hour 24, minute 60, a
// missing minute, four parts, letters and a trailing space.
TEST(PromotionRecordTest, DateAndTimeTextsParseOrNameTheText) {
  EXPECT_EQ(parsePromotionDate("2026-02-28"), (link::Date{2026, 2, 28}));
  EXPECT_EQ(parsePromotionTime("7:05"), (link::TimeOfDay{7, 5, 0}));
  for (const char* bad : {"2026-02-30", "2026/02/01", "20260201", "", "2026-02-01-", "2026-2", "x026-01-01"})
    EXPECT_EQ(messageOf([&] { parsePromotionDate(bad); }),
              Exception::formatCatalog(Id::sys_convert_date_error, std::string(bad)))
        << bad;
  for (const char* bad : {"24:00:00", "12", "12:60", "1:2:3:4", "ab:00:00", "12:00:00 "})
    EXPECT_EQ(messageOf([&] { parsePromotionTime(bad); }),
              Exception::formatCatalog(Id::sys_convert_time_error, std::string(bad)))
        << bad;
}

// Subtype 0 passes with a rate from 1 to 99.99 (0.99, 100, -5 and 0 fail). Subtype 1 passes with a
// price of at least 1, so 9.9 passes while 0.5 and -2 fail. Subtype 2 fails.
TEST(PromotionRuleTest, ADiscountIsOneTo99PercentAndAPriceAtLeastOneAsWholeNumbers) {
  const struct {
    std::int64_t subtype;
    const char* rate;
    const char* price;
    bool valid;
  } cases[] = {
      {0, "15", "0", true},    {0, "1", "0", true},   {0, "99.99", "0", true}, {0, "100", "0", false},
      {0, "0.99", "0", false}, {0, "-5", "0", false}, {0, "0", "50", false},   {1, "0", "1", true},
      {1, "50", "0.5", false}, {1, "0", "9.9", true}, {1, "0", "-2", false},   {2, "50", "50", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(promotionIsValid(c.subtype, amount(c.rate), amount(c.price)), c.valid)
        << c.subtype << ' ' << c.rate << ' ' << c.price;
}

class PromotionTableTest : public testing::StationTest {};

TEST_F(PromotionTableTest, PostWritesValidRowsRefusesOthersAndDeletesRowsWithoutPlu) {
  // Inserted directly, so PLU 5 exists for the promotion checks.
  conn().exec("insert into XBAS_PLU_MAIN(PLUNO, PLUNAME) values(5, 'p')");
  // A new row takes the given begin date and ends at 23:59:59, with a DISCRAT of 0 that fails the
  // rule check.
  PromotionRow row = newPromotionRow(5, {2026, 12, 13});
  EXPECT_EQ(row.BeginDate, "2026-12-13");
  EXPECT_EQ(row.EndTime, "23:59:59");
  // The new row's discount of 0 does not pass.
  EXPECT_EQ(messageOf([&] { postPromotion(conn(), row); }),
            std::string(mainconsts::text(Id::err_message_plummx_error)));
  EXPECT_TRUE(listPromotions(conn()).empty());

  row.DISCRAT = amount("12.5");
  // A PLU the station does not hold has nothing to promote.
  PromotionRow stray = row;
  stray.PLUNO = 777;
  EXPECT_EQ(messageOf([&] { postPromotion(conn(), stray); }), Exception::formatCatalog(Id::err_plu_not_found, 777LL));
  // Dates and times typed short are stored in their one form.
  row.BeginDate = "2026-1-1";
  row.BeginTime = "9:5";
  // The row is updated in place: its dates and times are rewritten in stored form and rowId is
  // filled.
  EXPECT_EQ(postPromotion(conn(), row), PromotionPost::Written);
  ASSERT_NE(row.rowId, 0);
  EXPECT_EQ(row.BeginDate, "2026-01-01");
  EXPECT_EQ(row.BeginTime, "09:05:00");
  EXPECT_EQ(listPromotions(conn()), std::vector{row});

  // An edit that breaks a rule leaves the stored row as it was.
  PromotionRow edit = row;
  edit.EndDate = "2026-13-01";
  EXPECT_EQ(messageOf([&] { postPromotion(conn(), edit); }),
            Exception::formatCatalog(Id::sys_convert_date_error, "2026-13-01"));
  edit = row;
  edit.SUBTYPE = 1;  // a price of 0
  EXPECT_EQ(messageOf([&] { postPromotion(conn(), edit); }),
            std::string(mainconsts::text(Id::err_message_plummx_error)));
  // After both refused edits the stored row is unchanged.
  EXPECT_EQ(listPromotions(conn()), std::vector{row});

  edit.MMXPRC = amount("3.99");
  // The edit keeps rowId, so it updates the same row rather than adding one.
  postPromotion(conn(), edit);
  EXPECT_EQ(listPromotions(conn(), 5), std::vector{edit});

  // Without a PLU number the row goes.
  edit.PLUNO = 0;
  // PLUNO 0 deletes the row found by its rowId.
  EXPECT_EQ(postPromotion(conn(), edit), PromotionPost::Deleted);
  EXPECT_TRUE(listPromotions(conn()).empty());
}

class PromotionJobsTest : public testing::StationTest {
 protected:
  // Inserts straight into XBAS_PLU_MMX without any check, so the download tests can store rows the
  // encoder refuses. Begin and end dates are equal, times are fixed at 08:00 to 20:00, and kind
  // goes into MMXTYP.
  void add(std::int64_t pluNo, std::int64_t subtype, const char* rate, const char* price, const char* from,
           std::int64_t kind = 0) {
    auto& ins = conn().statement(
        "insert into XBAS_PLU_MMX(PLUNO, MMXTYP, SUBTYPE, DISCRAT, MMXPRC, BDAT, EDAT, BTIME, ETIME) "
        "values (?, ?, ?, ?, ?, ?, ?, '08:00:00', '20:00:00')");
    ins.bind(1, pluNo);
    ins.bind(2, kind);
    ins.bind(3, subtype);
    ins.bind(4, rate);
    ins.bind(5, price);
    ins.bind(6, from);
    ins.bind(7, from);
    ins.exec();
    // The connection hands back a shared statement, so it is reset after each insert for the next
    // call to rebind.
    ins.reset();
  }
  template <class Job>
  std::unique_ptr<Job> run(const std::string& address, jobs::JobValue data,
                           jobs::testing::EventLog* log = nullptr) {
    // Builds the job for one scale address with the given data, then runs it to the end.
    auto job = std::make_unique<Job>(address, 1, std::move(data), jobs::JobValue());
    runToEnd(*job, fastSettings(2), log);
    return job;
  }
  // Reads record images until the file image is exhausted, decoding each with its record number as
  // the PLU number.
  static std::vector<PromotionRecord> promotionFile(sim::Scale& scale) {
    const auto image = scale.fileImage(link::kFilePromotion);
    link::ByteReader r(image);
    std::vector<PromotionRecord> out;
    while (!r.atEnd()) {
      const auto rec = link::ReadRecordImage(r);
      out.push_back(decodePromotion(rec.recordNo, rec.body));
    }
    return out;
  }
};

// MMXTYP 1 rows are not sent. PLU 5's three rows form one record in insertion order and PLU 9
// forms the second, while the stale record 7 is gone. One delete-file command is served and no
// write-file-block command.
TEST_F(PromotionJobsTest, DownloadDeletesTheFileFirstAndSendsOneRecordPerPluInRowOrder) {
  add(5, 0, "10", "0", "2026-01-01");
  add(9, 1, "0", "2.5", "2026-01-02");
  add(5, 1, "0", "7", "2026-01-03");
  add(5, 0, "20", "0", "2026-01-04");
  add(6, 0, "30", "0", "2026-01-05", 1);  // not a PLU promotion: stays home
  SimScales sim({"127.0.3.21"});
  // A record the scale held before must not survive the download.
  link::MemoryStream stale;
  link::WriteRecordImage(stale, 7, hex("00"));
  sim.scale(0).putFileImage(link::kFilePromotion, std::span(stale.data(), stale.size()));

  jobs::testing::EventLog log;
  auto job = run<TDownloadPLUMMXThread>(sim.address(0), database, &log);
  ASSERT_TRUE(job->succeeded()) << job->errorMessage();
  EXPECT_EQ(sim.scale(0).servedCommands(link::CMD_DELETE_FILE), 1u);
  EXPECT_EQ(sim.scale(0).servedCommands(link::CMD_WRITE_FILE_BLOCK), 0u);
  // Two records: progress halfway after the first.
  EXPECT_EQ(log.only("progress:"), (std::vector<std::string>{"progress:50", "progress:100"}));

  const auto file = promotionFile(sim.scale(0));
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file[0].PLUNO, 5);
  ASSERT_EQ(file[0].entries.size(), 3u);
  EXPECT_EQ(file[0].entries[0].DISCRAT, amount("10"));
  EXPECT_EQ(file[0].entries[1].MMXPRC, amount("7"));
  EXPECT_EQ(file[0].entries[2].DISCRAT, amount("20"));
  EXPECT_EQ(file[0].entries[2].BeginDate, (link::Date{2026, 1, 4}));
  EXPECT_EQ(file[0].entries[2].EndTime, (link::TimeOfDay{20, 0, 0}));
  EXPECT_EQ(file[1].PLUNO, 9);
  ASSERT_EQ(file[1].entries.size(), 1u);
  EXPECT_EQ(file[1].entries[0].MMXPRC, amount("2.5"));

  // With no promotions left the scale's file is emptied.
  conn().exec("delete from XBAS_PLU_MMX");
  job = run<TDownloadPLUMMXThread>(sim.address(0), database);
  ASSERT_TRUE(job->succeeded()) << job->errorMessage();
  EXPECT_EQ(sim.scale(0).recordCount(link::kFilePromotion), 0u);
  EXPECT_EQ(sim.scale(0).servedCommands(link::CMD_DELETE_FILE), 2u);
}

// A row that cannot be encoded fails the job with err_value_in_row, carrying the field error, the
// table, the PLUNO column and the PLU number, and the job is not retried. The delete-file count
// stays at 1 from the first good download, and the file image is unchanged.
TEST_F(PromotionJobsTest, ARowThatCannotBeSentStopsTheDownloadNamingItsPluAndTheScaleKeepsItsPromotions) {
  SimScales sim({"127.0.3.22"});
  add(5, 0, "10", "0", "2026-01-01");
  ASSERT_TRUE(run<TDownloadPLUMMXThread>(sim.address(0), database)->succeeded());
  const auto before = sim.scale(0).fileImage(link::kFilePromotion);
  const struct {
    const char* what;
    std::int64_t pluNo;
    const char* rate;
    const char* price;
    const char* date;
    std::string error;
  } cases[] = {
      {"a date that does not exist", 8, "10", "0", "2026-02-30",
       Exception::formatCatalog(Id::sys_convert_date_error, "2026-02-30")},
      {"a price beyond its digits", 9, "0", "1000000", "2026-01-01",
       "促销单价: 1000000.00 超出 -999999.99..999999.99"},
  };
  for (const auto& c : cases) {
    add(c.pluNo, 0, c.rate, c.price, c.date);
    auto job = run<TDownloadPLUMMXThread>(sim.address(0), database);
    EXPECT_FALSE(job->succeeded()) << c.what;
    EXPECT_EQ(job->errorMessage(),
              Exception::formatCatalog(Id::err_value_in_row, c.error, "XBAS_PLU_MMX", "PLUNO", c.pluNo))
        << c.what;
    EXPECT_EQ(job->retryCount(), 0) << c.what;
    // Refused before the scale's file was touched.
    EXPECT_EQ(sim.scale(0).servedCommands(link::CMD_DELETE_FILE), 1u) << c.what;
    EXPECT_EQ(sim.scale(0).fileImage(link::kFilePromotion), before) << c.what;
    // Removes the bad row so that the next case fails only on its own row.
    conn().exec("delete from XBAS_PLU_MMX where PLUNO = " + std::to_string(c.pluNo));
  }
}

// Receive replaces every row of each PLU on the scale, including the MMXTYP 1 row, and leaves PLU
// 8 alone. Received rows get new rowIds, so those are copied before comparing.
TEST_F(PromotionJobsTest, ReceiveReplacesEveryRowOfTheReceivedPlusAndKeepsTheOthers) {
  add(5, 0, "10", "0", "2026-01-01");
  add(5, 1, "0", "3", "2026-01-02");
  SimScales sim({"127.0.3.23"});
  ASSERT_TRUE(run<TDownloadPLUMMXThread>(sim.address(0), database)->succeeded());
  const auto sent = listPromotions(conn());

  conn().exec("delete from XBAS_PLU_MMX");
  add(5, 0, "99", "0", "2025-01-01", 1);  // another kind of the same PLU: replaced too
  add(8, 0, "40", "0", "2025-01-01");     // not on the scale: stays
  const auto kept = listPromotions(conn(), 8);
  auto receive = run<TUploadFilePLUMMXToDatabaseThread>(sim.address(0), database);
  ASSERT_TRUE(receive->succeeded()) << receive->errorMessage();
  auto back = listPromotions(conn(), 5);
  ASSERT_EQ(back.size(), sent.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    back[i].rowId = sent[i].rowId;
    EXPECT_EQ(back[i], sent[i]) << i;
  }
  EXPECT_EQ(listPromotions(conn(), 8), kept);

  // Receiving twice leaves the same rows.
  ASSERT_TRUE(run<TUploadFilePLUMMXToDatabaseThread>(sim.address(0), database)->succeeded());
  EXPECT_EQ(listPromotions(conn(), 5).size(), sent.size());
}

// Each switch writes its record (43, 44 or 45) in the parameter file. Data 1 writes one body,
// while 0 and -3 both write the other.
TEST_F(PromotionJobsTest, SwitchesWriteTheirParameterRecordOnOrOff) {
  SimScales sim({"127.0.3.24"}, 20130101);  // the request carries 20160909 all the same
  const struct {
    jobs::JobClass job;
    std::uint32_t record;
  } switches[] = {{jobs::jobClass<TEnablePLUMMXFuncThread>(), 43},
                  {jobs::jobClass<TEnableDISCAMTFuncThread>(), 44},
                  {jobs::jobClass<TEnableDISCRATFuncThread>(), 45}};
  for (const auto& s : switches) {
    for (const auto& [data, body] :
         {std::pair{jobs::JobValue(1), "00 01 01 00"}, std::pair{jobs::JobValue(0), "00 01 00 00"},
          std::pair{jobs::JobValue(-3), "00 01 00 00"}}) {
      // The job is created from its job class rather than its type.
      auto job = s.job.Create(sim.address(0), 1, data, {});
      runToEnd(*job, fastSettings());
      ASSERT_TRUE(job->succeeded()) << job->errorMessage();
      EXPECT_EQ(sim.scale(0).recordBody(link::kFileParameters, s.record), hex(body)) << s.record;
    }
  }
  EXPECT_EQ(TEnableDISCAMTFuncThread::JobCaption(), "允许/禁止折让功能");
  EXPECT_EQ(TEnableDISCRATFuncThread::JobCaption(), "允许/禁止折扣功能");
}

}  // namespace
}  // namespace steelyard::content
