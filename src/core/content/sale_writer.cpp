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
    "insert or replace into POS_HEAD(UID, SNO, DAT, VIPNO, VIPNAME, SID, PID, CID, GID, AID, INVNO, GNO, SIGN) "
    "values(:UID, :SNO, :DAT, :VIPNO, :VIPNAME, :SID, :PID, :CID, :GID, :AID, :INVNO, :GNO, :SIGN)";
constexpr const char* kInsertDetail =
    "insert or replace into POS_DETAIL(UID, ID, STATUS, PLUNO, PLUNAME, BCD, BLCNO, DPTNO, GRPNO, SALNO, QTY, "
    "SLPRC, NETAMT, DISAMT, TAGNO) values(:UID, :ID, :STATUS, :PLUNO, :PLUNAME, :BCD, :BLCNO, :DPTNO, :GRPNO, "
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

  for (const SaleItem& item : sale.items) {
    SQLite::Statement& q = connection_.statement(kInsertDetail);
    q.bind(":UID", uid);
    q.bind(":ID", item.lineNo);
    q.bind(":STATUS", item.status);
    q.bind(":PLUNO", item.pluNo);
    q.bind(":PLUNAME", item.pluName);
    q.bind(":BCD", item.barcode);
    q.bind(":BLCNO", item.referenceCode);
    q.bind(":DPTNO", item.departmentNo);
    q.bind(":GRPNO", item.groupNo);
    q.bind(":SALNO", item.salesNo);
    q.bind(":QTY", number(signedBy(sign, item.quantity)));
    q.bind(":SLPRC", number(item.unitPrice));
    q.bind(":NETAMT", number(signedBy(sign, item.netAmount)));
    q.bind(":DISAMT", number(signedBy(sign, item.discount)));
    q.bind(":TAGNO", item.featureCode);
    q.exec();
  }

  for (const SalePayment& pay : sale.payments) {
    SQLite::Statement& q = connection_.statement(kInsertPay);
    q.bind(":UID", uid);
    q.bind(":ID", pay.lineNo);
    q.bind(":PMID", pay.method);
    q.bind(":PMAMT", number(signedBy(sign, pay.amount)));
    q.bind(":PMNO", pay.number);
    q.bind(":PMSNO", pay.serialNumber);
    q.bind(":BLCAMT_BFE", number(pay.balanceBefore));
    q.bind(":BLCAMT_AFT", number(pay.balanceAfter));
    q.exec();
  }
  savepoint.commit();
}

}  // namespace steelyard::content
