// The sales reports against figures worked out by hand, ranges across a new
// year, and the delete of a range.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <variant>

#include "content/sale_test_support.h"
#include "core/exchange/sales_queries.h"
#include "core/store/transaction_guard.h"
#include "store/db_test_support.h"

namespace steelyard::exchange {
namespace {

using namespace content::testing;
using content::SaleRecord;
using Rows = std::vector<std::vector<std::string>>;

// The summaries as GROUP BY queries over the same join, the reference the
// summaries totalled in code must equal text for text.
constexpr const char* kGroupByScale =
    "select PID, total(A.QTY) as QTY, total(A.WEIGHT) as WEIGHT, total(A.SLAMT) as SLAMT, total(A.SLAMT - "
    "A.DISAMT) as NETAMT, total(A.DISAMT) as DISAMT\n"
    "from\n"
    "(\n"
    "  select A.PID, B.NETAMT as SLAMT, B.DISAMT,\n"
    "    case when B.STATUS & 2 = 0 then B.QTY else 0 end as QTY,\n"
    "    case when B.STATUS & 2 = 2 then B.QTY else 0 end as WEIGHT\n"
    "  from POS_HEAD A inner join POS_DETAIL B on A.UID = B.UID\n"
    "  where (A.DAT between :BDAT and :EDAT) and (:SNO = 0 or SNO = :SNO) and (:PID = 0 or PID = :PID) and "
    "(A.SIGN between 1 and 2) and (B.STATUS & 1 = 0)\n"
    ") A\n"
    "group by A.PID\n"
    "order by A.PID";

// This is the scale query grouped and filtered by CID instead of PID. Here SIGN 1 to 2 excludes
// voided sales, STATUS bit 1 excludes deleted lines, and bit 2 moves a line's QTY into WEIGHT.
// SQLite's total() returns a float and 0.0 when nothing matches, never NULL, which is why expected
// texts read "1.0" and "0.0".
constexpr const char* kGroupByClerk =
    "select CID, total(A.QTY) as QTY, total(A.WEIGHT) as WEIGHT, total(A.SLAMT) as SLAMT, total(A.SLAMT - "
    "A.DISAMT) as NETAMT, total(A.DISAMT) as DISAMT\n"
    "from\n"
    "(\n"
    "  select A.CID, B.NETAMT as SLAMT, B.DISAMT,\n"
    "    case when B.STATUS & 2 = 0 then B.QTY else 0 end as QTY,\n"
    "    case when B.STATUS & 2 = 2 then B.QTY else 0 end as WEIGHT\n"
    "  from POS_HEAD A inner join POS_DETAIL B on A.UID = B.UID\n"
    "  where (A.DAT between :BDAT and :EDAT) and (:SNO = 0 or SNO = :SNO) and (:CID = 0 or CID = :CID) and "
    "(A.SIGN between 1 and 2) and (B.STATUS & 1 = 0)\n"
    ") A\n"
    "group by A.CID\n"
    "order by A.CID";

// The averages are net amount divided by quantity or weight. Each falls to integer 0, not 0.0,
// when its total or net is not positive. max() picks one name and one BLCNO per PLU, and lines
// without a PLUNO form their own group. A zero parameter disables its condition.
constexpr const char* kGroupByPlu =
    "select PLUNO, PLUNAME, BLCNO, QTY, WEIGHT, SLAMT, NETAMT, DISAMT,\n"
    "  case when WEIGHT > 0 and NETAMT_WEIGHT > 0 then NETAMT_WEIGHT / WEIGHT else 0 end as AVGPRC_WEIGHT,\n"
    "  case when QTY > 0    and NETAMT_QTY > 0    then NETAMT_QTY / QTY       else 0 end as AVGPRC_QTY\n"
    "from\n"
    "(\n"
    "  select PLUNO, max(PLUNAME) as PLUNAME, max(BLCNO) as BLCNO,\n"
    "    total(QTY)           as QTY,\n"
    "    total(WEIGHT)        as WEIGHT,\n"
    "    total(SLAMT)         as SLAMT,\n"
    "    total(SLAMT - DISAMT)as NETAMT,\n"
    "    total(DISAMT)        as DISAMT,\n"
    "    total(NETAMT_QTY)    as NETAMT_QTY,\n"
    "    total(NETAMT_WEIGHT) as NETAMT_WEIGHT\n"
    "  from\n"
    "  (\n"
    "    select B.PLUNO, B.PLUNAME, B.BLCNO, B.NETAMT as SLAMT, B.DISAMT,\n"
    "      case when B.STATUS & 2 = 0 then B.QTY else  0 end as QTY,\n"
    "      case when B.STATUS & 2 = 2 then B.QTY else  0 end as WEIGHT,\n"
    "      case when B.STATUS & 2 = 0 then B.NETAMT - B.DISAMT else  0 end as NETAMT_QTY,\n"
    "      case when B.STATUS & 2 = 2 then B.NETAMT - B.DISAMT else  0 end as NETAMT_WEIGHT\n"
    "    from POS_HEAD A inner join POS_DETAIL B on A.UID = B.UID\n"
    "    where (A.DAT between :BDAT and :EDAT) and (:SNO = 0 or SNO = :SNO) and (:PID = 0 or PID = :PID) and "
    "(A.SIGN between 1 and 2) and (B.STATUS & 1 = 0) and (:PLUNO = 0 or :PLUNO = B.PLUNO) and (:GRPNO = 0 or "
    ":GRPNO = B.GRPNO) and (:DPTNO = 0 or :DPTNO = B.DPTNO)\n"
    "  ) A\n"
    "  group by PLUNO\n"
    ") B\n"
    "order by PLUNO";

// The fixture holds four transactions with known figures that the tests below total by hand.
class SalesQueries : public store::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Machine 3: a sale on New Year's Eve with a weighed line (1.250 kg at
    // 8.00 = 10.00, discount 1.00), two counted loaves (2 x 2.20) and a
    // deleted line; a return of one loaf on 1 January; a voided sale.
    SaleRecord eve = sale(1, {{2016, 12, 31}, {23, 59, 58}});
    // Clerk 4 also owns machine 7's sale through the default, as the clerk summary's totals show.
    eve.clerkNo = 4;
    eve.items = {item(1, 1001, money(800), Amount::fromUnits(12500), money(1000), true),
                 item(2, 3001, money(220), Amount::fromWhole(2), money(440)),
                 item(3, 5001, money(999), Amount::fromWhole(1), money(999))};
    eve.items[0].discount = money(100);
    // The deleted line is still listed in the journal lines, but every summary leaves it out.
    eve.items[2].status = content::kLineDeleted;
    eve.payments = {payment(1, 1, money(1340))};
    // A return made by clerk 5, so that clerk's totals come out negative.
    SaleRecord back = sale(2, {{2017, 1, 1}, {0, 0, 1}}, content::kSaleTypeReturn);
    back.clerkNo = 5;
    back.items = {item(1, 3001, money(220), Amount::fromWhole(1), money(220))};
    back.payments = {payment(1, 1, money(220))};
    // A voided sale: the journal lists it, while the summaries, which take only SIGN 1 and 2, skip
    // its 5 kg.
    SaleRecord voided = sale(3, {{2017, 1, 1}, {9, 0, 0}}, content::kSaleTypeCancelled);
    voided.items = {item(1, 1001, money(800), Amount::fromWhole(5), money(4000), true)};
    SaleRecord other = sale(4, {{2017, 1, 2}, {9, 0, 0}});
    // A second machine, so summaries by scale get two groups and a machine filter can single it
    // out.
    other.machineNo = 7;
    other.items = {item(1, 3001, money(220), Amount::fromWhole(3), money(660))};
    const SaleRecord all[] = {eve, back, voided, other};
    storeSales(conn(), all);
  }

