#include "core/store/transaction_guard.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "core/store/database_errors.h"

namespace steelyard::store {

namespace {
// Savepoints of one name nest: RELEASE and ROLLBACK TO act on the innermost.
constexpr const char* kSavepointSql = "SAVEPOINT sy_guard";
constexpr const char* kReleaseSql = "RELEASE sy_guard";
constexpr const char* kRollbackToSql = "ROLLBACK TO sy_guard";

// The size and change time of the write-ahead log of `database`, which a
// writer at work changes.
std::pair<std::uintmax_t, std::int64_t> logMark(const std::filesystem::path& database) {
  struct stat st {};
  if (::stat((database.string() + "-wal").c_str(), &st) != 0) return {};
  return {static_cast<std::uintmax_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
}  // namespace

TransactionGuard::TransactionGuard(Connection& connection) : connection_(connection) {
  nested_ = connection_.inTransaction();
  begin();
}

TransactionGuard::~TransactionGuard() {
  if (!active_) return;
  try {
    rollback();
  } catch (...) {
    // Never throw from a destructor; closing the handle undoes the work anyway.
  }
}

// Kept statements: a writer that guards each row (a savepoint per sales
// transaction) does not parse these again every time. Here a writer waits
// for another's lock and its changes reach the disk: a failure of the file
// itself is said in the station's words.
void TransactionGuard::begin() {
  inStationWords(connection_.path(), [&] {
    if (nested_) return connection_.statement(kSavepointSql).exec();
    // A writer that worked while this one waited (an import, a schedule
    // run) is waited for again; one that sat idle for the whole busy
    // timeout is not.
    const auto began = std::chrono::steady_clock::now();
    for (;;) {
      const auto mark = logMark(connection_.path());
      try {
        return connection_.statement("BEGIN IMMEDIATE").exec();
      } catch (const SQLite::Exception& e) {
        if ((e.getErrorCode() & 0xFF) != SQLITE_BUSY || logMark(connection_.path()) == mark ||
            std::chrono::steady_clock::now() - began >= Connection::kLongestBusyWait)
          throw;
      }
    }
  });
  active_ = true;
}

void TransactionGuard::commit() {
  if (!active_) return;
  inStationWords(connection_.path(), [&] { connection_.statement(nested_ ? kReleaseSql : "COMMIT").exec(); });
  active_ = false;
}

void TransactionGuard::commitAndContinue() {
  commit();
  begin();
}

void TransactionGuard::rollback() {
  if (!active_) return;
  active_ = false;
  if (nested_) {
    connection_.statement(kRollbackToSql).exec();
    connection_.statement(kReleaseSql).exec();
  } else if (connection_.isOpen() && connection_.inTransaction()) {
    // SQLite may already have rolled back on its own (e.g. after SQLITE_FULL).
    connection_.exec("ROLLBACK");
  }
}

}  // namespace steelyard::store
