/*
 * Tests the audit trail kept for PLUs, using StationTest's temporary folder and fresh database.
 * Each kind of PLU change leaves rows that vanish when an outer transaction rolls back, and a
 * refused change leaves none. A row carries its PLU number and the record version that postPlu
 * returned. A PLU download job leaves one transfer row per run, with an RVERTO that matches the
 * scale watermark only when the job completes; a receive into the database leaves a row that can
 * be found by PLU number.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <string>
#include <vector>

#include "content_test_support.h"
#include "core/content/plu_audit.h"
#include "core/content/plu_jobs.h"
#include "core/content/plu_post.h"
#include "core/content/plu_receive.h"
#include "core/content/plu_table.h"
#include "core/content/station_config.h"
#include "core/store/audit_trail.h"
#include "core/store/scale_watermark.h"
#include "core/store/transaction_guard.h"
#include "jobs/job_test_support.h"

namespace steelyard::content {
namespace {

// Builds on StationTest, so each test starts with an empty database in its own temporary folder.
class PluAuditTest : public testing::StationTest {
 protected:
  // "subject action [rver]: detail" of the PLU rows, oldest first.
  std::vector<std::string> trail() {
    std::vector<std::string> out;
    // Only PLU-kind rows are listed, so transfer rows never show up in trail().
    for (const store::AuditRow& r : store::listAudit(conn(), {.kind = store::AuditKind::Plu}))
      out.push_back(r.subject + " " + r.action + ": " + r.detail);
    return out;
  }

  // The price is parsed and dereferenced without a check, so it must be valid number text.
  PluRecord plu(std::int64_t no, const char* name, const char* price) {
    PluRecord p;
    p.PLUNO = no;
    p.PLUNAME = name;
    p.SLPRC = *link::Amount::parse(price);
    return p;
  }
};

// `change` runs against the test's connection and config path; `rows` lists the rows it should
// append, in order.
struct PluCase {
  const char* name;
  std::function<void(store::Connection&, const std::filesystem::path& config)> change;
  std::vector<std::string> rows;  // after the set-up's "1 add" row
};

const std::vector<PluCase> kPluChanges = {
    {"edit",
     [](store::Connection& c, const std::filesystem::path& config) {
       PluRecord p = *findPlu(c, 1);
       p.SLPRC = *link::Amount::parse("9.99");
       p.barcodes = {"2000001"};
       postPlu(c, config, p, PluPost::Edit);
     },
     {"1 edit: SLPRC: 1.5000 -> 9.9900; BCD:  -> 2000001"}},
    {"scheduled",
     [](store::Connection& c, const std::filesystem::path& config) {
       PluRecord p = *findPlu(c, 1);
       p.PLUNAME = "Pear";
       postPlu(c, config, p, PluPost::Edit, PluOrigin::Scheduled);
     },
     {"1 scheduled: PLUNAME: Apple -> Pear"}},
    {"renumbered",
     [](store::Connection& c, const std::filesystem::path& config) {
       PluRecord p = *findPlu(c, 1);
       p.PLUNO = 2;
       // Renumbering through postPluEdit with the old number 1 is recorded as an add of PLU 2
       // followed by a delete of PLU 1.
       postPluEdit(c, config, p, 1);
     },
     {"2 add: SLPRC: 1.5000; PLUNAME: Apple", "1 delete: "}},
    {"deleted", [](store::Connection& c, auto&) { deletePlu(c, 1); }, {"1 delete: "}},
    {"all deleted", [](store::Connection& c, auto&) { deleteAllPlus(c); }, {"* delete all: 1 PLUs"}},
};

TEST_F(PluAuditTest, EveryPluChangeLeavesItsRowInItsOwnTransaction) {
  for (const PluCase& k : kPluChanges) {
    SCOPED_TRACE(k.name);
    // deleteAllPlus writes a row of its own, so `before` is measured only after the Apple insert.
    deleteAllPlus(conn());
    PluRecord apple = plu(1, "Apple", "1.5");
    postPlu(conn(), folder.configFile(), apple, PluPost::Insert);
    const size_t before = trail().size();
    EXPECT_EQ(trail().back(), "1 add: SLPRC: 1.5000; PLUNAME: Apple");

    {
      // If the change runs inside an outer transaction that is rolled back, its audit rows
      // disappear too. This shows the rows are written in the same transaction as the change.
      store::TransactionGuard outer(conn());
      k.change(conn(), folder.configFile());
      outer.rollback();
    }
    EXPECT_EQ(trail().size(), before);

    k.change(conn(), folder.configFile());
    const auto rows = trail();
    ASSERT_EQ(rows.size(), before + k.rows.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin() + before, rows.end()), k.rows);
  }
}

// The price is too large for its field, the second insert reuses a number already taken, and PLU 5
// does not exist; each is refused and none adds a row.
TEST_F(PluAuditTest, ARefusedChangeLeavesNoRow) {
  PluRecord p = plu(1, "Apple", "1.5");
  postPlu(conn(), folder.configFile(), p, PluPost::Insert);
  const size_t before = trail().size();
  p.SLPRC = *link::Amount::parse("100000000");  // beyond the price field
  EXPECT_ANY_THROW(postPlu(conn(), folder.configFile(), p, PluPost::Edit));
  EXPECT_ANY_THROW(postPlu(conn(), folder.configFile(), p, PluPost::Insert));  // number taken
  EXPECT_FALSE(deletePlu(conn(), 5));
  EXPECT_EQ(trail().size(), before);
}

// postPlu returns the record version it assigned, and the row's RVERTO column must hold that same
// value. The row also records program "cli" and a non-empty user.
TEST_F(PluAuditTest, AChangeRowCarriesThePluAndTheVersionItGaveIt) {
  PluRecord p = plu(4, "Lime", "2");
  const std::int64_t rver = postPlu(conn(), folder.configFile(), p, PluPost::Insert);
  const auto rows = store::listAudit(conn(), {.pluNo = 4});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pluNo, 4);
  EXPECT_EQ(rows[0].program, "cli");
  EXPECT_FALSE(rows[0].user.empty());
  SQLite::Statement q(conn().db(), "select RVERTO from SY_AUDIT where PLUNO = 4");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getInt64(), rver);
}

// A PLU download's row commits with the watermark it moves, on the job's
// thread; one that fails or is stopped midway moves neither and leaves only
// its end row. A receive is one row, found under each PLU it brought.
TEST_F(PluAuditTest, ADownloadsRowCarriesTheWatermarkItMovedAndOnlyThen) {
  // Six PLUs to download; the job is given the database as its Data.
  const auto config = std::make_shared<store::TXDBConfig>();
  setStationConfig(config);
  for (std::int64_t no = 1; no <= 6; ++no) {
    PluRecord p = plu(no, "Apple", "1.5");
    postPlu(conn(), folder.configFile(), p, PluPost::Insert);
  }
  jobs::testing::SimScales sim({"127.0.3.9"});
  struct Case {
    const char* name;
    const char* fault;
    bool stop;
    const char* action;
  };
  // The fault string configures how the simulator misbehaves. The completed case runs last, so no
  // watermark exists until it finishes.
  const Case cases[] = {{"fails midway", "close-after=3", false, "failed"},
                        {"stopped midway", "delay=20", true, "stopped"},
                        {"completed", "clear", false, "done"}};
  int jobsRun = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sim.scale(0).setFault(k.fault);
    TDownloadPLUUpdateThread job(sim.address(0), 1, jobs::JobValue(database), {});
    job.setTrail(database);
    if (k.stop) {
      // Stops the job at the first progress report strictly between 0 and 100 percent.
      job.OnProgress = [](jobs::TDownloadThread& sender, const std::string&, int, int percent) {
        if (percent > 0 && percent < 100) sender.terminate();
      };
    }
    auto settings = jobs::testing::fastSettings(1);
    settings.batchWriteRecord = false;
    jobs::testing::runToEnd(job, settings);
    ++jobsRun;

    // count(*) over () returns the total number of transfer rows next to the newest one, so both
    // checks come from one query.
    SQLite::Statement q(conn().db(),
                        "select ACTION, RVERTO, count(*) over () from SY_AUDIT where KIND = 'transfer' "
                        "order by ID desc limit 1");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), k.action);
    EXPECT_EQ(q.getColumn(2).getInt(), jobsRun);  // one row per job
    const auto watermark = store::scaleWatermark(conn(), 1);
    // A watermark exists only after a completed run, and RVERTO is null exactly when there is
    // none.
    ASSERT_EQ(watermark.has_value(), std::string_view(k.action) == "done");
    ASSERT_EQ(watermark.has_value(), !q.getColumn(1).isNull());
    if (watermark) {
      EXPECT_EQ(q.getColumn(1).getInt64(), *watermark);
    }
  }
  EXPECT_TRUE(store::scaleWatermark(conn(), 1));

  // The receive writes the scale's PLUs back into the database.
  TUploadFilePLUToDatabaseThread receive(sim.address(0), 0, jobs::JobValue(database), 0);
  jobs::testing::runToEnd(receive, jobs::testing::fastSettings());
  ASSERT_TRUE(receive.succeeded()) << receive.errorMessage();
  const auto received = store::listAudit(conn(), {.kind = store::AuditKind::Plu, .pluNo = 4});
  // PLU 4 has two rows: the add from the setup and the receive.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].action, "receive");
  EXPECT_EQ(received[1].subject, sim.address(0));
  // Listed under PLU 4, the row carries the values the receive gave it.
  EXPECT_EQ(received[1].detail.rfind("RECORDS: 6; ", 0), 0u) << received[1].detail;
  EXPECT_EQ(store::listAudit(conn(), {.kind = store::AuditKind::Plu}).back().detail, "RECORDS: 6");
  // PLU 7 was never on the scale, so no row is listed under it.
  EXPECT_EQ(store::listAudit(conn(), {.pluNo = 7}).size(), 0u);
  // Clears the process-wide station config so that later tests do not read this one.
  setStationConfig(nullptr);
}

}  // namespace
}  // namespace steelyard::content
