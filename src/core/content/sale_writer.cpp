#include "core/content/sale_writer.h"

#include <SQLiteCpp/Statement.h>

#include <string>
#include <type_traits>

#include "core/store/transaction_guard.h"

namespace steelyard::content {

namespace {

constexpr const char* kDeleteStatements[] = {
    "delete from POS_HEAD   where UID = ?",
    "delete from POS_DETAIL where UID = ?",
    "delete from POS_PAY    where UID = ?",
};
// Does nothing when the key is there: the replacing path takes over.
constexpr const char* kInsertHead =
    "insert into POS_HEAD(UID, SNO, DAT, VIPNO, VIPNAME, SID, PID, CID, GID, AID, INVNO, GNO, SIGN) "
    "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) on conflict(UID) do nothing";
constexpr const char* kInsertDetail =
    "insert or replace into POS_DETAIL(UID, ID, STATUS, PLUNO, PLUNAME, BCD, BLCNO, DPTNO, GRPNO, SALNO, "
    "QTY, SLPRC, NETAMT, DISAMT, TAGNO) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertPay =
    "insert or replace into POS_PAY(UID, ID, PMID, PMAMT, PMNO, PMSNO, BLCAMT_BFE, BLCAMT_AFT) "
    "values(?, ?, ?, ?, ?, ?, ?, ?)";

// Texts are bound without a copy: they outlive the run.
template <typename T>
void bindValue(SQLite::Statement& q, int index, const T& value) {
  if constexpr (std::is_same_v<T, std::string>)
    q.bindNoCopy(index, value);
  else
    q.bind(index, value);
}

// Binds the values in the order of the statement's parameters and runs it.
// The reset comes first: a run that failed (a refused transaction) leaves
// its statement to be reset by the next.
// Returns the number of rows changed.
template <typename... Values>
int run(SQLite::Statement& q, const Values&... values) {
  q.tryReset();
  int index = 0;
  (bindValue(q, ++index, values), ...);
  return q.exec();
}

// numeric(12,4) columns take the fixed-point value as a double: exact for
// every amount of four decimals the columns can hold.
double number(link::Amount a) { return a.toDouble(); }
link::Amount signedBy(int factor, link::Amount a) { return factor < 0 ? -a : a; }

}  // namespace

SaleWriter::SaleWriter(store::Connection& connection)
    : connection_(connection),
      deletes_{&connection.statement(kDeleteStatements[0]), &connection.statement(kDeleteStatements[1]),
               &connection.statement(kDeleteStatements[2])},
      head_(connection.statement(kInsertHead)),
      detail_(connection.statement(kInsertDetail)),
      payment_(connection.statement(kInsertPay)) {}

void SaleWriter::store(const SaleRecord& sale) {
  const std::string uid = saleKey(sale.machineNo, sale.when, sale.serialNo);
  // The common case, a transaction not stored before: its head goes in
  // first, and should a line or payment be refused, what went in of it is
  // taken out again. Outside a transaction (SQLite ended it after a failure)
  // each statement would commit alone, so the savepoint path keeps it whole.
  if (connection_.inTransaction() && insertHead(uid, sale) == 1) {
    try {
      insertItems(uid, sale);
    } catch (...) {
      removeRows(uid);
      throw;
    }
    return;
  }
  // A copy collected again replaces the earlier one whole.
  store::TransactionGuard savepoint(connection_);
  removeRows(uid);
  insertHead(uid, sale);
  insertItems(uid, sale);
  savepoint.commit();
}

int SaleWriter::insertHead(const std::string& uid, const SaleRecord& sale) {
  return run(head_, uid, static_cast<std::int64_t>(sale.serialNo), storedSaleTime(sale.when), sale.memberNo,
             sale.memberName, sale.stall, sale.machineNo, sale.clerkNo, sale.gid, sale.aid, sale.invoiceNo,
             sale.gno, sale.type);
}

void SaleWriter::insertItems(const std::string& uid, const SaleRecord& sale) {
  const int sign = saleSignFactor(sale.type);
  for (const SaleItem& item : sale.items)
    run(detail_, uid, item.lineNo, item.status, item.pluNo, item.pluName, item.barcode, item.referenceCode,
        item.departmentNo, item.groupNo, item.salesNo, number(signedBy(sign, item.quantity)),
        number(item.unitPrice), number(signedBy(sign, item.netAmount)), number(signedBy(sign, item.discount)),
        item.featureCode);
  for (const SalePayment& pay : sale.payments)
    run(payment_, uid, pay.lineNo, pay.method, number(signedBy(sign, pay.amount)), pay.number,
        pay.serialNumber, number(pay.balanceBefore), number(pay.balanceAfter));
}

void SaleWriter::removeRows(const std::string& uid) {
  for (SQLite::Statement* q : deletes_) run(*q, uid);
}

}  // namespace steelyard::content
