#include "core/exchange/sales_queries.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core/exchange/table_export.h"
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

constexpr const char* kByScale =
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

constexpr const char* kByClerk =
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

constexpr const char* kByPlu =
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

const char* sqlOf(SalesReport report) {
  switch (report) {
    case SalesReport::Journal:
      return kJournal;
    case SalesReport::JournalLines:
      return kJournalLines;
    case SalesReport::JournalPayments:
      return kJournalPayments;
    case SalesReport::ByScale:
      return kByScale;
    case SalesReport::ByClerk:
      return kByClerk;
    case SalesReport::ByPlu:
      return kByPlu;
  }
  return kJournal;
}

// Binds a parameter the statement has; the queries name different subsets.
template <typename T>
void bindIfUsed(SQLite::Statement& q, const char* name, const T& value) {
  if (q.getIndex(name) > 0) q.bind(name, value);
}

void bindFilter(SQLite::Statement& q, const SalesFilter& f) {
  bindIfUsed(q, ":BDAT", f.begin);
  bindIfUsed(q, ":EDAT", f.end);
  bindIfUsed(q, ":SNO", f.serialNo);
  bindIfUsed(q, ":PID", f.machineNo);
  bindIfUsed(q, ":CID", f.clerkNo);
  bindIfUsed(q, ":PLUNO", f.pluNo);
  bindIfUsed(q, ":GRPNO", f.groupNo);
  bindIfUsed(q, ":DPTNO", f.departmentNo);
}

}  // namespace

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
  SQLite::Statement& q = c.statement(sqlOf(report));
  bindFilter(q, f);
  forEachRow(q, row);
}

std::size_t countReport(store::Connection& c, SalesReport report, const SalesFilter& f) {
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

ReportCursor::ReportCursor(store::Connection& c, SalesReport report, const SalesFilter& filter)
    : query_(std::make_unique<SQLite::Statement>(c.db(), sqlOf(report))) {
  bindFilter(*query_, filter);
}

ReportCursor::ReportCursor(store::Connection& c, SalesReport report, std::string_view uid)
    : query_(std::make_unique<SQLite::Statement>(c.db(), sqlOf(report))) {
  query_->bind(":UID", std::string(uid));
}

ReportCursor::~ReportCursor() = default;

bool ReportCursor::fetch(std::size_t limit, const std::function<void(ReportRow)>& row) {
  if (!done_) done_ = forEachRow(*query_, row, limit);
  return !done_;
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
  t.commit();
  return deleted;
}

}  // namespace steelyard::exchange
