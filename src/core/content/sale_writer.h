#pragma once
// Stores decoded sales transactions in POS_HEAD, POS_DETAIL and POS_PAY on
// one connection (the caller's thread owns it). Each transaction replaces
// any earlier copy of its key and is written inside a savepoint of the
// caller's open transaction: it lands whole or, on any error, not at all.
#include <array>

#include "core/content/sale_record.h"
#include "core/store/connection.h"

namespace steelyard::content {

class SaleWriter {
 public:
  explicit SaleWriter(store::Connection& connection);

  // Needs an open transaction on the connection; raises the database's
  // error after rolling the transaction's own rows back.
  void store(const SaleRecord& sale);

 private:
  store::Connection& connection_;
  // Looked up once: a burst stores thousands of transactions.
  std::array<SQLite::Statement*, 3> deletes_;
  SQLite::Statement& head_;
  SQLite::Statement& detail_;
  SQLite::Statement& payment_;
};

}  // namespace steelyard::content
