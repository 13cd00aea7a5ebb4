// Connections, transactions and RecreateDatabase on a real database file.
#include <gtest/gtest.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <latch>
#include <thread>

#include "core/i18n/error.h"
#include "core/store/scale_table.h"
#include "core/store/scale_watermark.h"
#include "core/store/transaction_guard.h"
#include "db_test_support.h"

namespace steelyard::store {
namespace {

using testing::DatabaseTest;
using testing::messageOf;

void insertSelected(Connection& c, int pluNo) {
  auto& q = c.statement("insert into XBAS_PLU_SELECT(PLUNO) values(?)");
  q.bind(1, pluNo);
  q.exec();
}

// Every connection the factory opens must report write-ahead logging, the shared busy timeout and
// enforced foreign keys.
TEST_F(DatabaseTest, ConnectionsUseWalBusyTimeoutAndForeignKeys) {
  Connection c = database->openConnection();
  EXPECT_EQ(c.db().execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(c.db().execAndGet("PRAGMA busy_timeout").getInt(), Connection::kBusyTimeoutMs);
  EXPECT_EQ(c.db().execAndGet("PRAGMA foreign_keys").getInt(), 1);
}

TEST_F(DatabaseTest, WritersOnTheirOwnConnectionsKeepTheirRowsWhileAnotherRollsBack) {
  constexpr int kWriters = 4;
  constexpr int kRowsPerWriter = 60;
  // Counts the four writers and the failing job, so none of them writes until all have opened
  // their connections.
  std::latch start(kWriters + 1);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      try {
        Connection c = database->openConnection();
        start.arrive_and_wait();
        TransactionGuard tx(c);
        for (int i = 0; i < kRowsPerWriter; ++i) {
          // Writer w uses its own PLUNO range, for example 1000 to 1059 for writer 0, so the
          // per-range counts below show whose rows survived.
          insertSelected(c, (w + 1) * 1000 + i);
          // Short transactions: make every tenth row durable and go on.
          if (i % 10 == 9) tx.commitAndContinue();
        }
        // After the last commitAndContinue at i = 59, this commit has no rows left to add.
        tx.commit();
      } catch (...) {
        ++failures;
      }
    });
  }
  // The job that fails: its rows go, interleaved with the others' commits.
  threads.emplace_back([&] {
    try {
      Connection c = database->openConnection();
      start.arrive_and_wait();
      for (int round = 0; round < 5; ++round) {
        // Each round's guard goes out of scope uncommitted and rolls back its ten rows, which lie
        // between 90000 and 90409 across all rounds.
        TransactionGuard tx(c);
        for (int i = 0; i < 10; ++i) insertSelected(c, 90000 + round * 100 + i);
      }  // never committed
    } catch (...) {
      ++failures;
    }
  });
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures.load(), 0);
  // Four writers of 60 rows each make 240 rows, none of them from the failing job.
  EXPECT_EQ(scalar("select count(*) from XBAS_PLU_SELECT"), kWriters * kRowsPerWriter);
  EXPECT_EQ(scalar("select count(*) from XBAS_PLU_SELECT where PLUNO >= 90000"), 0);
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(
        scalar("select count(*) from XBAS_PLU_SELECT where PLUNO between " + std::to_string((w + 1) * 1000) +
               " and " + std::to_string((w + 1) * 1000 + kRowsPerWriter - 1)),
        kRowsPerWriter);
  }
}

// A guard opened inside another is nested and acts as a savepoint: leaving it uncommitted drops
// only its own rows.
TEST_F(DatabaseTest, GuardRollsBackUnlessCommittedAndNestsAsSavepoint) {
  Connection& c = conn();
  {
    TransactionGuard outer(c);
    insertSelected(c, 1);
    {
      TransactionGuard inner(c);
      EXPECT_TRUE(inner.nested());
      insertSelected(c, 2);
    }  // inner rolled back, outer goes on
    {
      TransactionGuard inner(c);
      insertSelected(c, 3);
      inner.commit();
    }
    outer.commitAndContinue();  // 1 and 3 are durable now
    insertSelected(c, 4);
  }  // 4 rolled back
  EXPECT_FALSE(c.inTransaction());
  // group_concat over the ordered subquery gives a fixed order for the comparison.
  SQLite::Statement q(c.db(),
                      "select group_concat(PLUNO) from (select PLUNO from XBAS_PLU_SELECT order by PLUNO)");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "1,3");
}

// statement returns the same cached object for the same SQL text, cleared of earlier bindings.
TEST_F(DatabaseTest, PreparedStatementsAreReusedWithFreshBindings) {
  Connection& c = conn();
  auto& first = c.statement("select count(*) from XBAS_SCALE where SCALENO = ?");
  first.bind(1, 5);
  auto& again = c.statement("select count(*) from XBAS_SCALE where SCALENO = ?");
  EXPECT_EQ(&first, &again);
  // The earlier binding is gone: an unbound parameter is NULL and matches nothing.
  ASSERT_TRUE(again.executeStep());
  EXPECT_EQ(again.getColumn(0).getInt(), 0);
}

