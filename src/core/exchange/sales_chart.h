#pragma once
// The figures of the sales charts: the net sales by hour of day, by day, by
// department, by main group and of the top ten PLUs, as labelled values.
// The desktop's chart page and `steelyard-cli sales chart` draw the same
// figure; its numbers come from totalSales, so a chart always agrees with
// the summaries over the same filter.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange/sales_queries.h"
#include "core/i18n/mainconsts.h"

namespace steelyard::exchange {

enum class ChartKind { Hour, Day, Department, Group, Plu };

struct ChartBar {
  std::string label;
  double value = 0;  // net sales
};

struct ChartFigure {
  ChartKind kind = ChartKind::Hour;
  std::vector<ChartBar> bars;
};

constexpr std::size_t kTopPlus = 10;

struct ChartKindInfo {
  ChartKind kind;
  const char* name;  // as the command line takes it
  mainconsts::Id title;
};
extern const ChartKindInfo kChartKinds[5];

const ChartKindInfo& chartKindInfo(ChartKind kind);
std::optional<ChartKind> chartKindNamed(std::string_view name);

// The figure over the filter: every hour 00-23; every day from the first to
// the last day with sales (days without any at 0); departments and groups in
// number order; the ten PLUs with the highest net sales, highest first.
ChartFigure salesChart(store::Connection& c, ChartKind kind, const SalesFilter& filter);

}  // namespace steelyard::exchange
