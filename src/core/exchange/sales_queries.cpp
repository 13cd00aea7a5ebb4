#include "core/exchange/sales_queries.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <future>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/exchange/table_export.h"
#include "core/store/audit_trail.h"
#include "core/store/transaction_guard.h"

namespace steelyard::exchange {

namespace {

using mainconsts::Id;

constexpr const char* kJournal =
    "select UID, SNO, DAT, VIPNO, VIPNAME, SID, PID, CID, GID, AID, INVNO, GNO, SIGN\n"
    "from POS_HEAD\n"
    "where (DAT between :BDAT and :EDAT) and (:SNO = 0 or SNO = :SNO) and (:PID = 0 or PID = :PID) and "
    "(:CID = 0 or CID = :CID) and (SIGN in (1, 2, 8))\n"
    "order by DAT";

constexpr const char* kJournalLines =
    "select ID, STATUS, PLUNO, PLUNAME, BCD, BLCNO,\n"
    "  case when STATUS & 2 = 0 then QTY else 0 end as QTY,\n"
    "  case when STATUS & 2 = 2 then QTY else 0 end as WEIGHT,\n"
    "  SLPRC, NETAMT as SLAMT, NETAMT - DISAMT as NETAMT, DISAMT, TRACECODE, PACKCODE, DPTNO, GRPNO, "
    "SALETRCCODE, TAGNO\n"
    "from POS_DETAIL\n"
    "where UID = :UID\n"
    "order by ID";

constexpr const char* kJournalPayments =
    "select UID, ID, PMID, PMAMT, PMNO, PMSNO, BLCAMT_BFE, BLCAMT_AFT\n"
    "from POS_PAY\n"
    "where UID = :UID\n"
    "order by ID";

// The summaries' counted lines: the join and the filters of the summary
// queries, one row per line of a sale or return that is not deleted: group
// key, STATUS, QTY, NETAMT, DISAMT and, for the PLU summary, PLUNAME and
// BLCNO. SummaryRows totals them instead of a GROUP BY, which would sort
// every line first and cost more than the join itself.
struct SummaryLines {
  const char* columns;
  const char* filters;
};

constexpr SummaryLines kByScaleLines{"A.PID, B.STATUS, B.QTY, B.NETAMT, B.DISAMT",
                                     "(:PID = 0 or PID = :PID)"};
constexpr SummaryLines kByClerkLines{"A.CID, B.STATUS, B.QTY, B.NETAMT, B.DISAMT",
                                     "(:CID = 0 or CID = :CID)"};
constexpr SummaryLines kByPluLines{
    "B.PLUNO, B.STATUS, B.QTY, B.NETAMT, B.DISAMT, B.PLUNAME, B.BLCNO",
    "(:PID = 0 or PID = :PID) and (:PLUNO = 0 or :PLUNO = B.PLUNO) and (:GRPNO = 0 or :GRPNO = B.GRPNO) and "
    "(:DPTNO = 0 or :DPTNO = B.DPTNO)"};

// The totals' lines take every filter; the key is worked out from the
// stored time for the hour of day and the day (as YYYYMMDD).
constexpr const char* kTotalsFilters =
    "(:PID = 0 or PID = :PID) and (:CID = 0 or CID = :CID) and (:PLUNO = 0 or :PLUNO = B.PLUNO) and "
    "(:GRPNO = 0 or :GRPNO = B.GRPNO) and (:DPTNO = 0 or :DPTNO = B.DPTNO)";
constexpr SummaryLines kTotalsLines[] = {
    {"cast(substr(A.DAT, 12, 2) as integer), B.STATUS, B.QTY, B.NETAMT, B.DISAMT", kTotalsFilters},
    {"cast(substr(A.DAT, 1, 4) || substr(A.DAT, 6, 2) || substr(A.DAT, 9, 2) as integer), B.STATUS, B.QTY, "
     "B.NETAMT, B.DISAMT",
     kTotalsFilters},
    {"B.DPTNO, B.STATUS, B.QTY, B.NETAMT, B.DISAMT", kTotalsFilters},
    {"B.GRPNO, B.STATUS, B.QTY, B.NETAMT, B.DISAMT", kTotalsFilters},
    {"B.PLUNO, B.STATUS, B.QTY, B.NETAMT, B.DISAMT, B.PLUNAME, B.BLCNO", kTotalsFilters},
};

const SummaryLines& summaryLinesOf(SalesReport report) {
  return report == SalesReport::ByScale   ? kByScaleLines
         : report == SalesReport::ByClerk ? kByClerkLines
                                          : kByPluLines;
}

// A part's time range ends before :EDAT, except the last part's.
std::string summaryLinesSql(const SummaryLines& l, bool endIncluded) {
  return std::string("select ") + l.columns +
         "\nfrom POS_HEAD A inner join POS_DETAIL B on A.UID = B.UID\nwhere " +
         (endIncluded ? "(A.DAT between :BDAT and :EDAT)" : "(A.DAT >= :BDAT and A.DAT < :EDAT)") +
         " and (:SNO = 0 or SNO = :SNO) and " + kCountedLines + " and " + l.filters;
}

constexpr ReportColumn kJournalColumns[] = {
    {"UID", Id::str_sales_col_uid, false, false},
    {"SNO", Id::str_sales_col_sno},
    {"DAT", Id::str_sales_col_dat, true, false},
    {"VIPNO", Id::str_sales_col_vipno, false, false},
    {"VIPNAME", Id::str_sales_col_vipname, false, false},
    {"SID", Id::str_sales_col_sid, true, false},
    {"PID", Id::str_sales_col_pid},
    {"CID", Id::str_sales_col_cid},
    {"GID", Id::str_sales_col_gid, false},
    {"AID", Id::str_sales_col_aid, false},
    {"INVNO", Id::str_sales_col_invno, false},
    {"GNO", Id::str_sales_col_gno, false},
    {"SIGN", Id::str_sales_col_sign},
};
constexpr ReportColumn kLineColumns[] = {
    {"ID", Id::str_sales_col_id},
    {"STATUS", Id::str_sales_col_status},
    {"PLUNO", Id::str_sales_col_pluno},
    {"PLUNAME", Id::str_sales_col_pluname, true, false},
    {"BCD", Id::str_sales_col_bcd, true, false},
    {"BLCNO", Id::str_sales_col_blcno, true, false},
    {"QTY", Id::str_sales_col_qty},
    {"WEIGHT", Id::str_sales_col_weight},
    {"SLPRC", Id::str_sales_col_slprc},
    {"SLAMT", Id::str_sales_col_slamt},
    {"NETAMT", Id::str_sales_col_netamt},
    {"DISAMT", Id::str_sales_col_disamt},
    {"TRACECODE", Id::str_sales_col_tracecode, false, false},
    {"PACKCODE", Id::str_sales_col_packcode, false, false},
    {"DPTNO", Id::str_sales_col_dptno},
    {"GRPNO", Id::str_sales_col_grpno},
    {"SALETRCCODE", Id::str_sales_col_saletrccode, false, false},
    {"TAGNO", Id::str_sales_col_tagno},
};
constexpr ReportColumn kPaymentColumns[] = {
    {"UID", Id::str_sales_col_uid, false, false},
    {"ID", Id::str_sales_col_id},
    {"PMID", Id::str_sales_col_pmid},
    {"PMAMT", Id::str_sales_col_pmamt},
    {"PMNO", Id::str_sales_col_pmno, true, false},
    {"PMSNO", Id::str_sales_col_pmsno, false, false},
    {"BLCAMT_BFE", Id::str_sales_col_blcamt_bfe, false},
    {"BLCAMT_AFT", Id::str_sales_col_blcamt_aft, false},
};
constexpr ReportColumn kByScaleColumns[] = {
    {"PID", Id::str_sales_col_pid},       {"QTY", Id::str_sales_col_qty},
    {"WEIGHT", Id::str_sales_col_weight}, {"SLAMT", Id::str_sales_col_slamt},
    {"NETAMT", Id::str_sales_col_netamt}, {"DISAMT", Id::str_sales_col_disamt},
};
constexpr ReportColumn kByClerkColumns[] = {
    {"CID", Id::str_sales_col_cid},       {"QTY", Id::str_sales_col_qty},
    {"WEIGHT", Id::str_sales_col_weight}, {"SLAMT", Id::str_sales_col_slamt},
    {"NETAMT", Id::str_sales_col_netamt}, {"DISAMT", Id::str_sales_col_disamt},
};
constexpr ReportColumn kByPluColumns[] = {
    {"PLUNO", Id::str_sales_col_pluno},
    {"PLUNAME", Id::str_sales_col_pluname, true, false},
    {"BLCNO", Id::str_sales_col_blcno, true, false},
    {"QTY", Id::str_sales_col_qty},
    {"WEIGHT", Id::str_sales_col_weight},
    {"SLAMT", Id::str_sales_col_slamt},
    {"NETAMT", Id::str_sales_col_netamt},
    {"DISAMT", Id::str_sales_col_disamt},
    {"AVGPRC_WEIGHT", Id::str_sales_col_avgprc_weight},
    {"AVGPRC_QTY", Id::str_sales_col_avgprc_qty},
};

bool isSummary(SalesReport report) {
  return report == SalesReport::ByScale || report == SalesReport::ByClerk || report == SalesReport::ByPlu;
}

const char* sqlOf(SalesReport report) {
  switch (report) {
    case SalesReport::JournalLines:
      return kJournalLines;
    case SalesReport::JournalPayments:
      return kJournalPayments;
    default:
      return kJournal;
  }
}

// Hands each filter value with its parameter name to `bind`.
template <typename Bind>
void forEachFilterValue(const SalesFilter& f, Bind&& bind) {
  bind(":BDAT", f.begin);
  bind(":EDAT", f.end);
  bind(":SNO", f.serialNo);
  bind(":PID", f.machineNo);
  bind(":CID", f.clerkNo);
  bind(":PLUNO", f.pluNo);
  bind(":GRPNO", f.groupNo);
  bind(":DPTNO", f.departmentNo);
}

// Binds the parameters the statement has; the queries name different subsets.
void bindFilter(SQLite::Statement& q, const SalesFilter& f) {
  forEachFilterValue(f, [&](const char* name, const auto& value) {
    if (q.getIndex(name) > 0) q.bind(name, value);
  });
}

// SQLite's text of a REAL, so that totals read as the database would give them.
std::string realText(double value) {
  char text[40];
  sqlite3_snprintf(sizeof text, text, "%!.15g", value);
  return text;
}

// The summary's line query on the C interface: it reads every counted
// line, and the wrapper's per-column objects would double the loop's cost.
class LineQuery {
 public:
  LineQuery(store::Connection& c, const std::string& sql, const SalesFilter& f) : db_(c.db().getHandle()) {
    sqlite3_stmt* prepared = nullptr;
    check(sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &prepared, nullptr));
    statement_.reset(prepared);
    forEachFilterValue(f, [&](const char* name, const auto& value) {
      const int index = sqlite3_bind_parameter_index(prepared, name);
      if (index == 0) return;
      if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
        check(
            sqlite3_bind_text(prepared, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC));
      } else {
        check(sqlite3_bind_int64(prepared, index, value));
      }
    });
  }