  // NULL cells become the text "NULL", the same marking the reference queries use, so both sides
  // compare as strings.
  static std::vector<std::string> texts(ReportRow row) {
    std::vector<std::string> r;
    for (const auto& cell : row) r.push_back(cell ? std::string(*cell) : "NULL");
    return r;
  }

  // The report's rows are gathered in delivery order from runReport's callback.
  Rows rows(SalesReport report, SalesFilter f) {
    Rows out;
    runReport(conn(), report, f, [&](ReportRow row) { out.push_back(texts(row)); });
    return out;
  }

  static SalesFilter range(std::string begin, std::string end) {
    SalesFilter f;
    f.begin = std::move(begin);
    f.end = std::move(end);
    return f;
  }
};

TEST_F(SalesQueries, TheJournalListsVoidedSalesInTimeOrderAcrossTheNewYear) {
  // New Year's Eve through the end of 1 January covers the eve sale, the return and the voided
  // sale, but not the sale of 2 January.
  const Rows heads = rows(SalesReport::Journal, range("2016-12-31 00:00:00", "2017-01-01 23:59:59"));
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(heads[0][2], "2016-12-31 23:59:58");
  EXPECT_EQ(heads[1][2], "2017-01-01 00:00:01");
  // The third head is the voided sale, and column 12 holds its type code 8.
  EXPECT_EQ(heads[2][12], "8");
  // The end bound is inclusive: a range ending exactly at 00:00:01 still takes in the return.
  EXPECT_EQ(rows(SalesReport::Journal, range("2017-01-01 00:00:00", "2017-01-01 00:00:01")).size(), 1u);
  SalesFilter byMachine = range("2016-01-01 00:00:00", "2017-12-31 23:59:59");
  byMachine.machineNo = 7;
  // Only the sale of 2 January comes from machine 7.
  EXPECT_EQ(rows(SalesReport::Journal, byMachine).size(), 1u);
}

