#include "core/exchange/sales_export.h"

#include <SQLiteCpp/Statement.h>

#include <memory>
#include <pugixml.hpp>
#include <sstream>

#include "core/exchange/export_file.h"
#include "core/i18n/error.h"
#include "core/store/transaction_guard.h"

namespace steelyard::exchange {

namespace {

using mainconsts::Id;

const char* tableNameOf(SalesReport report) {
  switch (report) {
    case SalesReport::ByScale:
      return "SALES_BY_SCALE";
    case SalesReport::ByClerk:
      return "SALES_BY_CLERK";
    default:
      return "SALES_BY_PLU";
  }
}

// ---- journal document -----------------------------------------------------------

// The journal's head columns written per transaction, in this order.
constexpr const char* kHeadElements[] = {"SNO", "DAT", "SID", "PID", "CID", "SIGN"};
constexpr const char* kLineElements[] = {"ID",     "STATUS", "PLUNO",  "PLUNAME", "BCD",
                                         "BLCNO",  "QTY",    "WEIGHT", "SLPRC",   "SLAMT",
                                         "NETAMT", "DISAMT", "DPTNO",  "GRPNO",   "TAGNO"};
constexpr const char* kPayElements[] = {"ID", "PMID", "PMAMT", "PMNO"};

// Appends the named columns of a row that have a value, as child elements.
template <std::size_t N>
void appendValues(pugi::xml_node parent, SalesReport report, ReportRow row, const char* const (&names)[N]) {
  const auto columns = reportColumns(report);
  for (const char* name : names) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (std::string_view(columns[i].field) != name) continue;
      if (row[i] && !row[i]->empty()) parent.append_child(name).text().set(std::string(*row[i]).c_str());
      break;
    }
  }
}

// ---- import ------------------------------------------------------------------------

constexpr const char* kDeleteDetail = "delete from POS_DETAIL where UID = :UID";
constexpr const char* kDeletePay = "delete from POS_PAY    where UID = :UID";
constexpr const char* kDeleteHead = "delete from POS_HEAD   where UID = :UID";
constexpr const char* kInsertHead =
    "insert into POS_HEAD(UID, SNO, DAT, VIPNO, VIPNAME, POINT, SID, PID, CID, GID, AID, INVNO, GNO, FX, "
    "SIGN, "
    "STATUS) values(:UID, :SNO, :DAT, :VIPNO, :VIPNAME, :POINT, :SID, :PID, :CID, :GID, :AID, :INVNO, :GNO, "
    ":FX, "
    ":SIGN, :STATUS)";
constexpr const char* kInsertDetail =
    "insert into POS_DETAIL(UID, ID, PLUNO, PLUNAME, BCD, BLCNO, ADDR, GRPNO, DPTNO, SLPRC, QTY, NETAMT, "
    "DISAMT, "
    "STATUS, TAGNO) values(:UID, :ID, :PLUNO, :PLUNAME, :BCD, :BLCNO, :ADDR, :GRPNO, :DPTNO, :SLPRC, :QTY, "
    ":NETAMT, :DISAMT, :STATUS, :TAGNO)";
constexpr const char* kInsertPay =
    "insert into POS_PAY(UID, ID, PMID, PMAMT, PMNO, PMSNO, BLCAMT_BFE, BLCAMT_AFT) values(:UID, :ID, :PMID, "
    ":PMAMT, :PMNO, :PMSNO, :BLCAMT_BFE, :BLCAMT_AFT)";

// The columns each insert takes from the same-named child elements.
constexpr const char* kHeadFields[] = {"SNO", "DAT", "VIPNO", "VIPNAME", "POINT", "SID",  "PID",   "CID",
                                       "GID", "AID", "INVNO", "GNO",     "FX",    "SIGN", "STATUS"};
constexpr const char* kDetailFields[] = {"ID",    "PLUNO", "PLUNAME", "BCD",    "BLCNO",  "ADDR",   "GRPNO",
                                         "DPTNO", "SLPRC", "QTY",     "NETAMT", "DISAMT", "STATUS", "TAGNO"};
constexpr const char* kPayFields[] = {"ID", "PMID", "PMAMT", "PMNO", "PMSNO", "BLCAMT_BFE", "BLCAMT_AFT"};

// Binds :UID to the key and every field to the text of the same-named child
// element; a field without one stays NULL.
template <std::size_t N>
void bindChildren(SQLite::Statement& q, pugi::xml_node node, const std::string& uid,
                  const char* const (&fields)[N]) {
  q.bind(":UID", uid);
  std::string parameter;
  for (const char* field : fields) {
    const pugi::xml_node child = node.child(field);
    if (!child) continue;
    parameter.assign(":").append(field);
    q.bind(parameter.c_str(), std::string(child.child_value()));
  }
}

// A line as the journal document writes it carries the amount before the
// discount as SLAMT (its NETAMT is net of the discount) and a weighed
// line's quantity as WEIGHT: both go back to the columns they came from,
// so that an exported journal imports unchanged.
void bindJournalLine(SQLite::Statement& q, pugi::xml_node line) {
  if (const pugi::xml_node gross = line.child("SLAMT")) q.bind(":NETAMT", std::string(gross.child_value()));
  const pugi::xml_node weight = line.child("WEIGHT");
  const pugi::xml_node status = line.child("STATUS");
  if (weight && status && (std::atoi(status.child_value()) & 2))
    q.bind(":QTY", std::string(weight.child_value()));
}

// A deferred read transaction for the life of a scope (unless the caller
// has one open): every statement in it reads the same state.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(store::Connection& c) : c_(c), own_(!c.inTransaction()) {
    if (own_) c_.exec("BEGIN");
  }
  ~ReadSnapshot() {
    if (!own_) return;
    try {
      if (c_.inTransaction()) c_.exec("COMMIT");  // it only read; open cursors stay valid
    } catch (...) {
    }
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  store::Connection& c_;
  bool own_;
};