  bool next() {
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) check(rc);
    return true;
  }
  bool isNull(int i) const { return sqlite3_column_type(statement_.get(), i) == SQLITE_NULL; }
  std::int64_t integer(int i) const { return sqlite3_column_int64(statement_.get(), i); }
  double real(int i) const { return sqlite3_column_double(statement_.get(), i); }
  std::optional<std::string_view> text(int i) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), i));
    if (!bytes) return std::nullopt;
    return std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), i)));
  }

 private:
  void check(int rc) const {
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
  }
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement_{nullptr, &sqlite3_finalize};
};

// One group's totals, added up as total() does: in line order, as doubles,
// NULLs left out; the names as max() picks them (bytewise, NULLs left out).
struct SummaryGroup {
  std::optional<std::string> key;  // as the first line gives it
  std::int64_t number = 0;         // the key's value
  double qty = 0, weight = 0, sold = 0, net = 0, discount = 0, netQty = 0, netWeight = 0;
  std::optional<std::string> name, reference;

  void add(const LineQuery& q, bool named) {
    const bool weighed = (q.integer(1) & 2) != 0;
    if (!q.isNull(2)) (weighed ? weight : qty) += q.real(2);
    const bool hasAmount = !q.isNull(3), hasDiscount = !q.isNull(4);
    const double amount = q.real(3), discountOf = q.real(4);
    if (hasAmount) sold += amount;
    if (hasDiscount) discount += discountOf;
    if (hasAmount && hasDiscount) {
      net += amount - discountOf;
      (weighed ? netWeight : netQty) += amount - discountOf;
    }
    if (named) {
      keepGreater(name, q.text(5));
      keepGreater(reference, q.text(6));
    }
  }

