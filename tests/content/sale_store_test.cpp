// Storing transactions: signs, replacement of an earlier copy, and a
// transaction that fails leaving nothing of itself.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "content/sale_test_support.h"
#include "store/db_test_support.h"

namespace steelyard::content {
namespace {

using namespace testing;
using store::testing::DatabaseTest;

// The time shared by all the sales here. With machine 3 it forms UIDs such as
// 3-20160501083015-1207.
const link::DateTime kAt{{2016, 5, 1}, {8, 30, 15}};

// Stores sales with the station's writer on the fixture connection and reads the results through
// separate read-only connections.
class SaleStore : public DatabaseTest {
 protected:
  // Reads the first column of the first row as a double, for the money and quantity columns that
  // are compared with EXPECT_DOUBLE_EQ.
  double real(const std::string& sql) {
    SQLite::Database db(database->path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getDouble();
  }
  std::string text(const std::string& sql) {
    SQLite::Database db(database->path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, sql);
    return q.executeStep() ? q.getColumn(0).getString() : "<none>";
  }
};

TEST_F(SaleStore, AReturnIsStoredWithNegativeQuantitiesAndAmountsButItsPricesAndBalancesAsSent) {
  SaleRecord r = sale(1207, kAt, kSaleTypeReturn);
  // fromUnits(15000) is a quantity of 1.5 and money(1200) is 12.00, as the stored -1.5 and -12
  // below show.
  r.items = {item(1, 1001, money(800), Amount::fromUnits(15000), money(1200))};
  r.payments = {payment(1, 1, money(1200))};
  storeSales(conn(), std::span(&r, 1));
  EXPECT_EQ(text("select UID from POS_HEAD"), "3-20160501083015-1207");
  EXPECT_EQ(text("select DAT from POS_HEAD"), "2016-05-01 08:30:15");
  // SIGN holds the type of this return, 2.
  EXPECT_EQ(scalar("select SIGN from POS_HEAD"), 2);
  EXPECT_EQ(scalar("select STATUS from POS_HEAD"), 1) << "the column default";
  EXPECT_EQ(scalar("select IS_VALID from POS_HEAD"), 0);
  EXPECT_EQ(scalar("select count(*) from POS_HEAD where POINT is null and FX is null"), 1);
  // A return's quantity, net amount and payment amount are negated: 1.5 becomes -1.5 and 12.00
  // becomes -12.
  EXPECT_DOUBLE_EQ(real("select QTY from POS_DETAIL"), -1.5);
  EXPECT_DOUBLE_EQ(real("select NETAMT from POS_DETAIL"), -12);
  // The unit price of 8.00 and the balances of 50.00 and 38.00 set by payment() keep their signs.
  EXPECT_DOUBLE_EQ(real("select SLPRC from POS_DETAIL"), 8);
  EXPECT_DOUBLE_EQ(real("select PMAMT from POS_PAY"), -12);
  EXPECT_DOUBLE_EQ(real("select BLCAMT_BFE from POS_PAY"), 50);
  EXPECT_DOUBLE_EQ(real("select BLCAMT_AFT from POS_PAY"), 38);
  EXPECT_EQ(
      text("select PLUNAME || '|' || BCD || '|' || BLCNO || '|' || TAGNO || '|' || SALNO from POS_DETAIL"),
      "PLU 1001|21001|R1001|7|101");
  EXPECT_EQ(text("select PMNO || '|' || PMSNO from POS_PAY"), "N1|S1");
  EXPECT_EQ(
      text("select VIPNO || '|' || VIPNAME || '|' || SID || '|' || PID || '|' || CID || '|' || GID || '|' || "
           "AID || '|' || INVNO || '|' || GNO from POS_HEAD"),
      "M1|王芳|A1|3|4|6|5|241207|9");
}

TEST_F(SaleStore, CancelledSalesKeepTheirSignAndEmptySalesStillHaveAHead) {
  SaleRecord cancelled = sale(1, kAt, kSaleTypeCancelled);
  // money(1600) is 16.00. A cancelled sale is stored with positive values, unlike a return.
  cancelled.items = {item(1, 1001, money(800), Amount::fromWhole(2), money(1600))};
  // A sale with no lines and no payments is still stored as a head.
  const SaleRecord empty = sale(2, kAt);
  const SaleRecord both[] = {cancelled, empty};
  storeSales(conn(), both);
  EXPECT_DOUBLE_EQ(real("select QTY from POS_DETAIL"), 2);
  EXPECT_DOUBLE_EQ(real("select NETAMT from POS_DETAIL"), 16);
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 2);
}

TEST_F(SaleStore, ASecondCopyReplacesTheFirstWhole) {
  SaleRecord first = sale(7, kAt);
  first.items = {item(1, 1001, money(100), Amount::fromWhole(1), money(100)),
                 item(2, 1002, money(100), Amount::fromWhole(1), money(100))};
  first.payments = {payment(1, 1, money(150)), payment(2, 7, money(50))};
  storeSales(conn(), std::span(&first, 1));
  // Same serial, time and machine, and so the same UID. This copy drops a line and a payment and
  // changes a PLU.
  SaleRecord second = first;
  second.items.pop_back();
  second.payments.pop_back();
  second.items[0].pluNo = 2002;
  storeSales(conn(), std::span(&second, 1));
  // Each table holds exactly one row, so the first copy's extra line and payment were deleted
  // rather than left beside the new ones.
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 1);
  EXPECT_EQ(scalar("select count(*) from POS_DETAIL"), 1);
  EXPECT_EQ(scalar("select PLUNO from POS_DETAIL"), 2002);
  EXPECT_EQ(scalar("select count(*) from POS_PAY"), 1);
}

TEST_F(SaleStore, ATransactionThatFailsLeavesNothingOfItselfAndKeepsItsEarlierCopy) {
  SaleRecord good = sale(7, kAt);
  good.items = {item(1, 1001, money(100), Amount::fromWhole(1), money(100))};
  good.payments = {payment(1, 1, money(100))};
  storeSales(conn(), std::span(&good, 1));

  // The database refuses a payment method (as a full disk or a constraint would).
  conn().exec(
      "create trigger refuse_pay before insert on POS_PAY when NEW.PMID = 99 "
      "begin select raise(abort, 'refused'); end");
  // A copy of 7 with a second line and a payment by method 99, which the trigger refuses.
  SaleRecord bad = good;
  bad.items.push_back(item(2, 1002, money(100), Amount::fromWhole(1), money(100)));
  bad.payments = {payment(1, 1, money(100)), payment(2, 99, money(100))};
  // Sale 8 is new and its only payment is refused, so it must leave no head.
  SaleRecord other = sale(8, kAt);
  other.payments = {payment(1, 99, money(1))};

  // All three stores share one outer transaction, and the refusals must not end it.
  store::TransactionGuard t(conn());
  SaleWriter writer(conn());
  EXPECT_ANY_THROW(writer.store(bad));
  EXPECT_ANY_THROW(writer.store(other));
  SaleRecord after = sale(9, kAt);
  writer.store(after);  // the transaction goes on
  t.commit();

  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 2) << "the earlier copy of 7, and 9";
  EXPECT_EQ(scalar("select count(*) from POS_HEAD where SNO = 8"), 0);
  // One line and one payment, both from the earlier copy of 7, since sale 9 has neither.
  EXPECT_EQ(scalar("select count(*) from POS_DETAIL"), 1);
  EXPECT_EQ(scalar("select count(*) from POS_PAY"), 1);
}

