// A head-office transaction that fails half-way is rolled back at once: the
// connection is left outside any transaction and holds none of its locks.
#include <gtest/gtest.h>

#include "core/hq/head_office.h"
#include "core/hq/pg_connection.h"
#include "core/i18n/error.h"
#include "pg_server.h"

namespace steelyard::hq {
namespace {

using steelyard::testing::PgServer;

TEST(PgTransaction, AFailureHalfWayRollsBackAndReleasesItsLocks) {
  if (!PgServer::available()) GTEST_SKIP() << "PostgreSQL server programs are not installed (scripts/setup-deps)";
  PgServer server;
  PgConnection pg(server.url());
  initSchema(pg);
  pg.exec("update sy_schema set version = version + 1");  // a newer head office's schema
  EXPECT_THROW(initSchema(pg), Exception);

  // The schema lock initSchema took is free for another session...
  PgConnection other(server.url());
  EXPECT_EQ(other.exec("select pg_try_advisory_lock(727000)").text(0, 0), "t");
  {
    PgTransaction tx(other);
    EXPECT_NO_THROW(other.exec("lock table sy_schema in exclusive mode nowait"));
  }
  // ...and the failed session is not left inside the transaction.
  EXPECT_EQ(pg.exec("select count(*) from pg_stat_activity where state = 'idle in transaction'").number(0, 0), 0);
}

}  // namespace
}  // namespace steelyard::hq