  // Adds the totals of a later part of the lines.
  void merge(const SummaryGroup& later) {
    qty += later.qty;
    weight += later.weight;
    sold += later.sold;
    net += later.net;
    discount += later.discount;
    netQty += later.netQty;
    netWeight += later.netWeight;
    keepGreater(name, later.name);
    keepGreater(reference, later.reference);
  }

  static void keepGreater(std::optional<std::string>& kept, std::optional<std::string_view> text) {
    if (text && (!kept || *text > *kept)) kept.emplace(*text);
  }
};

// The groups of a summary, or of one part of its lines.
class SummaryGroups {
 public:
  // The group of a key (nullKey: the NULL key); keyText gives the key's text
  // when the group is new.
  template <typename KeyText>
  SummaryGroup& of(bool nullKey, std::int64_t key, KeyText&& keyText) {
    std::size_t& index = nullKey ? nullGroup_.emplace(nullGroup_.value_or(groups_.size()))
                                 : byKey_.try_emplace(key, groups_.size()).first->second;
    if (index == groups_.size()) {
      SummaryGroup& added = groups_.emplace_back();
      if (!nullKey) added.key.emplace(keyText());
      added.number = key;
    }
    return groups_[index];
  }

  void merge(const SummaryGroups& later) {
    for (const SummaryGroup& g : later.groups_) of(!g.key, g.number, [&] { return *g.key; }).merge(g);
  }

