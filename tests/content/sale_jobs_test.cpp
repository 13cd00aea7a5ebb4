// The sales collection jobs against simulated scales and a real database.
#include <gtest/gtest.h>

#include <algorithm>

#include "content/sale_test_support.h"
#include "core/content/sale_jobs.h"
#include "core/link/scale_files.h"
#include "jobs/job_test_support.h"
#include "store/db_test_support.h"

namespace steelyard::content {
namespace {

using namespace testing;
using jobs::testing::EventLog;
using jobs::testing::SimScales;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The fixed time of every sale in these tests. With machine 3 and a serial number it yields keys
// such as 3-20240304081240-2, used in the UID queries below.
const link::DateTime kAt{{2024, 3, 4}, {8, 12, 40}};

// Runs the collection jobs against simulated scales and reads the results back from the fixture's
// database. The scales are built once per suite, so a file put on a scale stays there for later
// tests until it is replaced or deleted.
class SaleJobs : public store::testing::DatabaseTest {
 protected:
  static void SetUpTestSuite() {
    // Scales 0 and 1 of this set serve the current-version tests, and each test that uses a scale
    // first puts or deletes the sales file it needs.
    sims_ = new SimScales(jobs::testing::loopbackAddresses("127.0.10", 1, 2));
    // A separate set created with version 20120101, used only by the test for scales that send no
    // feature code.
    oldSims_ = new SimScales(jobs::testing::loopbackAddresses("127.0.10", 11, 1), 20120101);
  }
  static void TearDownTestSuite() {
    delete sims_;
    delete oldSims_;
  }

  // Queries through a second, read-only connection to the same database file, so it sees only what
  // the job committed. It yields "<null>" both when there is no row and when the first column is
  // NULL.
  std::string text(const std::string& sql) {
    SQLite::Database db(database->path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<null>";
  }

  std::shared_ptr<store::Database> shared() {
    // Hands the job a shared_ptr whose deleter does nothing: the fixture keeps ownership, so the
    // job must not outlive the test.
    return std::shared_ptr<store::Database>(database.get(), [](store::Database*) {});
  }

  // Runs one job to its end and returns its event log.
  template <typename Job>
  std::unique_ptr<Job> run(const std::string& address, jobs::JobValue data, EventLog& log) {
    // data carries either the database or the re-upload request, depending on the job type.
    auto job = std::make_unique<Job>(address, 1, std::move(data), jobs::JobValue{});
    jobs::testing::runToEnd(*job, jobs::testing::fastSettings(1), &log);
    return job;
  }

  // The mixed file: sales, a return, a cancellation, an ignored type 3,
  // one damaged record and a sale without items.
  static Bytes mixedFile() {
    // Record 1 is a sale of two lines, the first of them weighed, with one payment. Record 2
    // returns one line, and record 3 is a cancellation with no payment.
    SaleRecord first = sale(1, kAt);
    first.items = {item(1, 1001, money(398), Amount::fromUnits(12350), money(492), true),
                   item(2, 3001, money(220), Amount::fromWhole(2), money(440))};
    first.payments = {payment(1, 1, money(932))};
    SaleRecord back = sale(2, kAt, kSaleTypeReturn);
    back.items = {item(1, 3001, money(220), Amount::fromWhole(1), money(220))};
    back.payments = {payment(1, 1, money(220))};
    SaleRecord cancelled = sale(3, kAt, kSaleTypeCancelled);
    cancelled.items = {item(1, 1001, money(100), Amount::fromWhole(1), money(100))};
    // Type 3 is neither a sale, a return nor a cancellation, so the job reads past it without
    // storing it or counting it as skipped.
    SaleRecord other = sale(4, kAt, 3);
    other.items = {item(1, 1001, money(100), Amount::fromWhole(1), money(100))};
    const SaleRecord empty = sale(6, kAt);
    link::MemoryStream image;
    for (const SaleRecord* s : {&first, &back, &cancelled, &other})
      link::WriteRecordImage(image, s->serialNo, body(*s));
    // Record 5 is record 1's body cut short by three bytes, so decoding it throws and the job must
    // skip it by its number.
    const Bytes damaged = body(first);
    link::WriteRecordImage(image, 5, std::span(damaged).first(damaged.size() - 3));
    // Record 6 has neither items nor payments, yet it still gets a head row.
    link::WriteRecordImage(image, 6, body(empty));
    return image.release();
  }

  static SimScales* sims_;
  static SimScales* oldSims_;
};
SimScales* SaleJobs::sims_ = nullptr;
SimScales* SaleJobs::oldSims_ = nullptr;

TEST_F(SaleJobs, CollectingStoresEachGoodTransactionOnceAndSkipsADamagedOneByNumber) {
  sim::Scale& scale = sims_->scale(0);
  scale.putFileImage(link::kFileSales, mixedFile());
  // The second pass collects the same file again. Identical counts afterwards show that a
  // re-collected transaction replaces its earlier copy instead of adding rows.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    EventLog log;
    auto job = run<TUploadSaleDataThread>(sims_->address(0), shared(), log);
    EXPECT_TRUE(job->succeeded());
    // Stored are 1, 2, 3 and 6, and only 5 is skipped, while the type 3 record counts in neither.
    EXPECT_EQ(job->storedCount(), 4);
    EXPECT_EQ(job->skippedCount(), 1);
    const auto failed = log.only("failed:");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find("交易记录 (5) 已跳过"), std::string::npos) << failed[0];
    EXPECT_EQ(log.only("done").size(), 1u);
    EXPECT_EQ(text("select group_concat(SNO) from (select SNO from POS_HEAD order by SNO)"), "1,2,3,6");
    // Two lines come from the sale, one from the return and one from the cancellation. Payments
    // come only from the sale and the return.
    EXPECT_EQ(scalar("select count(*) from POS_DETAIL"), 4);
    EXPECT_EQ(scalar("select count(*) from POS_PAY"), 2);
    EXPECT_EQ(scalar("select count(*) from POS_DETAIL where UID like '%-5'"), 0);
    // The returned line is stored with its quantity negated, so 1 becomes -1.
    EXPECT_EQ(text("select QTY from POS_DETAIL where UID = '3-20240304081240-2'"), "-1");
  }

