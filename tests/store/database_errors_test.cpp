// Failures of the database file itself, said in the station's words, and a
// writer that waits for another as long as that one works.
#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/i18n/error.h"
#include "core/store/database_errors.h"
#include "core/store/transaction_guard.h"
#include "db_test_support.h"

namespace steelyard::store {
namespace {

using mainconsts::Id;
using testing::DatabaseTest;
using testing::messageOf;
using namespace std::chrono_literals;

// Inserts one row through the connection's cached statement. A repeated PLUNO is refused, which
// the last case below relies on.
void insertSelected(Connection& c, int pluNo) {
  auto& q = c.statement("insert into XBAS_PLU_SELECT(PLUNO) values(?)");
  q.bind(1, pluNo);
  q.exec();
}

// Every file descriptor taken, as by a station running too many jobs at once.
class NoFreeDescriptors {
 public:
  // The soft limit is lowered to at most 256 so that opening /dev/null until open fails takes few
  // calls. The destructor closes every descriptor held and restores the old limit.
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
  }
  ~NoFreeDescriptors() {
    for (const int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

// Each case makes the database fail in one way. inStationWords must turn that failure into the
// catalogue message naming the data folder, or leave SQLite's text when the failure is not about
// the file.
TEST_F(DatabaseTest, FailuresOfTheFileAreSaidInTheStationsWordsNamingTheDataFolder) {
  const std::string home = folder.path().string();
  Connection holder = database->openConnection();
  insertSelected(holder, 1);
  const struct {
    const char* what;
    std::function<void()> fail;
    std::string expected;  // empty: SQLite's own text stays
  } cases[] = {
      {"another writer's lock, held idle",
       [&] {
         // holder takes the write lock and keeps it idle, so the new connection's transaction
         // cannot start within its 100 ms wait.
         holder.exec("BEGIN IMMEDIATE");
         Connection c = database->openConnection();
         c.setBusyTimeout(100ms);
         TransactionGuard tx(c);
       },
       Exception::formatCatalog(Id::err_store_db_locked, home)},
      {"a full disk",
       [&] {
         Connection c = database->openConnection();
         const auto pages = c.db().execAndGet("PRAGMA page_count").getInt();
         // Capping the file at its current page count makes it full. The endless insert loop ends
         // only when an insert fails.
         c.exec("PRAGMA max_page_count = " + std::to_string(pages));
         TransactionGuard tx(c);
         for (int no = 2;; ++no) insertSelected(c, no);
       },
       Exception::formatCatalog(Id::err_store_db_full, home)},
      {"a read-only database",
       [&] {
         Connection c = database->openConnection();
         // query_only refuses every write on this connection.
         c.exec("PRAGMA query_only = 1");
         TransactionGuard tx(c);
         insertSelected(c, 2);
       },
       Exception::formatCatalog(Id::err_store_db_readonly, home)},
      // A failing disk cannot be had on demand: SQLite's own exception stands for it.
      {"an I/O error", [] { throw SQLite::Exception("disk I/O error", SQLITE_IOERR); },
       Exception::formatCatalog(Id::err_store_db_io, home)},
      {"too many open files",
       [&] {
         const NoFreeDescriptors none;
         Connection::open(database->path());
       },
       Exception::formatCatalog(Id::err_store_db_too_many_files, home)},
      {"a refused row", [&] { insertSelected(holder, 1); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string said = messageOf([&] { inStationWords(database->path(), c.fail); });
    // Ends the BEGIN IMMEDIATE left by the locking case so that later cases can write.
    if (holder.inTransaction()) holder.exec("ROLLBACK");
    if (c.expected.empty()) {
      EXPECT_NE(said.find("UNIQUE constraint failed"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, c.expected);
    }
  }
  // The locked message includes the data folder path itself.
  EXPECT_NE(Exception::formatCatalog(Id::err_store_db_locked, home).find(home), std::string::npos);
}

// The 300 ms busy timeout is far shorter than the writer's 1.5 s transaction, yet the edit must
// succeed once the writer commits.
TEST_F(DatabaseTest, AnEditWaitsForAWriterThatKeepsWorkingBeyondTheBusyTimeout) {
  conn().exec("create table FILLER(B blob)");
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    Connection c = database->openConnection();
    c.exec("PRAGMA cache_size = 16");  // the work reaches the write-ahead log as it goes
    TransactionGuard tx(c);
    // Set after the transaction guard is made, so the edit below starts only while that
    // transaction is open.
    writing = true;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    auto& fill = c.statement("insert into FILLER(B) values(zeroblob(65536))");
    while (std::chrono::steady_clock::now() < until) {
      fill.reset();
      fill.exec();
      // The pause leaves gaps between inserts while the transaction stays open.
      std::this_thread::sleep_for(5ms);
    }
    tx.commit();
  });
  while (!writing) std::this_thread::yield();
  Connection edit = database->openConnection();
  edit.setBusyTimeout(300ms);
  const std::string failure = messageOf([&] {
    TransactionGuard tx(edit);
    insertSelected(edit, 7);
    tx.commit();
  });
  writer.join();
  // messageOf gives empty text when nothing was thrown.
  EXPECT_EQ(failure, "");
  EXPECT_EQ(scalar("select count(*) from XBAS_PLU_SELECT where PLUNO = 7"), 1);
}

}  // namespace
}  // namespace steelyard::store