  // In the queries' order: a NULL key first, then by value.
  std::vector<const SummaryGroup*> ordered() const {
    std::vector<const SummaryGroup*> order;
    for (const SummaryGroup& g : groups_) order.push_back(&g);
    std::sort(order.begin(), order.end(), [](const SummaryGroup* x, const SummaryGroup* y) {
      if (!x->key || !y->key) return !x->key && y->key;
      return x->number < y->number;
    });
    return order;
  }

 private:
  std::vector<SummaryGroup> groups_;
  std::unordered_map<std::int64_t, std::size_t> byKey_;
  std::optional<std::size_t> nullGroup_;
};

SummaryGroups totalLines(store::Connection& c, const SummaryLines& lines, bool named, const SalesFilter& f,
                         bool endIncluded) {
  SummaryGroups groups;
  LineQuery q(c, summaryLinesSql(lines, endIncluded), f);
  while (q.next()) groups.of(q.isNull(0), q.integer(0), [&] { return *q.text(0); }).add(q, named);
  return groups;
}

// Up to one part of [begin, end] per core (at most four), cut at even times
// between the first and the last transaction in it: the join is most of a
// summary's cost, and each part runs on a connection of its own. Inside a
// transaction of `c` one part only: other connections would not see it.
std::vector<std::string> partBounds(store::Connection& c, const SalesFilter& f) {
  const unsigned parts = c.inTransaction() ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::string> bounds{f.begin};
  // min and max each in a subquery of their own: the index then finds each
  // at once, where one select of both would walk the whole range.
  SQLite::Statement& q = c.statement(
      "select datetime(FIRST + (LAST - FIRST) * ?1 / ?2) from (select\n"
      "  julianday((select min(DAT) from POS_HEAD where DAT between ?3 and ?4)) as FIRST,\n"
      "  julianday((select max(DAT) from POS_HEAD where DAT between ?3 and ?4)) as LAST)");
  for (unsigned i = 1; i < parts; ++i) {
    q.reset();
    q.bind(1, static_cast<int>(i));
    q.bind(2, static_cast<int>(parts));
    q.bind(3, f.begin);
    q.bind(4, f.end);
    if (!q.executeStep() || q.getColumn(0).isNull()) break;
    std::string bound = q.getColumn(0).getString();
    if (bound > bounds.back() && bound <= f.end) bounds.push_back(std::move(bound));
  }
  q.reset();
  bounds.push_back(f.end);
  return bounds;
}