TEST_F(DatabaseTest, AStatementWhoseLastRunFailedServesTheNextRun) {
  Connection& c = conn();
  // The trigger aborts any insert of PLUNO 2, so the first run fails.
  c.exec(
      "create trigger refuse_two before insert on XBAS_PLU_SELECT when NEW.PLUNO = 2 "
      "begin select raise(abort, 'refused'); end");
  const std::string sql = "insert into XBAS_PLU_SELECT(PLUNO) values(?)";
  auto& refused = c.statement(sql);
  refused.bind(1, 2);
  EXPECT_THROW(refused.exec(), SQLite::Exception);
  // The cached statement must come back usable after the failed run. exec returns one changed row.
  auto& next = c.statement(sql);
  next.bind(1, 3);
  EXPECT_EQ(next.exec(), 1);
  EXPECT_EQ(c.db().execAndGet("select group_concat(PLUNO) from XBAS_PLU_SELECT").getString(), "3");
}

// The jobsRunning callback decides whether recreation may go ahead.
TEST_F(DatabaseTest, RecreateIsRefusedWhileJobsRunAndOtherwiseEmptiesTheFile) {
  saveScale(conn(), {1, "192.168.1.1", "front", true, {}});
  Connection job = database->openConnection();
  bool jobsRunning = true;
  database->setJobsRunning([&] { return jobsRunning; });

  // While jobs run, recreation is refused and changes nothing: the job's connection stays open and
  // the scale row stays.
  EXPECT_EQ(messageOf([&] { database->RecreateDatabase(); }),
            Exception::formatCatalog(mainconsts::Id::err_store_recreate_jobs_running));
  EXPECT_TRUE(job.isOpen());
  EXPECT_EQ(scalar("select count(*) from XBAS_SCALE"), 1);

  jobsRunning = false;
  database->RecreateDatabase();
  // Every connection was closed before the file went away.
  EXPECT_FALSE(job.isOpen());
  // Using a closed connection throws rather than reopening it.
  EXPECT_EQ(messageOf([&] { job.db(); }),
            Exception::formatCatalog(mainconsts::Id::err_store_connection_closed));
  EXPECT_EQ(database->openConnectionCount(), 0u);
  // The windows' connection opens again on next use, on the new empty file.
  EXPECT_TRUE(listScales(conn()).empty());
  EXPECT_EQ(database->openConnectionCount(), 1u);
}

TEST_F(DatabaseTest, RecreateIsRefusedWhileAnotherProgramHoldsTheFile) {
  saveScale(conn(), {1, "192.168.1.1", "front", true, {}});
  {
    // Not opened through the factory: as another program's connection would be.
    SQLite::Database other(database->path(), SQLite::OPEN_READWRITE);
    // Runs a query so that this connection has read the file before the recreate attempt.
    other.execAndGet("select count(*) from XBAS_SCALE");
    // The refusal names the file's path, and the scale row is kept.
    EXPECT_EQ(messageOf([&] { database->RecreateDatabase(); }),
              Exception::formatCatalog(mainconsts::Id::err_store_database_in_use, database->path().string()));
    EXPECT_EQ(scalar("select count(*) from XBAS_SCALE"), 1);
  }
  // Once the outside connection is closed, recreation goes ahead and leaves the tables empty.
  database->RecreateDatabase();
  EXPECT_EQ(scalar("select count(*) from XBAS_SCALE"), 0);
}

TEST_F(DatabaseTest, UpgradeOfAMissingFileIsAnErrorNotAnEmptyDatabase) {
  // A path inside a folder that does not exist.
  Database missing(folder.path() / "elsewhere" / "MainData.db");
  EXPECT_EQ(messageOf([&] { missing.upgradeDatabase(); }),
            Exception::formatCatalog(mainconsts::Id::err_store_database_missing, missing.path().string()));
  // The failed upgrade must not create the file, and opening a connection afterwards still fails.
  EXPECT_FALSE(std::filesystem::exists(missing.path()));
  EXPECT_ANY_THROW(missing.openConnection());
}

// Watermarks are kept per scale number. A later set replaces the earlier value for that scale
// only, and clearing one scale leaves the others as they are.
TEST_F(DatabaseTest, WatermarkIsKeptPerScale) {
  Connection& c = conn();
  EXPECT_EQ(scaleWatermark(c, 1), std::nullopt);
  setScaleWatermark(c, 1, 50010);
  setScaleWatermark(c, 2, 50003);
  setScaleWatermark(c, 1, 50020);
  EXPECT_EQ(scaleWatermark(c, 1), 50020);
  EXPECT_EQ(scaleWatermark(c, 2), 50003);
  clearScaleWatermark(c, 2);
  EXPECT_EQ(scaleWatermark(c, 2), std::nullopt);
}

}  // namespace
}  // namespace steelyard::store
