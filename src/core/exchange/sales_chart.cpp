/*
 * Turns the per-key net totals from totalSales into labelled bars for one chart kind. The kind is
 * cast straight to a SalesKey, so each chart kind asks for the key with the same enumerator value.
 * Hours fill a fixed 24-slot frame. addDays turns days into an unbroken calendar run. Departments
 * and groups pass through in the order the totals arrive. PLUs are cut to the kTopPlus highest.
 * kChartKinds pairs each kind with its command-line name and title.
 */
#include "core/exchange/sales_chart.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>

namespace steelyard::exchange {

using mainconsts::Id;

// chartKindInfo indexes this table by the enum's value, so its rows must stay in ChartKind order.
const ChartKindInfo kChartKinds[5] = {
    {ChartKind::Hour, "hour", Id::str_chart_by_hour},
    {ChartKind::Day, "day", Id::str_chart_by_day},
    {ChartKind::Department, "department", Id::str_chart_by_department},
    {ChartKind::Group, "group", Id::str_chart_by_group},
    {ChartKind::Plu, "plu", Id::str_chart_by_plu},
};

const ChartKindInfo& chartKindInfo(ChartKind kind) { return kChartKinds[static_cast<int>(kind)]; }

// Exact, case-sensitive match on the command-line name; an unknown name gives nullopt.
std::optional<ChartKind> chartKindNamed(std::string_view name) {
  for (const ChartKindInfo& k : kChartKinds)
    if (name == k.name) return k.kind;
  return std::nullopt;
}

namespace {

using namespace std::chrono;

// Splits a yyyymmdd integer, e.g. 20240304 into 2024, 3 and 4; an impossible date such as 20240230
// is not ok() and is dropped by addDays.
year_month_day dayOf(std::int64_t yyyymmdd) {
  return year_month_day{year(static_cast<int>(yyyymmdd / 10000)),
                        month(static_cast<unsigned>(yyyymmdd / 100 % 100)),
                        day(static_cast<unsigned>(yyyymmdd % 100))};
}

// A total without a key is labelled with the catalog's text.
std::string keyLabel(const SalesTotal& t) {
  return t.key ? std::to_string(*t.key) : std::string(mainconsts::text(Id::str_chart_no_key));
}

// Days without sales between the first and the last one count as 0, so the
// bars stand at even steps of time.
void addDays(ChartFigure& figure, const std::vector<SalesTotal>& totals) {
  // Takes the totals as ascending by key: the first and last kept days bound the range, and next
  // only moves forward through them.
  std::vector<const SalesTotal*> days;
  for (const SalesTotal& t : totals)
    if (t.key && dayOf(*t.key).ok()) days.push_back(&t);
  if (days.empty()) return;
  const sys_days last{dayOf(*days.back()->key)};
  auto next = days.begin();
  // Steps one calendar day at a time, e.g. totals for 20240228 and 20240302 give 2024-02-28,
  // 02-29, 03-01 and 03-02, with the middle two at 0.
  for (sys_days d{dayOf(*days.front()->key)}; d <= last; d += std::chrono::days(1)) {
    const year_month_day ymd{d};
    const std::int64_t key = static_cast<int>(ymd.year()) * 10000 + static_cast<unsigned>(ymd.month()) * 100 +
                             static_cast<unsigned>(ymd.day());
    double value = 0;
    if (next != days.end() && *(*next)->key == key) value = (*next++)->net;
    figure.bars.push_back({fmt::format("{:04}-{:02}-{:02}", key / 10000, key / 100 % 100, key % 100), value});
  }
}

}  // namespace

ChartFigure salesChart(store::Connection& c, ChartKind kind, const SalesFilter& filter) {
  const std::vector<SalesTotal> totals = totalSales(c, static_cast<SalesKey>(kind), filter);
  ChartFigure figure;
  figure.kind = kind;
  switch (kind) {
    case ChartKind::Hour:
      // Pre-fills all 24 hours so quiet hours still show; a null key or one outside 0-23 is
      // dropped.
      for (int hour = 0; hour < 24; ++hour) figure.bars.push_back({fmt::format("{:02}", hour), 0});
      for (const SalesTotal& t : totals)
        if (t.key && *t.key >= 0 && *t.key < 24) figure.bars[static_cast<std::size_t>(*t.key)].value = t.net;
      break;
    case ChartKind::Day:
      addDays(figure, totals);
      break;
    case ChartKind::Department:
    case ChartKind::Group:
      for (const SalesTotal& t : totals) figure.bars.push_back({keyLabel(t), t.net});
      break;
    case ChartKind::Plu: {
      std::vector<const SalesTotal*> order;
      for (const SalesTotal& t : totals) order.push_back(&t);
      // With fewer than kTopPlus totals, all of them are shown.
      const std::size_t shown = std::min(order.size(), kTopPlus);
      // Equal sales keep the PLU number order (the totals come in it).
      std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                        [](const SalesTotal* x, const SalesTotal* y) {
                          // On a tie the pointer addresses decide: they point into one vector, so
                          // this keeps the totals' own order.
                          return x->net != y->net ? x->net > y->net : x < y;
                        });
      for (std::size_t i = 0; i < shown; ++i) {
        const SalesTotal& t = *order[i];
        // The label is the key, followed by the name when there is one.
        figure.bars.push_back({t.name.empty() ? keyLabel(t) : keyLabel(t) + " " + t.name, t.net});
      }
      break;
    }
  }
  return figure;
}

}  // namespace steelyard::exchange