  // The scale changes transaction 1: one item left, a new payment.
  SaleRecord changed = sale(1, kAt);
  changed.items = {item(1, 4001, money(150), Amount::fromWhole(6), money(900))};
  changed.payments = {payment(1, 7, money(900))};
  // Overwrites record 1 on the scale in place, so the next collection meets a changed copy of a
  // serial that is already stored.
  scale.writeRecord(link::kFileSales, 1, body(changed));
  EventLog log;
  run<TUploadSaleDataThread>(sims_->address(0), shared(), log);
  // Only the new line and the new payment remain for transaction 1, and no extra head appears.
  EXPECT_EQ(text("select group_concat(PLUNO) from POS_DETAIL where UID = '3-20240304081240-1'"), "4001");
  EXPECT_EQ(text("select group_concat(PMID) from POS_PAY where UID = '3-20240304081240-1'"), "7");
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 4);
}

TEST_F(SaleJobs, ATransactionTheDatabaseRefusesIsSkippedByNumberAcrossBursts) {
  // More than one burst, so that refusals come back from the writer of an
  // earlier burst as well as from the last.
  std::vector<SaleRecord> sales;
  // Two full batches plus ten, so the run spans more than two batches.
  for (std::uint32_t n = 1; n <= TUploadSaleDataThread::kBatchSize * 2 + 10; ++n) {
    sales.push_back(sale(n, kAt));
    // Every hundredth sale carries PLU 4444, which the trigger below refuses.
    sales.back().items = {item(1, n % 100 == 0 ? 4444 : 1001, money(100), Amount::fromWhole(1), money(100))};
    sales.back().payments = {payment(1, 1, money(100))};
  }
  sims_->scale(0).putFileImage(link::kFileSales, salesImage(sales));
  conn().exec(
      "create trigger refuse_line before insert on POS_DETAIL when NEW.PLUNO = 4444 "
      "begin select raise(abort, 'refused'); end");
  // There is one refusal per multiple of 100 among the serials; with 210 sales, for example, this
  // would be 2.
  const int refused = static_cast<int>(sales.size() / 100);
  EventLog log;
  auto job = run<TUploadSaleDataThread>(sims_->address(0), shared(), log);
  EXPECT_TRUE(job->succeeded()) << job->errorMessage();
  EXPECT_EQ(job->skippedCount(), refused);
  EXPECT_EQ(job->storedCount(), static_cast<int>(sales.size()) - refused);
  const auto failed = log.only("failed:");
  ASSERT_EQ(failed.size(), static_cast<std::size_t>(refused));
  // The first refusal names serial 100, and the last names the highest multiple of 100.
  EXPECT_NE(failed.front().find("交易记录 (100) 已跳过"), std::string::npos) << failed.front();
  EXPECT_NE(failed.back().find("交易记录 (" + std::to_string(refused * 100) + ") 已跳过"), std::string::npos)
      << failed.back();
  EXPECT_EQ(scalar("select count(*) from POS_HEAD where SNO % 100 = 0"), 0) << "no head without its lines";
  // Each stored sale has exactly one payment, so the payment count equals the stored count.
  EXPECT_EQ(scalar("select count(*) from POS_PAY"), static_cast<long long>(sales.size()) - refused);
  // Removes the trigger so that it no longer refuses inserts on this database after the test.
  conn().exec("drop trigger refuse_line");
}

