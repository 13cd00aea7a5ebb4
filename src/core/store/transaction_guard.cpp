#include "core/store/transaction_guard.h"

#include <SQLiteCpp/Statement.h>

namespace steelyard::store {

namespace {
// Savepoints of one name nest: RELEASE and ROLLBACK TO act on the innermost.
constexpr const char* kSavepointSql = "SAVEPOINT sy_guard";
constexpr const char* kReleaseSql = "RELEASE sy_guard";
constexpr const char* kRollbackToSql = "ROLLBACK TO sy_guard";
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
// transaction) does not parse these again every time.
void TransactionGuard::begin() {
  connection_.statement(nested_ ? kSavepointSql : "BEGIN IMMEDIATE").exec();
  active_ = true;
}

void TransactionGuard::commit() {
  if (!active_) return;
  connection_.statement(nested_ ? kReleaseSql : "COMMIT").exec();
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