// The groups of the lines over the whole filter, each part of the range
// totalled on a connection of its own.
SummaryGroups totalParts(store::Connection& c, const SummaryLines& lines, bool named, const SalesFilter& f) {
  const std::vector<std::string> bounds = partBounds(c, f);
  const auto partFilter = [&](std::size_t i) {
    SalesFilter part = f;
    part.begin = bounds[i];
    part.end = bounds[i + 1];
    return part;
  };
  const std::size_t last = bounds.size() - 2;
  // The later parts' connections (short-lived, so not registered with the
  // database), opened here; when a part fails or the caller's connection
  // is interrupted (a stale query cancelled), the others are interrupted
  // too rather than read to their end.
  std::vector<std::shared_ptr<store::Connection>> own;
  std::vector<std::future<SummaryGroups>> later;
  SummaryGroups groups;
  try {
    for (std::size_t i = 1; i <= last; ++i) {
      own.push_back(std::make_shared<store::Connection>(store::Connection::open(c.path())));
      later.push_back(
          std::async(std::launch::async, [&lines, named, i, last, part = partFilter(i), conn = own.back()] {
            return totalLines(*conn, lines, named, part, i == last);
          }));
    }
    groups = totalLines(c, lines, named, partFilter(0), last == 0);
    for (auto& part : later) groups.merge(part.get());
  } catch (...) {
    for (const auto& conn : own) sqlite3_interrupt(conn->db().getHandle());
    throw;
  }
  return groups;
}

}  // namespace

// A summary worked out whole: it has a row per scale, clerk or PLU, never
// per line, so its rows are few and are kept as texts.
struct SummaryRows {
  std::size_t width = 0;
  std::vector<std::optional<std::string>> cells;

  SummaryRows(store::Connection& c, SalesReport report, const SalesFilter& f) {
    const bool named = report == SalesReport::ByPlu;
    const SummaryGroups groups = totalParts(c, summaryLinesOf(report), named, f);
    const std::vector<const SummaryGroup*> order = groups.ordered();
    width = reportColumns(report).size();
    cells.reserve(order.size() * width);
    for (const SummaryGroup* g : order) {
      cells.push_back(g->key);
      if (named) {
        cells.push_back(g->name);
        cells.push_back(g->reference);
      }
      for (const double total : {g->qty, g->weight, g->sold, g->net, g->discount})
        cells.emplace_back(realText(total));
      if (named) {
        // The averages are the integer 0 where the query's case says so.
        cells.emplace_back(g->weight > 0 && g->netWeight > 0 ? realText(g->netWeight / g->weight) : "0");
        cells.emplace_back(g->qty > 0 && g->netQty > 0 ? realText(g->netQty / g->qty) : "0");
      }
    }
  }

  std::size_t rows() const { return width ? cells.size() / width : 0; }

  // Hands rows [from, from + limit) to `row`; returns the row after the last.
  std::size_t forEach(std::size_t from, std::size_t limit, const std::function<void(ReportRow)>& row) const {
    std::vector<Cell> view(width);
    const std::size_t to = std::min(rows(), from + std::min(limit, rows()));
    for (std::size_t r = from; r < to; ++r) {
      for (std::size_t i = 0; i < width; ++i) {
        const auto& cell = cells[r * width + i];
        view[i] = cell ? Cell(*cell) : Cell();
      }
      row(view);
    }
    return to;
  }
};

std::span<const ReportColumn> reportColumns(SalesReport report) {
  switch (report) {
    case SalesReport::Journal:
      return kJournalColumns;
    case SalesReport::JournalLines:
      return kLineColumns;
    case SalesReport::JournalPayments:
      return kPaymentColumns;
    case SalesReport::ByScale:
      return kByScaleColumns;
    case SalesReport::ByClerk:
      return kByClerkColumns;
    case SalesReport::ByPlu:
      return kByPluColumns;
  }
  return {};
}

