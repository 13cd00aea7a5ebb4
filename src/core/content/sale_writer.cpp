#include "core/content/sale_writer.h"

#include <SQLiteCpp/Statement.h>

#include "core/store/transaction_guard.h"

namespace steelyard::content {

namespace {

constexpr const char* kDeleteStatements[] = {
    "delete from POS_HEAD   where UID = :UID",
    "delete from POS_DETAIL where UID = :UID",
    "delete from POS_PAY    where UID = :UID",
};
constexpr const char* kInsertHead =
    "insert or replace into POS_HEAD(UID, SNO, DAT, VIPNO, VIPNAME, SID, PID, CID, GID, AID, INVNO, GNO, "
    "SIGN) "
    "values(:UID, :SNO, :DAT, :VIPNO, :VIPNAME, :SID, :PID, :CID, :GID, :AID, :INVNO, :GNO, :SIGN)";
constexpr const char* kInsertDetail =
    "insert or replace into POS_DETAIL(UID, ID, STATUS, PLUNO, PLUNAME, BCD, BLCNO, DPTNO, GRPNO, SALNO, "
    "QTY, "
    "SLPRC, NETAMT, DISAMT, TAGNO) values(:UID, :ID, :STATUS, :PLUNO, :PLUNAME, :BCD, :BLCNO, :DPTNO, "
    ":GRPNO, "
    ":SALNO, :QTY, :SLPRC, :NETAMT, :DISAMT, :TAGNO)";
constexpr const char* kInsertPay =
    "insert or replace into POS_PAY(UID, ID, PMID, PMAMT, PMNO, PMSNO, BLCAMT_BFE, BLCAMT_AFT) "
    "values(:UID, :ID, :PMID, :PMAMT, :PMNO, :PMSNO, :BLCAMT_BFE, :BLCAMT_AFT)";

// numeric(12,4) columns take the fixed-point value as a double: exact for
// every amount of four decimals the columns can hold.
double number(link::Amount a) { return a.toDouble(); }
link::Amount signedBy(int factor, link::Amount a) { return factor < 0 ? -a : a; }

}  // namespace

void SaleWriter::store(const SaleRecord& sale) {
  const std::string uid = saleKey(sale.machineNo, sale.when, sale.serialNo);
  const int sign = saleSignFactor(sale.type);
  store::TransactionGuard savepoint(connection_);

  for (const char* sql : kDeleteStatements) {
    SQLite::Statement& q = connection_.statement(sql);
    q.bind(":UID", uid);
    q.exec();
  }

  SQLite::Statement& head = connection_.statement(kInsertHead);
  head.bind(":UID", uid);
  head.bind(":SNO", static_cast<std::int64_t>(sale.serialNo));
  head.bind(":DAT", storedSaleTime(sale.when));
  head.bind(":VIPNO", sale.memberNo);
  head.bind(":VIPNAME", sale.memberName);
  head.bind(":SID", sale.stall);
  head.bind(":PID", sale.machineNo);
  head.bind(":CID", sale.clerkNo);
  head.bind(":GID", sale.gid);
  head.bind(":AID", sale.aid);
  head.bind(":INVNO", sale.invoiceNo);
  head.bind(":GNO", sale.gno);
  head.bind(":SIGN", sale.type);
  head.exec();

  // One kept statement per table for the whole transaction.
  SQLite::Statement& detail = connection_.statement(kInsertDetail);
  for (const SaleItem& item : sale.items) {
    detail.bind(":UID", uid);
    detail.bind(":ID", item.lineNo);
    detail.bind(":STATUS", item.status);
    detail.bind(":PLUNO", item.pluNo);
    detail.bind(":PLUNAME", item.pluName);
    detail.bind(":BCD", item.barcode);
    detail.bind(":BLCNO", item.referenceCode);
    detail.bind(":DPTNO", item.departmentNo);
    detail.bind(":GRPNO", item.groupNo);
    detail.bind(":SALNO", item.salesNo);
    detail.bind(":QTY", number(signedBy(sign, item.quantity)));
    detail.bind(":SLPRC", number(item.unitPrice));
    detail.bind(":NETAMT", number(signedBy(sign, item.netAmount)));
    detail.bind(":DISAMT", number(signedBy(sign, item.discount)));
    detail.bind(":TAGNO", item.featureCode);
    detail.exec();
    detail.reset();
  }

  SQLite::Statement& payment = connection_.statement(kInsertPay);
  for (const SalePayment& pay : sale.payments) {
    payment.bind(":UID", uid);
    payment.bind(":ID", pay.lineNo);
    payment.bind(":PMID", pay.method);
    payment.bind(":PMAMT", number(signedBy(sign, pay.amount)));
    payment.bind(":PMNO", pay.number);
    payment.bind(":PMSNO", pay.serialNumber);
    payment.bind(":BLCAMT_BFE", number(pay.balanceBefore));
    payment.bind(":BLCAMT_AFT", number(pay.balanceAfter));
    payment.exec();
    payment.reset();
  }
  savepoint.commit();
}

}  // namespace steelyard::content
