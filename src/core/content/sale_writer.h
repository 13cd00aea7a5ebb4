#pragma once
// Stores decoded sales transactions in POS_HEAD, POS_DETAIL and POS_PAY on
// one connection (the caller's thread owns it). Each transaction lands whole
// or, on any error, not at all. A new one is inserted head first and taken
// out again should a row be refused; one whose key is already stored
// replaces the earlier copy whole inside a savepoint of the caller's open
// transaction.
#include <array>
#include <string>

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
  // 1 when the head went in, 0 when its key was there.
  int insertHead(const std::string& uid, const SaleRecord& sale);
  void insertItems(const std::string& uid, const SaleRecord& sale);
  void removeRows(const std::string& uid);

  store::Connection& connection_;
  // Looked up once: a burst stores thousands of transactions.
  std::array<SQLite::Statement*, 3> deletes_;
  SQLite::Statement& head_;
  SQLite::Statement& detail_;
  SQLite::Statement& payment_;
};

}  // namespace steelyard::content