TEST_F(SalesQueries, JournalLinesSplitWeightFromCountAndPaymentsFollowTheirTransaction) {
  const std::string uid = "3-20161231235958-1";
  Rows lines;
  // Cells are dereferenced without a check, because these columns are expected to be non-NULL for
  // every line.
  runJournalDetail(conn(), SalesReport::JournalLines, uid, [&](ReportRow row) {
    lines.push_back({std::string(*row[0]), std::string(*row[6]), std::string(*row[7]), std::string(*row[9]),
                     std::string(*row[10])});
  });
  // ID, QTY, WEIGHT, SLAMT, NETAMT
  EXPECT_EQ(
      lines,
      (Rows{{"1", "0", "1.25", "10", "9"}, {"2", "2", "0", "4.4", "4.4"}, {"3", "1", "0", "9.99", "9.99"}}));
  int payments = 0;
  runJournalDetail(conn(), SalesReport::JournalPayments, uid, [&](ReportRow row) {
    ++payments;
    // Column 3 is the amount paid: 10.00 - 1.00 + 4.40 = 13.40.
    EXPECT_EQ(*row[3], "13.4");
  });
  EXPECT_EQ(payments, 1);
}

TEST_F(SalesQueries, SummariesCountSalesAndReturnsWithoutDeletedLinesOrVoidedSales) {
  // The range covers all four transactions.
  const SalesFilter year = range("2016-12-31 00:00:00", "2017-01-31 23:59:59");
  // PID, QTY, WEIGHT, SLAMT, NETAMT, DISAMT: machine 3 = 2 - 1 loaves, 1.25 kg,
  // 10 + 4.40 - 2.20 gross, 1.00 discount.
  EXPECT_EQ(rows(SalesReport::ByScale, year),
            (Rows{{"3", "1.0", "1.25", "12.2", "11.2", "1.0"}, {"7", "3.0", "0.0", "6.6", "6.6", "0.0"}}));
  // Clerk 4 sold 2 + 3 loaves and 1.25 kg. Their gross is 10.00 + 4.40 + 6.60 = 21.0, and the 1.00
  // discount leaves 20.0.
  EXPECT_EQ(rows(SalesReport::ByClerk, year),
            (Rows{{"4", "5.0", "1.25", "21.0", "20.0", "1.0"}, {"5", "-1.0", "0.0", "-2.2", "-2.2", "0.0"}}))
      << "clerk 4 served machine 3's sale and machine 7's";
  const Rows plu = rows(SalesReport::ByPlu, year);
  ASSERT_EQ(plu.size(), 2u);
  // PLU 1001 sold by weight only: average = net 9.00 / 1.25 kg; no count average.
  EXPECT_EQ(plu[0][0], "1001");
  // The weight average is 9.00 / 1.25 = 7.2.
  EXPECT_DOUBLE_EQ(std::stod(plu[0][8]), 7.2);
  // The count average falls to the CASE's integer 0, which is why it reads "0" rather than "0.0".
  EXPECT_EQ(plu[0][9], "0");
  // PLU 3001: 2 - 1 + 3 loaves for 4.40 - 2.20 + 6.60.
  EXPECT_EQ(plu[1][3], "4.0");
  // The net for PLU 3001 is 4.40 - 2.20 + 6.60 = 8.8.
  EXPECT_DOUBLE_EQ(std::stod(plu[1][6]), 8.8);
  // The count average is 8.8 / 4 = 2.2.
  EXPECT_DOUBLE_EQ(std::stod(plu[1][9]), 2.2);
  SalesFilter onePlu = year;
  onePlu.pluNo = 3001;
  onePlu.machineNo = 3;
  // PLU 3001 on machine 3 leaves a single group.
  EXPECT_EQ(rows(SalesReport::ByPlu, onePlu).size(), 1u);
}

