/*
 * Runs the PLU download and receive jobs against simulated scales on loopback addresses, then
 * checks what lands in each scale's PLU file and in the station database. Rows are posted through
 * the fixture, and each post takes the next RVER. A download selects rows by the scale's groups
 * and sets that scale's watermark to the highest RVER it received, and only after success. Jobs
 * sharing a JobShare send one image built once per run. A receive replaces rows whole and rolls
 * back entirely when any row fails. Further tests cover values out of range, repeated rows and
 * REAL prices written by plain SQL.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "content_test_support.h"
#include "core/content/plu_codec.h"
#include "core/content/plu_jobs.h"
#include "core/content/plu_post.h"
#include "core/content/plu_receive.h"
#include "core/content/plu_table.h"
#include "core/content/station_config.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_share.h"
#include "core/link/codec.h"
#include "core/store/scale_watermark.h"
#include "jobs/job_test_support.h"

namespace steelyard::content {
namespace {

using jobs::testing::fastSettings;
using jobs::testing::runToEnd;
using jobs::testing::SimScales;

// Installs a station config for the jobs to read and maps scale 1 to group 5, so scale 1 takes
// both group-0 and group-5 PLUs. The destructor clears the config so no later test sees it.
class PluJobsTest : public testing::StationTest {
 protected:
  PluJobsTest() {
    setStationConfig(config);
    conn().exec("insert into XBAS_SCALE_GROUP(SCALENO, GRPNO) values(1, 5)");
  }
  ~PluJobsTest() override { setStationConfig(nullptr); }

  // Each call takes the next RVER: the first post in a test gets 50001, the next 50002, and
  // reposting an existing number gets a fresh one, as the watermark tests rely on. The barcodes
  // embed the PLU number so every row's list differs.
  PluRecord post(std::int64_t pluNo, std::int64_t group, std::string name) {
    PluRecord p;
    p.PLUNO = pluNo;
    p.GRPNO = group;
    p.PLUNAME = std::move(name);
    p.F1F2 = "02";
    p.SLPRC = *link::Amount::parse("12.34");
    p.CSPRC = *link::Amount::parse("1.2345");
    p.barcodes = {"20000" + std::to_string(pluNo), "9"};
    postPlu(conn(), folder.configFile(), p);
    return p;
  }

  template <class Job>
  std::unique_ptr<Job> run(const std::string& address, int scaleNo, jobs::JobValue param = {},
                           jobs::JobSettings settings = fastSettings(1)) {
    // The scale number decides which groups' rows the job selects. param is passed through as the
    // job's own argument and is empty for most downloads here.
    auto job = std::make_unique<Job>(address, scaleNo, jobs::JobValue(database), param);
    runToEnd(*job, settings);
    return job;
  }

  // The records of a scale's PLU file, decoded.
  static std::vector<PluRecord> pluFile(sim::Scale& scale) {
    const auto image = scale.fileImage(link::kFilePLU);
    link::ByteReader r(image);
    std::vector<PluRecord> out;
    while (!r.atEnd()) {
      const auto rec = link::ReadRecordImage(r);
      out.push_back(decodePlu(rec.recordNo, rec.body, 20160909));
    }
    return out;
  }

  std::shared_ptr<store::TXDBConfig> config = std::make_shared<store::TXDBConfig>();
};

TEST_F(PluJobsTest, AllPlusOfTheScaleGoOutInRecordAndBlockModeAndComeBackAsTheyWere) {
  const PluRecord everywhere = post(1, 0, "苹果");
  const PluRecord ofScale1 = post(2, 5, "Pear");
  post(3, 6, "Not for scale 1");
  SimScales sim({"127.0.3.1", "127.0.3.2"});
  // Both write modes must send the same two rows: group 0 goes to every scale, group 5 goes to
  // scale 1, and group 6 does not reach scale 1.
  for (bool block : {false, true}) {
    auto settings = fastSettings(1);
    settings.batchWriteRecord = block;
    auto job = run<TDownloadPLUAllThread>(sim.address(0), 1, {}, settings);
    ASSERT_TRUE(job->succeeded()) << job->errorMessage();
    const auto sent = pluFile(sim.scale(0));
    ASSERT_EQ(sent.size(), 2u) << block;
    for (const auto& [got, want] : {std::pair{sent[0], everywhere}, std::pair{sent[1], ofScale1}}) {
      EXPECT_EQ(got.PLUNAME, want.PLUNAME);
      EXPECT_EQ(got.SLPRC, want.SLPRC);
      EXPECT_EQ(got.CSPRC, want.CSPRC);
      EXPECT_EQ(got.barcodes, want.barcodes);
    }
  }

  // Receiving gives the same rows back (RVER 0: not changed here).
  conn().exec("delete from XBAS_PLU_MAIN where PLUNO = 3");
  // Built directly rather than through run, so the database can be seeded with a stale copy before
  // the job starts.
  auto receive =
      std::make_unique<TUploadFilePLUToDatabaseThread>(sim.address(0), 0, jobs::JobValue(database), 0);
  // Into this database: an old copy of PLU 2 is replaced whole, PLU 9 stays.
  PluRecord stale = ofScale1;
  stale.PLUNAME = "stale";
  stale.barcodes = {"old"};
  // The stale copy has a different name and barcode list, so after the receive PLU 2 must show the
  // scale's values for both, not "stale" or "old".
  replacePlu(conn(), stale);
  PluRecord untouched;
  untouched.PLUNO = 9;
  replacePlu(conn(), untouched);
  runToEnd(*receive, fastSettings());
  ASSERT_TRUE(receive->succeeded()) << receive->errorMessage();
  auto back = findPlu(conn(), 2);
  ASSERT_TRUE(back);
  PluRecord want = ofScale1;
  want.RVER = 0;
  EXPECT_EQ(*back, want);
  EXPECT_TRUE(findPlu(conn(), 9));
}

TEST_F(PluJobsTest, AReceiveThatFailsLeavesEveryPluAsItWas) {
  // Enough PLUs for several bursts of the writer, so that the refused one
  // comes after earlier bursts were stored: they roll back with it.
  constexpr int kPlus = 1500;
  // image collects all records. body is cleared before each encode so every record carries only
  // its own bytes.
  link::MemoryStream image, body;
  PluRecord p;
  p.F1F2 = "02";
  for (int n = 1; n <= kPlus; ++n) {
    p.PLUNO = n;
    p.PLUNAME = "scale " + std::to_string(n);
    p.barcodes = {"20000" + std::to_string(n)};
    body.clear();
    encodePlu(p, link::kStationProtocolVersion, PluWireFormats{}, body);
    link::WriteRecordImage(image, static_cast<std::uint32_t>(n), body.bytes());
  }
  SimScales sim({"127.0.3.4"});
  sim.scale(0).putFileImage(link::kFilePLU, image.bytes());
  // Fifteen local rows (1, 101, …, 1401) named "local" form the state a failed receive must leave
  // untouched.
  for (int n = 1; n <= kPlus; n += 100) post(n, 0, "local");
  // The row count and all names joined into one string, so any added, dropped or renamed row
  // changes the snapshot.
  const auto table = [&] {
    SQLite::Statement q(conn().db(), "select count(*), group_concat(PLUNAME) from XBAS_PLU_MAIN");
    q.executeStep();
    return std::to_string(q.getColumn(0).getInt()) + q.getColumn(1).getString();
  };
  const std::string kept = table();
  // Refused in the first burst (raised while the file is still being read)
  // and in the last (raised after the file has arrived).
  for (int refused : {50, 1490}) {
    // The trigger aborts the insert of one PLU number, which makes the receive fail at that row.
    conn().exec("create trigger refuse_plu before insert on XBAS_PLU_MAIN when NEW.PLUNO = " +
                std::to_string(refused) + " begin select raise(abort, 'refused'); end");
    auto job = run<TUploadFilePLUToDatabaseThread>(sim.address(0), 0);
    EXPECT_FALSE(job->succeeded()) << refused;
    EXPECT_NE(job->errorMessage().find("refused"), std::string::npos) << job->errorMessage();
    // Rows ahead of the refused one must not remain, and the fifteen local rows must still carry
    // their own names.
    EXPECT_EQ(table(), kept) << refused;
    // Dropped before the next case so it cannot refuse that case's number as well.
    conn().exec("drop trigger refuse_plu");
  }
}

TEST_F(PluJobsTest, IncrementalDownloadMovesOnlyTheWatermarkOfTheScaleThatSucceeded) {
  // Scale 2 takes group 5 like scale 1, but its job goes to a closed address and fails.
  conn().exec("insert into XBAS_SCALE_GROUP(SCALENO, GRPNO) values(2, 5)");
  post(1, 0, "a");
  post(2, 5, "b");
  SimScales sim({"127.0.3.3"});
  const std::string dead = jobs::testing::closedAddress();

  auto good = run<TDownloadPLUAllThread>(sim.address(0), 1);
  auto bad = run<TDownloadPLUAllThread>(dead, 2);
  ASSERT_TRUE(good->succeeded());
  ASSERT_FALSE(bad->succeeded());
  // PLUs 1 and 2 were posted at 50001 and 50002, so scale 1's watermark is the higher one. The
  // failed scale 2 gets no watermark at all.
  EXPECT_EQ(store::scaleWatermark(conn(), 1), 50002);
  EXPECT_EQ(store::scaleWatermark(conn(), 2), std::nullopt);

  post(2, 5, "b edited");  // RVER 50003
  // The file is emptied so that what follows shows only what the update sends.
  sim.scale(0).putFileImage(link::kFilePLU, {});
  // Only rows above scale 1's watermark of 50002 are sent, which here is the edit of PLU 2 at
  // 50003. PLU 1 is not sent again.
  auto update = run<TDownloadPLUUpdateThread>(sim.address(0), 1, 0);
  ASSERT_TRUE(update->succeeded());
  const auto sent = pluFile(sim.scale(0));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PLUNAME, "b edited");
  EXPECT_EQ(store::scaleWatermark(conn(), 1), 50003);

  // Nothing changed since: the scale keeps its file and the watermark stays.
  const auto before = sim.scale(0).fileImage(link::kFilePLU);
  run<TDownloadPLUUpdateThread>(sim.address(0), 1, 0);
  EXPECT_EQ(sim.scale(0).fileImage(link::kFilePLU), before);
  EXPECT_EQ(store::scaleWatermark(conn(), 1), 50003);
}

TEST_F(PluJobsTest, ScalesOfOneRunGetExactlyTheirRowsFromSharedImagesAndTheirOwnWatermarks) {
  // Scale 1 (fixture), 2 and 5 carry group 5, scale 3 group 6, scale 4 none;
  // scale 5 speaks an older protocol, so its image is its own.
  conn().exec("insert into XBAS_SCALE_GROUP(SCALENO, GRPNO) values(2, 5), (3, 6), (5, 5)");
  // Scales with group 5 take rows {1, 2}, scale 3 takes {1, 3}, and scale 4, with no group, takes
  // only {1}. Each watermark is the highest RVER among the rows that scale received: 50003 for
  // scale 3 and 50001 for scale 4.
  post(1, 0, "everywhere");
  post(2, 5, "five");
  post(3, 6, "six");
  SimScales sim(jobs::testing::loopbackAddresses("127.0.3", 21, 5));
  // Index 4 is scale 5, which now answers with the older protocol version.
  sim.scale(4).setIdentity({20120601, "old"});
  const std::vector<std::vector<std::int64_t>> rows = {{1, 2}, {1, 2}, {1, 3}, {1}, {1, 2}};
  const std::vector<std::int64_t> watermarks = {50002, 50002, 50003, 50001, 50002};
  for (bool block : {false, true}) {
    // Emptied before each mode, so records left from the first pass cannot satisfy the second.
    for (std::size_t i = 0; i < sim.size(); ++i) sim.scale(i).putFileImage(link::kFilePLU, {});
    auto settings = fastSettings(1);
    settings.batchWriteRecord = block;
    jobs::QueuedDispatcher dispatcher;
    jobs::JobRunner runner(dispatcher, settings);
    int failed = 0;
    // RunJobsOnScales starts a job per scale. Failures are counted here, and waitForAll lets the
    // count be read once all jobs have ended.
    runner.onJobEnded = [&](const jobs::JobOutcome& o) { failed += o.succeeded ? 0 : 1; };
    runner.RunJobsOnScales(jobs::jobClass<TDownloadPLUAllThread>(), sim.scaleList(), jobs::JobValue(database),
                           {});
    runner.waitForAll();
    ASSERT_EQ(failed, 0) << block;
    for (std::size_t i = 0; i < sim.size(); ++i) {
      // Scale 5 is decoded at its own older version and the others at the newest.
      const std::uint32_t version = i == 4 ? 20120601 : 20160909;
      const auto image = sim.scale(i).fileImage(link::kFilePLU);
      link::ByteReader r(image);
      std::vector<std::int64_t> got;
      while (!r.atEnd()) {
        const auto rec = link::ReadRecordImage(r);
        const PluRecord p = decodePlu(rec.recordNo, rec.body, version);
        // Each record must carry its own row's name, so an image shared between scales cannot hand
        // one scale another's rows.
        EXPECT_EQ(p.PLUNAME, findPlu(conn(), p.PLUNO)->PLUNAME);
        got.push_back(p.PLUNO);
      }
      EXPECT_EQ(got, rows[i]) << "scale " << i + 1 << (block ? " block" : " records");
      EXPECT_EQ(store::scaleWatermark(conn(), static_cast<int>(i) + 1), watermarks[i]) << i + 1;
    }
  }
}

TEST_F(PluJobsTest, AChosenDownloadNotesThePlusItSentAloneAndSharingItsImage) {
  // Alone, the job streams from the rows; in a run, the jobs send one image.
  for (std::int64_t n : {1, 2, 3}) post(n, 0, "p" + std::to_string(n));
  // Marks PLUs 1 and 3; PLU 2 exists but is not chosen.
  selectPlusForDownload(conn(), {1, 3});
  SimScales sim(jobs::testing::loopbackAddresses("127.0.3", 31, 2));
  const std::vector<std::int64_t> chosen = {1, 3};
  auto alone = run<TDownloadPLUSelectedThread>(sim.address(0), 1);
  ASSERT_TRUE(alone->succeeded()) << alone->errorMessage();
  // The note lists the PLU numbers sent and counts the records.
  EXPECT_EQ(alone->transferNote().plus, chosen);
  EXPECT_EQ(alone->transferNote().records, 2);

  // One share is used by both jobs. Even when the second job sends the image the first one built,
  // its note must still list the chosen PLUs and count two records.
  const auto share = std::make_shared<jobs::JobShare>();
  for (std::size_t i = 0; i < sim.size(); ++i) {
    sim.scale(i).putFileImage(link::kFilePLU, {});
    TDownloadPLUSelectedThread job(sim.address(i), 1, jobs::JobValue(database), {});
    job.setJobShare(share);
    runToEnd(job, fastSettings(1));
    ASSERT_TRUE(job.succeeded()) << job.errorMessage();
    EXPECT_EQ(job.transferNote().plus, chosen) << i;
    EXPECT_EQ(job.transferNote().records, 2) << i;
    EXPECT_EQ(sim.scale(i).recordCount(link::kFilePLU), 2u) << i;
  }
}

TEST_F(PluJobsTest, MergeJobsOfARunSendOneImageAndEachScaleTakesTheRecordsItAsksFor) {
  conn().exec("insert into XBAS_SCALE_GROUP(SCALENO, GRPNO) values(2, 5)");  // as scale 1: the same rows
  for (std::int64_t n : {1, 2, 3}) post(n, 0, "p" + std::to_string(n));
  SimScales sim(jobs::testing::loopbackAddresses("127.0.3", 41, 2));
  // With this fault, scale 2 keeps only the odd-numbered records offered to it, ending with 1 and
  // 3, while scale 1 takes all three.
  sim.scale(1).setFault("merge=odd");
  const auto share = std::make_shared<jobs::JobShare>();
  const std::vector<std::vector<std::int64_t>> taken = {{1, 2, 3}, {1, 3}};
  for (std::size_t i = 0; i < sim.size(); ++i) {
    TDownloadPLUMergeThread job(sim.address(i), static_cast<int>(i) + 1, jobs::JobValue(database), {});
    job.setJobShare(share);
    runToEnd(job, fastSettings(1));
    ASSERT_TRUE(job.succeeded()) << job.errorMessage();
    std::vector<std::int64_t> got;
    for (const PluRecord& p : pluFile(sim.scale(i))) {
      got.push_back(p.PLUNO);
      EXPECT_EQ(p.PLUNAME, "p" + std::to_string(p.PLUNO));  // the run's image, not the later row
    }
    EXPECT_EQ(got, taken[i]) << i;
    // Both watermarks end at 50003, the RVER of PLU 3, the last one posted.
    EXPECT_EQ(store::scaleWatermark(conn(), static_cast<int>(i) + 1), 50003) << i;
    // Renaming PLU 1 after the first job shows that the second job still sends the run's image,
    // which is why both files hold "p1".
    conn().exec("update XBAS_PLU_MAIN set PLUNAME = 'changed during the run' where PLUNO = 1");
  }
}

TEST_F(PluJobsTest, AValueThatDoesNotFitStopsTheJobNamingRowAndValue) {
  post(1, 0, "ok");
  post(4, 0, "too big a group");
  // A plain update puts a group beyond eight digits into the row. The next line makes that group
  // one of scale 1's, so the job selects PLU 4.
  conn().exec("update XBAS_PLU_MAIN set GRPNO = 123456789 where PLUNO = 4");
  conn().exec("insert into XBAS_SCALE_GROUP(SCALENO, GRPNO) values(1, 123456789)");
  SimScales sim({"127.0.3.4"});
  for (bool block : {false, true}) {
    auto settings = fastSettings(0);  // no limit: the row error must not be retried
    settings.batchWriteRecord = block;
    auto job = run<TDownloadPLUAllThread>(sim.address(0), 1, {}, settings);
    EXPECT_FALSE(job->succeeded());
    EXPECT_EQ(job->errorMessage(),
              Exception::formatCatalog(mainconsts::Id::err_value_in_row, "主组号: 123456789 超出 0..99999999",
                                       "XBAS_PLU_MAIN", "PLUNO", 4));
    // The row error is not retried, even though the settings allow unlimited retries.
    EXPECT_EQ(job->retryCount(), 0);
    // PLU 1 was valid but is not written either: the bad row stops the job before any record
    // reaches the scale.
    EXPECT_EQ(sim.scale(0).recordCount(link::kFilePLU), 0u);  // the scale kept its file
  }
}

TEST_F(PluJobsTest, RealPricesGoOutAsTheirDecimalTextRoundsThemAtFourDecimals) {
  // Stored as REAL by a plain update (as an import or another tool may),
  // read back as the column's 15-digit text rounds half away from zero.
  struct Case {
    const char* real;
    std::int64_t units;
  };
  const Case cases[] = {
      {"12.345", 123450}, {"1.00005", 10001}, {"12.34565", 123457},    {"-12.34565", -123457},
      {"0.0001", 1},      {"-0.0001", -1},    {"9999.9999", 99999999}, {"-9999.9999", -99999999},
      {"0.5", 5000}};
  std::int64_t pluNo = 0;
  for (const Case& c : cases) {
    post(++pluNo, 0, c.real);
    // A bare numeric literal, so SQLite stores the column as REAL instead of the amount posted
    // before.
    conn().exec(fmt::format("update XBAS_PLU_MAIN set CSPRC = {} where PLUNO = {}", c.real, pluNo));
  }
  // Guards the premise: if any value were stored as text or integer, the rounding cases below
  // would test nothing.
  ASSERT_EQ(
      conn().db().execAndGet("select count(*) from XBAS_PLU_MAIN where typeof(CSPRC) = 'real'").getInt64(),
      static_cast<std::int64_t>(std::size(cases)));

  SQLite::Statement q(conn().db(), "select CSPRC from XBAS_PLU_MAIN order by PLUNO");
  for (const Case& c : cases) {
    ASSERT_TRUE(q.executeStep());
    // The REAL is read through its 15-digit text and rounded to four places half away from zero.
    // 12.34565 becomes 123457 units, 1.00005 becomes 10001, and 0.5 becomes 5000.
    EXPECT_EQ(amountOfColumn(q.getColumn(0)).units(), c.units) << c.real;
  }
  // Ends this statement's read of the table before the job reads it.
  q.reset();
  SimScales sim({"127.0.3.5"});
  auto job = run<TDownloadPLUAllThread>(sim.address(0), 1);
  ASSERT_TRUE(job->succeeded()) << job->errorMessage();
  const auto sent = pluFile(sim.scale(0));
  ASSERT_EQ(sent.size(), std::size(cases));
  // The job must send the same units that the direct read gave.
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(sent[i].CSPRC.units(), cases[i].units) << cases[i].real;
}

TEST_F(PluJobsTest, ARealTheDecimalTextCannotCarryIsRefusedAsItsText) {
  // Below 1e-4 and above 1e15 SQLite's text has an exponent: no amount.
  for (const char* real : {"0.00005", "-0.00005", "1e-9", "1e15"}) {
    SQLite::Statement q(conn().db(), fmt::format("select cast({} as real)", real));
    ASSERT_TRUE(q.executeStep());
    // Each must throw rather than produce an amount.
    EXPECT_ANY_THROW(amountOfColumn(q.getColumn(0))) << real;
  }
}

TEST_F(PluJobsTest, APluTheQueryGivesTwiceCarriesItsBarcodesBothTimes) {
  // Group 0 assigned to scales in XBAS_SCALE_GROUP joins a group-0 PLU once
  // per such row.
  conn().exec("insert into XBAS_SCALE_GROUP(SCALENO, GRPNO) values(1, 0), (2, 0)");
  const PluRecord twice = post(1, 0, "twice");
  const PluRecord after = post(2, 5, "after");
  SimScales sim({"127.0.3.6"});
  auto job = run<TDownloadPLUAllThread>(sim.address(0), 1);
  ASSERT_TRUE(job->succeeded()) << job->errorMessage();
  // Three records go out: PLU 1 twice, once for each group-0 row, and PLU 2 once.
  EXPECT_EQ(job->transferNote().records, 3);
  const auto sent = pluFile(sim.scale(0));
  ASSERT_EQ(sent.size(), 2u);  // the scale keeps one record per number
  // Whichever copy of PLU 1 the scale keeps must carry the full barcode list, so each copy is sent
  // with it.
  EXPECT_EQ(sent[0].barcodes, twice.barcodes);
  EXPECT_EQ(sent[1].barcodes, after.barcodes);
}

}  // namespace
}  // namespace steelyard::content