TEST_F(SaleJobs, OlderScalesSendNoFeatureCodeAndItIsStoredAsZero) {
  SaleRecord s = sale(1, kAt);
  s.items = {item(1, 1001, money(100), Amount::fromWhole(1), money(100))};
  // Encoded at version 20120101 to match the old scale, so the body carries no feature code even
  // though the item holds 7.
  oldSims_->scale(0).putFileImage(link::kFileSales, salesImage(std::span(&s, 1), 20120101));
  EventLog log;
  auto job = run<TUploadSaleDataThread>(oldSims_->address(0), shared(), log);
  EXPECT_TRUE(job->succeeded()) << job->errorMessage();
  // The missing code is stored as 0, while the other line fields, such as the name, still arrive.
  EXPECT_EQ(text("select TAGNO from POS_DETAIL"), "0");
  EXPECT_EQ(text("select PLUNAME from POS_DETAIL"), "PLU 1001");
}

TEST_F(SaleJobs, AnEmptySalesFileCompletesWithNothingStored) {
  // Scale 1 is shared with later tests, which put their own file on it first.
  sims_->scale(1).deleteFile(link::kFileSales);
  EventLog log;
  auto job = run<TUploadSaleDataThread>(sims_->address(1), shared(), log);
  EXPECT_TRUE(job->succeeded());
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 0);
}

TEST_F(SaleJobs, AJobWithoutADatabaseFailsWithoutTouchingTheScale) {
  EventLog log;
  // An empty JobValue takes the place of the database.
  auto job = run<TUploadSaleDataThread>(sims_->address(1), jobs::JobValue{}, log);
  EXPECT_FALSE(job->succeeded());
  EXPECT_EQ(job->errorMessage(), "没有指定保存交易数据的数据库");
}

TEST_F(SaleJobs, ReUploadAsksForTheSerialNumberOrTheTimeRangeThenCollects) {
  SaleRecord s = sale(31, kAt);
  sims_->scale(1).putFileImage(link::kFileSales, salesImage(std::span(&s, 1)));
  // Each mode comes with the request bytes it must leave in record 1 of the resend file. Mode 7 is
  // neither of the two named modes.
  const struct {
    int mode;
    Bytes request;
  } cases[] = {
      {ReUploadRequest::BySerialNo, {0x05, 0x00, 0x00, 0x00, 0x12, 0x07}},
      {ReUploadRequest::ByTimeRange,
       {0x05, 0x01, 0x20, 0x16, 0x12, 0x31, 0x22, 0x00, 0x00, 0x20, 0x17, 0x01, 0x01, 0x06, 0x30, 0x59}},
      {7, {0x05, 0x07}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Every case fills in both the serial number and the time range, so the mode alone decides
    // which of them reaches the request.
    auto request = std::make_shared<ReUploadRequest>();
    request->database = shared();
    request->customerNo = 5;
    request->mode = c.mode;
    request->serialNo = 1207;
    request->begin = {{2016, 12, 31}, {22, 0, 0}};
    request->end = {{2017, 1, 1}, {6, 30, 59}};
    EventLog log;
    auto job = run<TReUploadSaleDataThread>(sims_->address(1), request, log);
    EXPECT_TRUE(job->succeeded()) << job->errorMessage();
    // The scale's resend file shows exactly what the job asked for.
    EXPECT_EQ(sims_->scale(1).recordBody(link::kFileResendSales, 1), c.request);
    // After the request the job still collects the sales file, and serial 31 has exactly one head
    // after every case because re-collection replaces it.
    EXPECT_EQ(scalar("select count(*) from POS_HEAD where SNO = 31"), 1);
  }
}

TEST_F(SaleJobs, TheCycleCollectsUntilStoppedAndStopsDuringItsPause) {
  SaleRecord s = sale(41, kAt);
  sims_->scale(1).putFileImage(link::kFileSales, salesImage(std::span(&s, 1)));
  // Built by hand rather than through run(), because this job must be stopped from outside while
  // it runs.
  TUploadSaleDataCYCLEThread job(sims_->address(1), 2, shared(), {});
  EventLog log;
  // Static, so it lives on past the job and past the end of the test.
  static jobs::DirectDispatcher direct;
  log.attach(job);
  job.setDispatcher(&direct);
  job.setSettings(std::make_shared<const jobs::JobSettings>(jobs::testing::fastSettings(1)));
  job.start();
  // Polls for up to 500 × 10 ms, about 5 s, until the first collection reports done.
  for (int i = 0; i < 500 && log.only("done").empty(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(log.only("done").size(), 1u);
  // Timing starts at the first done, so the measured time covers only terminate and waitFor.
  const auto stopAt = std::chrono::steady_clock::now();
  job.terminate();
  job.waitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 5s) << "the 30 s pause ends at once on stop";
  // The sale collected in the first round stays stored after the stop.
  EXPECT_EQ(scalar("select count(*) from POS_HEAD where SNO = 41"), 1);
}

}  // namespace
}  // namespace steelyard::content