TEST_F(SalesQueries, SummariesGiveWhatTheirGroupByQueriesGive) {
  // Lines at the edges: a PLU under a second name, lines without a name,
  // quantity or discount, and a line without a PLU number.
  conn().db().exec(
      "insert into POS_HEAD(UID, SNO, DAT, PID, CID, SIGN) values('9-20170103090000-9', 9, '2017-01-03 "
      "09:00:00', "
      "9, 4, 1);"
      "insert into POS_DETAIL(UID, ID, STATUS, PLUNO, PLUNAME, BLCNO, GRPNO, DPTNO, QTY, NETAMT, DISAMT) "
      "values"
      "('9-20170103090000-9', 1, 0, 3001, 'Zwieback', 'B7', 2, 1, 1, 2.2, 0.3),"
      "('9-20170103090000-9', 2, 2, 3001, null, null, 2, 1, null, 1.05, null),"
      "('9-20170103090000-9', 3, 0, null, 'loose', null, 3, 1, 2, 4, 0),"
      "('9-20170103090000-9', 4, 2, 1001, 'Apples', null, 2, 1, 0.333, 1.1, 0.05);");
  // Seven copies of the full range. Filters 1 to 5 each add one condition, and filter 0 has none.
  std::vector<SalesFilter> filters(7, range("2016-12-31 00:00:00", "2017-01-31 23:59:59"));
  filters[1].machineNo = 3;
  filters[2].clerkNo = 4;
  filters[3].pluNo = 3001;
  filters[4].groupNo = 2;
  filters[5].serialNo = 9;
  // The end lies before the begin, so every report must return no rows and a count of 0.
  filters[6].end = "2016-12-01 00:00:00";  // nothing
  const std::pair<SalesReport, const char*> reports[] = {{SalesReport::ByScale, kGroupByScale},
                                                         {SalesReport::ByClerk, kGroupByClerk},
                                                         {SalesReport::ByPlu, kGroupByPlu}};
  // Runs the reference SQL with the same filter and requires the report's rows and its count to
  // match it.
  const auto expectGroupByRows = [&](SalesReport report, const char* groupBy, const SalesFilter& f,
                                     const std::string& what) {
    SQLite::Statement q(conn().db(), groupBy);
    const std::pair<const char*, std::variant<std::string, std::int64_t>> values[] = {
        {":BDAT", f.begin},  {":EDAT", f.end},    {":SNO", f.serialNo},  {":PID", f.machineNo},
        {":CID", f.clerkNo}, {":PLUNO", f.pluNo}, {":GRPNO", f.groupNo}, {":DPTNO", f.departmentNo}};
    for (const auto& [name, value] : values) {
      // SQLite numbers parameters from 1, so an index of 0 means the query lacks that name and it
      // is not bound. Strings bind as text and numbers as integers, following the variant.
      if (q.getIndex(name) > 0) std::visit([&](const auto& v) { q.bind(name, v); }, value);
    }
    Rows expected;
    while (q.executeStep()) {
      std::vector<std::string> r;
      for (int c = 0; c < q.getColumnCount(); ++c)
        r.push_back(q.isColumnNull(c) ? "NULL" : q.getColumn(c).getString());
      expected.push_back(std::move(r));
    }
    EXPECT_EQ(rows(report, f), expected) << "report " << static_cast<int>(report) << ", " << what;
    // countReport must agree with the reference row count, including 0 for the empty filter.
    EXPECT_EQ(countReport(conn(), report, f), expected.size());
  };
  for (const auto& [report, groupBy] : reports) {
    for (std::size_t i = 0; i < filters.size(); ++i)
      expectGroupByRows(report, groupBy, filters[i], "filter " + std::to_string(i));
  }
  // Inside a transaction the summary counts what the transaction wrote.
  store::TransactionGuard open(conn());
  conn().db().exec(
      "insert into POS_HEAD(UID, SNO, DAT, PID, CID, SIGN) values('11-20170103100000-1', 1, '2017-01-03 "
      "10:00:00', "
      "11, 4, 1);"
      "insert into POS_DETAIL(UID, ID, STATUS, PLUNO, QTY, NETAMT, DISAMT) values"
      "('11-20170103100000-1', 1, 0, 3001, 1, 2.2, 0);");
  for (const auto& [report, groupBy] : reports) expectGroupByRows(report, groupBy, filters[0], "uncommitted");
  // PID sorts as a number: 3, 7, 9, 11. So machine 11 comes last, whereas text order would place
  // it first.
  EXPECT_EQ(rows(SalesReport::ByScale, filters[0]).back()[0], "11");
}