TEST_F(SaleStore, ANewTransactionWithARefusedLineLeavesNothingAndStoresWholeOnceAccepted) {
  conn().exec(
      "create trigger refuse_line before insert on POS_DETAIL when NEW.PLUNO = 4444 "
      "begin select raise(abort, 'refused'); end");
  SaleRecord refused = sale(10, kAt);
  refused.items = {item(1, 1001, money(100), Amount::fromWhole(1), money(100)),
                   item(2, 4444, money(100), Amount::fromWhole(1), money(100)),
                   item(3, 1003, money(100), Amount::fromWhole(1), money(100))};
  refused.payments = {payment(1, 1, money(300))};
  SaleRecord next = sale(11, kAt);
  next.items = {item(1, 1001, money(100), Amount::fromWhole(1), money(100))};
  {
    store::TransactionGuard t(conn());
    SaleWriter writer(conn());
    EXPECT_ANY_THROW(writer.store(refused));
    writer.store(next);
    t.commit();
  }
  const std::string uid = "3-20160501083015-10";
  for (const char* table : {"POS_HEAD", "POS_DETAIL", "POS_PAY"})
    EXPECT_EQ(scalar(std::string("select count(*) from ") + table + " where UID = '" + uid + "'"), 0)
        << table;
  EXPECT_EQ(scalar("select count(*) from POS_DETAIL where UID = '3-20160501083015-11'"), 1);

  conn().exec("drop trigger refuse_line");
  // Without the trigger, the same sale is stored whole: one head, three lines and one payment.
  storeSales(conn(), std::span(&refused, 1));
  EXPECT_EQ(scalar("select count(*) from POS_HEAD where UID = '" + uid + "'"), 1);
  EXPECT_EQ(scalar("select count(*) from POS_DETAIL where UID = '" + uid + "'"), 3);
  EXPECT_EQ(scalar("select count(*) from POS_PAY where UID = '" + uid + "'"), 1);
}

TEST_F(SaleStore, ACopyCollectedAgainInTheSameTransactionReplacesTheFirstWhole) {
  // As a scale that offers one transaction twice in a file.
  SaleRecord first = sale(7, kAt);
  first.items = {item(1, 1001, money(100), Amount::fromWhole(1), money(100)),
                 item(2, 1002, money(100), Amount::fromWhole(1), money(100))};
  first.payments = {payment(1, 1, money(200))};
  SaleRecord again = first;
  again.items.pop_back();
  again.items.push_back(item(3, 1003, money(100), Amount::fromWhole(1), money(100)));
  again.memberName = "李雷";
  // Both copies share serial, time and machine, so the second one in the same call replaces the
  // first.
  const SaleRecord both[] = {first, again};
  storeSales(conn(), both);
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 1);
  EXPECT_EQ(text("select VIPNAME from POS_HEAD"), "李雷");
  EXPECT_EQ(text("select group_concat(ID) from (select ID from POS_DETAIL order by ID)"), "1,3");
  EXPECT_EQ(scalar("select count(*) from POS_PAY"), 1);
}

}  // namespace
}  // namespace steelyard::content
