#pragma once
// A transaction for the life of a scope: begun with BEGIN IMMEDIATE (so the
// busy timeout applies to the write lock from the start), rolled back when
// the scope ends without commit(). Inside an open transaction the guard
// nests as a savepoint, so store functions that guard themselves can be
// composed into a caller's larger transaction.
#include "core/store/connection.h"

namespace steelyard::store {

class TransactionGuard {
 public:
  explicit TransactionGuard(Connection& connection);
  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;
  ~TransactionGuard();

  void commit();
  // Commit the work so far and begin again at once: a long-running writer
  // makes its rows durable without giving up its scope.
  void commitAndContinue();
  void rollback();

  bool active() const { return active_; }
  bool nested() const { return nested_; }

 private:
  void begin();

  Connection& connection_;
  bool nested_ = false;
  bool active_ = false;
};

}  // namespace steelyard::store