void runReport(store::Connection& c, SalesReport report, const SalesFilter& f,
               const std::function<void(ReportRow)>& row) {
  if (isSummary(report)) {
    SummaryRows(c, report, f).forEach(0, SIZE_MAX, row);
    return;
  }
  SQLite::Statement& q = c.statement(sqlOf(report));
  bindFilter(q, f);
  forEachRow(q, row);
}

bool reportUsesFilter(SalesReport report, std::string_view parameter) {
  const std::string sql =
      isSummary(report) ? summaryLinesSql(summaryLinesOf(report), true) : std::string(sqlOf(report));
  return sql.find(parameter) != std::string::npos;
}

std::size_t countReport(store::Connection& c, SalesReport report, const SalesFilter& f) {
  if (isSummary(report)) return SummaryRows(c, report, f).rows();
  SQLite::Statement& q = c.statement(std::string("select count(*) from (") + sqlOf(report) + ")");
  bindFilter(q, f);
  q.executeStep();
  const auto count = static_cast<std::size_t>(q.getColumn(0).getInt64());
  q.reset();
  return count;
}

void runJournalDetail(store::Connection& c, SalesReport report, std::string_view uid,
                      const std::function<void(ReportRow)>& row) {
  SQLite::Statement& q = c.statement(sqlOf(report));
  q.bind(":UID", std::string(uid));
  forEachRow(q, row);
}

ReportCursor::ReportCursor(store::Connection& c, SalesReport report, const SalesFilter& filter) {
  if (isSummary(report)) {
    summary_ = std::make_unique<SummaryRows>(c, report, filter);
  } else {
    query_ = std::make_unique<SQLite::Statement>(c.db(), sqlOf(report));
    bindFilter(*query_, filter);
  }
}

ReportCursor::ReportCursor(store::Connection& c, SalesReport report, std::string_view uid)
    : query_(std::make_unique<SQLite::Statement>(c.db(), sqlOf(report))) {
  query_->bind(":UID", std::string(uid));
}

ReportCursor::~ReportCursor() = default;

bool ReportCursor::fetch(std::size_t limit, const std::function<void(ReportRow)>& row) {
  if (summary_) {
    summaryRow_ = summary_->forEach(summaryRow_, limit, row);
    done_ = summaryRow_ == summary_->rows();
  } else if (!done_) {
    done_ = forEachRow(*query_, row, limit);
  }
  return !done_;
}

std::vector<SalesTotal> totalSales(store::Connection& c, SalesKey key, const SalesFilter& filter) {
  const bool named = key == SalesKey::Plu;
  const SummaryGroups groups = totalParts(c, kTotalsLines[static_cast<int>(key)], named, filter);
  std::vector<SalesTotal> totals;
  for (const SummaryGroup* g : groups.ordered()) {
    SalesTotal& t = totals.emplace_back();
    if (g->key) t.key = g->number;
    if (named && g->name) t.name = *g->name;
    t.qty = g->qty;
    t.weight = g->weight;
    t.net = g->net;
  }
  return totals;
}

std::int64_t deleteSales(store::Connection& c, const std::string& begin, const std::string& end) {
  store::TransactionGuard t(c);
  for (const char* sql :
       {"delete from POS_DETAIL where UID in (select UID from POS_HEAD where DAT between ? and ?)",
        "delete from POS_PAY where UID in (select UID from POS_HEAD where DAT between ? and ?)"}) {
    SQLite::Statement& q = c.statement(sql);
    q.bind(1, begin);
    q.bind(2, end);
    q.exec();
  }
  SQLite::Statement& q = c.statement("delete from POS_HEAD where DAT between ? and ?");
  q.bind(1, begin);
  q.bind(2, end);
  const std::int64_t deleted = q.exec();
  const std::string detail = fmt::format("FROM: {}; TO: {}; TRANSACTIONS: {}", begin, end, deleted);
  store::recordAudit(
      c, {.kind = store::AuditKind::Sales, .subject = "POS_HEAD", .action = "delete", .detail = detail});
  t.commit();
  return deleted;
}

}  // namespace steelyard::exchange
