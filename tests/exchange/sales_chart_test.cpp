// The chart figures against sums worked out by hand over a fixed set of
// sales: a sale and a return on 1 March, a voided sale and a sale of eleven
// PLUs on 3 March, each kind's numbers (not its pixels).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "content/sale_test_support.h"
#include "core/exchange/sales_chart.h"
#include "store/db_test_support.h"

namespace steelyard::exchange {
namespace {

using namespace content::testing;
using content::SaleRecord;

content::SaleItem itemIn(int line, std::int64_t plu, std::int64_t netCents, int department, int group) {
  content::SaleItem i = item(line, plu, money(netCents), Amount::fromWhole(1), money(netCents));
  i.departmentNo = department;
  i.groupNo = group;
  return i;
}

class SalesChart : public store::testing::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // 1 March 08:15, machine 3: PLU 1001 for 10.00 less 1.00 (department 1,
    // group 2), PLU 3001 for 4.40 (department 2, group 5), a deleted line.
    SaleRecord morning = sale(1, {{2024, 3, 1}, {8, 15, 0}});
    morning.items = {itemIn(1, 1001, 1000, 1, 2), itemIn(2, 3001, 440, 2, 5), itemIn(3, 5001, 999, 1, 2)};
    morning.items[0].discount = money(100);
    morning.items[2].status = content::kLineDeleted;
    // 1 March 17:40: PLU 3001 returned for 2.20.
    SaleRecord back = sale(2, {{2024, 3, 1}, {17, 40, 0}}, content::kSaleTypeReturn);
    back.items = {itemIn(1, 3001, 220, 2, 5)};
    // 3 March 09:05: voided, counted nowhere.
    SaleRecord voided = sale(3, {{2024, 3, 3}, {9, 5, 0}}, content::kSaleTypeCancelled);
    voided.items = {itemIn(1, 1001, 4000, 1, 2)};
    // 3 March 17:00, machine 7: PLUs 2001..2011 for 1.00..11.00 (department 3, group 6).
    SaleRecord other = sale(4, {{2024, 3, 3}, {17, 0, 0}});
    other.machineNo = 7;
    for (int n = 1; n <= 11; ++n) other.items.push_back(itemIn(n, 2000 + n, n * 100, 3, 6));
    const SaleRecord all[] = {morning, back, voided, other};
    storeSales(conn(), all);
  }
};

struct ChartCase {
  ChartKind kind;
  std::int64_t machineNo;
  std::vector<std::string> bars;  // "label=value", 0.00 bars of the hours left out
};

std::vector<std::string> shown(const ChartFigure& figure) {
  std::vector<std::string> bars;
  for (const ChartBar& b : figure.bars)
    if (figure.kind != ChartKind::Hour || b.value != 0)
      bars.push_back(fmt::format("{}={:.2f}", b.label, b.value));
  return bars;
}

class SalesChartKinds : public SalesChart, public ::testing::WithParamInterface<ChartCase> {};

TEST_P(SalesChartKinds, FigureHoldsTheNetSalesWorkedOutByHand) {
  const ChartCase& c = GetParam();
  SalesFilter f;
  f.begin = "2024-03-01 00:00:00";
  f.end = "2024-03-31 23:59:59";
  f.machineNo = c.machineNo;
  const ChartFigure figure = salesChart(conn(), c.kind, f);
  EXPECT_EQ(figure.kind, c.kind);
  EXPECT_EQ(shown(figure), c.bars);
  if (c.kind == ChartKind::Hour) {
    EXPECT_EQ(figure.bars.size(), 24u) << "every hour of the day has its bar";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SalesChartKinds,
    ::testing::Values(
        // 08: 9.00 + 4.40; 17: the return -2.20 and 1.00 + ... + 11.00 = 66.00.
        ChartCase{ChartKind::Hour, 0, {"08=13.40", "17=63.80"}},
        // The day between without sales stands at 0.
        ChartCase{ChartKind::Day, 0, {"2024-03-01=11.20", "2024-03-02=0.00", "2024-03-03=66.00"}},
        // Machine 3 sold on 1 March only: its voided sale of 3 March is no day of sales.
        ChartCase{ChartKind::Day, 3, {"2024-03-01=11.20"}},
        ChartCase{ChartKind::Department, 0, {"1=9.00", "2=2.20", "3=66.00"}},
        ChartCase{ChartKind::Department, 7, {"3=66.00"}},
        ChartCase{ChartKind::Group, 0, {"2=9.00", "5=2.20", "6=66.00"}},
        // The ten best: PLU 1001 (9.00) before 2009 (9.00) by number; 3001
        // (2.20), 2002 and 2001 fall out.
        ChartCase{ChartKind::Plu,
                  0,
                  {"2011 PLU 2011=11.00", "2010 PLU 2010=10.00", "1001 PLU 1001=9.00", "2009 PLU 2009=9.00",
                   "2008 PLU 2008=8.00", "2007 PLU 2007=7.00", "2006 PLU 2006=6.00", "2005 PLU 2005=5.00",
                   "2004 PLU 2004=4.00", "2003 PLU 2003=3.00"}}),
    [](const ::testing::TestParamInfo<ChartCase>& info) {
      return std::string(chartKindInfo(info.param.kind).name) + "_machine" +
             std::to_string(info.param.machineNo);
    });

}  // namespace
}  // namespace steelyard::exchange