TEST_F(SalesQueries, DeletingARangeRemovesItsTransactionsWholeAndNothingElse) {
  // The range holds the eve sale and the return. The voided sale at 09:00 lies outside it.
  EXPECT_EQ(deleteSales(conn(), "2016-12-31 00:00:00", "2017-01-01 00:00:01"), 2);
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 2);
  // The voided sale's line and machine 7's line remain. Only the deleted transactions had
  // payments, so POS_PAY ends up empty.
  EXPECT_EQ(scalar("select count(*) from POS_DETAIL"), 2);
  EXPECT_EQ(scalar("select count(*) from POS_PAY"), 0);
  // The bounds are bound as values, so this text matches no date and deletes nothing.
  EXPECT_EQ(deleteSales(conn(), "x' or '1'='1", "z"), 0) << "texts are values, never SQL";
  EXPECT_EQ(scalar("select count(*) from POS_HEAD"), 2);
}

TEST_F(SalesQueries, ACursorHandsTheSameRowsInBatchesAndLetsOtherQueriesRunBetween) {
  const SalesFilter all = range("2016-01-01 00:00:00", "2017-12-31 23:59:59");
  for (const SalesReport report : {SalesReport::Journal, SalesReport::ByScale}) {
    const Rows whole = rows(report, all);
    // The journal has four heads, and the scale summary has two machines, 3 and 7.
    ASSERT_EQ(whole.size(), report == SalesReport::Journal ? 4u : 2u);
    // The batch sizes cover one row per fetch, an uneven split (3 + 1), a batch of exactly the
    // full size, and one larger than the result.
    for (const std::size_t batch : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{100}}) {
      ReportCursor cursor(conn(), report, all);
      Rows seen;
      std::size_t batches = 0;
      bool more = true;
      // fetch returns false once the rows are exhausted. It may also do so after a final fetch
      // that hands over nothing.
      while (more) {
        const std::size_t before = seen.size();
        more = cursor.fetch(batch, [&](ReportRow row) { seen.push_back(texts(row)); });
        EXPECT_LE(seen.size() - before, batch);
        ++batches;
        // The same report run in full meanwhile on the same connection.
        EXPECT_EQ(rows(report, all).size(), whole.size());
      }
      EXPECT_EQ(seen, whole) << "batch " << batch;
      // There are at least ceil(rows / batch) fetches: for example, 4 rows at batch 3 need (4 + 2)
      // / 3 = 2.
      EXPECT_GE(batches, (whole.size() + batch - 1) / batch);
    }
  }
  // A cursor over one transaction's lines, selected by its UID.
  ReportCursor lines(conn(), SalesReport::JournalLines, std::string_view("3-20161231235958-1"));
  std::size_t n = 0;
  // Three lines fit in a batch of 10, so the first fetch already reports that nothing is left.
  EXPECT_FALSE(lines.fetch(10, [&](ReportRow) { ++n; }));
  EXPECT_EQ(n, 3u);
}

}  // namespace
}  // namespace steelyard::exchange
