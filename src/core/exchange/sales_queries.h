#pragma once
// The sales reports over POS_HEAD, POS_DETAIL and POS_PAY: the journal
// (transactions, their lines, their payments) and the summaries by scale,
// by clerk and by PLU. Every filter reaches SQL as a bound parameter.
//
// Times are compared as the stored text "YYYY-MM-DD HH:NN:SS", so a range
// and its order are right across years. The summaries count sales and
// returns only (voided transactions are listed in the journal but counted
// nowhere), skip deleted lines and keep weights apart from counts. Their
// lines are totalled in code, on one connection per core for a long range
// (the database's GROUP BY would sort every line first).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/mainconsts.h"
#include "core/store/connection.h"

namespace SQLite {
class Statement;
}

namespace steelyard::exchange {

struct SalesFilter {
  std::string begin;  // stored form, inclusive
  std::string end;
  std::int64_t serialNo = 0;  // 0 = any
  std::int64_t machineNo = 0;
  std::int64_t clerkNo = 0;
  std::int64_t pluNo = 0;  // the PLU summary only
  std::int64_t groupNo = 0;
  std::int64_t departmentNo = 0;
};

// The lines the summaries count, of head A and line B: lines of sales and
// returns that are not deleted. A line's gross is its NETAMT, its net
// NETAMT - DISAMT. Head office totals a store's sales by the same rule.
inline constexpr const char* kCountedLines = "(A.SIGN between 1 and 2) and (B.STATUS & 1 = 0)";

enum class SalesReport { Journal, JournalLines, JournalPayments, ByScale, ByClerk, ByPlu };

struct ReportColumn {
  const char* field;     // the query's column
  mainconsts::Id title;  // its heading
  bool shown = true;     // false: queried, not shown (UID)
  bool number = true;
};

// The columns of a report, in query order.
std::span<const ReportColumn> reportColumns(SalesReport report);

// One row: every column's value as text (numbers as the database gives
// them), or nullopt for NULL. Valid during the call only.
using ReportRow = std::span<const std::optional<std::string_view>>;

// Runs a report; `row` receives each row in report order. The journal's
// lines and payments take the transaction key instead of the filter.
void runReport(store::Connection& c, SalesReport report, const SalesFilter& filter,
               const std::function<void(ReportRow)>& row);
// Whether the report's query applies the filter bound as `parameter`
// (":PID", ":CID", ...), so that a front end offers only those.
bool reportUsesFilter(SalesReport report, std::string_view parameter);
// The number of rows runReport would give.
std::size_t countReport(store::Connection& c, SalesReport report, const SalesFilter& filter);
void runJournalDetail(store::Connection& c, SalesReport report, std::string_view uid,
                      const std::function<void(ReportRow)>& row);

struct SummaryRows;  // a summary's rows, worked out whole

// A report read a batch at a time (a window's grid fetching on demand): the
// statement stays open between batches, on its own prepared statement, so
// several cursors and runReport can be open on one connection at once. A
// summary is worked out when the cursor opens and handed out in batches.
class ReportCursor {
 public:
  ReportCursor(store::Connection& c, SalesReport report, const SalesFilter& filter);
  // The journal's lines or payments of one transaction.
  ReportCursor(store::Connection& c, SalesReport report, std::string_view uid);
  ReportCursor(const ReportCursor&) = delete;
  ReportCursor& operator=(const ReportCursor&) = delete;
  ~ReportCursor();

  // Hands at most `limit` further rows to `row`; false once the result has
  // no more rows.
  bool fetch(std::size_t limit, const std::function<void(ReportRow)>& row);

 private:
  std::unique_ptr<SQLite::Statement> query_;
  std::unique_ptr<SummaryRows> summary_;  // a summary, worked out when the cursor opens
  std::size_t summaryRow_ = 0;
  bool done_ = false;
};

// What the totals are grouped by: the hour of day (0-23), the day (as the
// number YYYYMMDD), the department, the main group or the PLU.
enum class SalesKey { Hour, Day, Department, Group, Plu };

// One group's totals under the summaries' rules; net is the amount less the
// discount. A line without a key counts under no key.
struct SalesTotal {
  std::optional<std::int64_t> key;
  std::string name;  // the PLU's name (SalesKey::Plu)
  double qty = 0, weight = 0, net = 0;
};

// The totals of every key the filtered lines have (every filter applies),
// ordered by key, a missing key first.
std::vector<SalesTotal> totalSales(store::Connection& c, SalesKey key, const SalesFilter& filter);

// Deletes every transaction whose time lies in [begin, end] with its lines
// and payments, in one transaction; returns the number of transactions.
std::int64_t deleteSales(store::Connection& c, const std::string& begin, const std::string& end);

}  // namespace steelyard::exchange
