#include "core/store/transaction_guard.h"

namespace steelyard::store {

namespace {
// Savepoints of one name nest: RELEASE and ROLLBACK TO act on the innermost.
constexpr const char* kSavepoint = "sy_guard";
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

void TransactionGuard::begin() {
  connection_.exec(nested_ ? std::string("SAVEPOINT ") + kSavepoint : "BEGIN IMMEDIATE");
  active_ = true;
}

void TransactionGuard::commit() {
  if (!active_) return;
  connection_.exec(nested_ ? std::string("RELEASE ") + kSavepoint : "COMMIT");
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
    connection_.exec(std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " + kSavepoint);
  } else if (connection_.isOpen() && connection_.inTransaction()) {
    // SQLite may already have rolled back on its own (e.g. after SQLITE_FULL).
    connection_.exec("ROLLBACK");
  }
}

}  // namespace steelyard::store
