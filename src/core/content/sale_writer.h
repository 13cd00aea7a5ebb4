#pragma once
// Stores decoded sales transactions in POS_HEAD, POS_DETAIL and POS_PAY on
// one connection (the caller's thread owns it). Each transaction replaces
// any earlier copy of its key and is written inside a savepoint of the
// caller's open transaction: it lands whole or, on any error, not at all.
#include "core/content/sale_record.h"
#include "core/store/connection.h"

namespace steelyard::content {

class SaleWriter {
 public:
  explicit SaleWriter(store::Connection& connection) : connection_(connection) {}

  // Needs an open transaction on the connection; raises the database's
  // error after rolling the transaction's own rows back.
  void store(const SaleRecord& sale);

 private:
  store::Connection& connection_;
};

}  // namespace steelyard::content