std::string keyOf(pugi::xml_node tran) {
  std::string time = tran.child("DAT").child_value();
  std::erase_if(time, [](char ch) { return ch == '-' || ch == ':' || ch == ' '; });
  return std::string(tran.child("PID").child_value()) + "-" + time + "-" + tran.child("SNO").child_value();
}

}  // namespace

std::size_t exportSalesSummary(store::Connection& c, SalesReport report, const SalesFilter& filter,
                               const std::string& fileName, ExportFormat format) {
  std::vector<Column> columns;
  std::vector<std::size_t> shown;
  const auto fields = reportColumns(report);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i].shown) continue;
    shown.push_back(i);
    columns.push_back({std::string(mainconsts::text(fields[i].title)),
                       fields[i].number ? ColumnKind::Number : ColumnKind::Text});
  }
  ExportFile file(fileName);
  CsvOptions csv;
  csv.headerRow = false;
  const auto writer = makeTableWriter(file.stream(), format, columns, tableNameOf(report), csv);
  std::vector<Cell> cells(shown.size());
  runReport(c, report, filter, [&](ReportRow row) {
    for (std::size_t i = 0; i < shown.size(); ++i) cells[i] = row[shown[i]];
    writer->writeRow(cells);
  });
  writer->finish();
  file.commit();
  return static_cast<std::size_t>(writer->rowCount());
}

std::size_t exportSalesJournal(store::Connection& c, const SalesFilter& filter, const std::string& fileName,
                               const ExchangeProgress& progress) {
  // The count and the rows come from one snapshot, so that a collection
  // running meanwhile changes neither.
  const ReadSnapshot snapshot(c);
  const std::size_t total = progress ? countReport(c, SalesReport::Journal, filter) : 0;
  ExportFile file(fileName);
  std::ostream& out = file.stream();
  out << "<?xml version=\"1.0\"?>\n";
  // One transaction at a time, printed as the whole document would print
  // it: a journal of a million lines never sits in memory.
  pugi::xml_document one;
  std::size_t done = 0;
  runReport(c, SalesReport::Journal, filter, [&](ReportRow row) {
    reportProgress(progress, done, total, Id::err_sales_cancelled);
    if (done++ == 0) out << "<tran_items>\n";
    one.reset();
    pugi::xml_node tran = one.append_child("tran_item");
    appendValues(tran, SalesReport::Journal, row, kHeadElements);
    // A view into the journal's row: it stays put while the details run.
    const std::string_view uid = row[0].value_or("");
    pugi::xml_node lines = tran.append_child("detail_items");
    runJournalDetail(c, SalesReport::JournalLines, uid, [&](ReportRow line) {
      appendValues(lines.append_child("detail_item"), SalesReport::JournalLines, line, kLineElements);
    });
    pugi::xml_node pays = tran.append_child("pay_items");
    runJournalDetail(c, SalesReport::JournalPayments, uid, [&](ReportRow pay) {
      appendValues(pays.append_child("pay_item"), SalesReport::JournalPayments, pay, kPayElements);
    });
    tran.print(out, "  ", pugi::format_default, pugi::encoding_utf8, 1);
  });
  out << (done ? "</tran_items>\n" : "<tran_items />\n");
  file.commit();
  return done;
}

std::size_t importSalesXml(store::Connection& c, const std::vector<std::string>& fileNames,
                           const ExchangeProgress& progress) {
  std::size_t imported = 0;
  for (std::size_t fileNo = 0; fileNo < fileNames.size(); ++fileNo) {
    const std::string& name = fileNames[fileNo];
    reportProgress(progress, fileNo, fileNames.size(), Id::err_sales_cancelled);
    pugi::xml_document doc;
    // pugixml expands no entity beyond the five predefined ones and reads no DTD.
    const pugi::xml_parse_result parsed = doc.load_file(name.c_str(), pugi::parse_default);
    if (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error)
      throw Exception::fromCatalog(Id::sys_file_open_error, name, parsed.description());
    if (!parsed) {
      throw Exception::fromCatalog(Id::err_sales_xml_malformed, name, static_cast<int>(parsed.offset),
                                   parsed.description());
    }
    store::TransactionGuard t(c);
    for (pugi::xml_node tran : doc.document_element().children()) {
      if (tran.type() != pugi::node_element) continue;
      if (imported % 256 == 255) reportProgress(progress, fileNo, fileNames.size(), Id::err_sales_cancelled);
      const std::string uid = keyOf(tran);
      for (const char* sql : {kDeleteDetail, kDeletePay, kDeleteHead}) {
        SQLite::Statement& q = c.statement(sql);
        q.bind(":UID", uid);
        q.exec();
      }
      SQLite::Statement& head = c.statement(kInsertHead);
      bindChildren(head, tran, uid, kHeadFields);
      head.exec();
      for (pugi::xml_node line : tran.child("detail_items").children()) {
        if (line.type() != pugi::node_element) continue;
        SQLite::Statement& q = c.statement(kInsertDetail);
        bindChildren(q, line, uid, kDetailFields);
        bindJournalLine(q, line);
        q.exec();
      }
      for (pugi::xml_node pay : tran.child("pay_items").children()) {
        if (pay.type() != pugi::node_element) continue;
        SQLite::Statement& q = c.statement(kInsertPay);
        bindChildren(q, pay, uid, kPayFields);
        q.exec();
      }
      ++imported;
    }
    t.commit();
  }
  return imported;
}

}  // namespace steelyard::exchange
