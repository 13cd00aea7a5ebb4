#include "core/exchange/sales_export.h"

#include <SQLiteCpp/Statement.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

#include "core/content/sale_record.h"
#include "core/exchange/export_file.h"
#include "core/i18n/codepage.h"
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

// What an element's text must be: the import keys and sums on these, so a
// value the column cannot hold is refused, never stored as text.
enum class FieldKind { Text, Integer, Decimal, Time };

struct Field {
  const char* name;
  FieldKind kind;
  bool required = false;  // the key and the line numbers
};

using enum FieldKind;

// The key's parts and the line status the journal's weight depends on.
constexpr Field kPid{"PID", Integer, true}, kDat{"DAT", Time, true}, kSno{"SNO", Integer, true};
constexpr Field kLineStatus{"STATUS", Integer};

// The columns each insert takes from the same-named child elements.
constexpr Field kHeadFields[] = {kSno,
                                 kDat,
                                 {"VIPNO", Text},
                                 {"VIPNAME", Text},
                                 {"POINT", Decimal},
                                 {"SID", Text},
                                 kPid,
                                 {"CID", Integer},
                                 {"GID", Integer},
                                 {"AID", Integer},
                                 {"INVNO", Integer},
                                 {"GNO", Integer},
                                 {"FX", Integer},
                                 {"SIGN", Integer},
                                 {"STATUS", Integer}};
constexpr Field kDetailFields[] = {
    {"ID", Integer, true}, {"PLUNO", Integer},  {"PLUNAME", Text},  {"BCD", Text},      {"BLCNO", Text},
    {"ADDR", Text},        {"GRPNO", Integer},  {"DPTNO", Integer}, {"SLPRC", Decimal}, {"QTY", Decimal},
    {"NETAMT", Decimal},   {"DISAMT", Decimal}, kLineStatus,        {"TAGNO", Integer}};
constexpr Field kPayFields[] = {{"ID", Integer, true},  {"PMID", Integer}, {"PMAMT", Decimal},
                                {"PMNO", Text},         {"PMSNO", Text},   {"BLCAMT_BFE", Decimal},
                                {"BLCAMT_AFT", Decimal}};
// A journal line's amount before the discount and its weight (see bindJournalLine).
constexpr Field kGrossField{"SLAMT", Decimal};
constexpr Field kWeightField{"WEIGHT", Decimal};

using Value = std::variant<std::int64_t, double, std::string>;

// Where an element sits, for the errors: the transaction's number in the
// file and the path of its container ("detail_items/detail_item[2]/").
struct Place {
  int transaction;
  std::string container;
};

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The checked value of the field's element; nullopt (NULL) when there is
// none or a number is empty.
std::optional<Value> fieldValue(pugi::xml_node node, const Field& field, const Place& at) {
  const pugi::xml_node child = node.child(field.name);
  const std::string_view text = field.kind == Text ? child.child_value() : trimmed(child.child_value());
  const std::string name = at.container + field.name;
  if (field.required && (!child || text.empty()))
    throw Exception::fromCatalog(Id::err_sales_xml_value_missing, at.transaction, name);
  if (!child || (field.kind != Text && text.empty())) return std::nullopt;
  const auto invalid = [&](Id id) {
    return Exception::fromCatalog(id, at.transaction, name, std::string(text));
  };
  switch (field.kind) {
    case Text:
      return std::string(text);
    case Integer: {
      std::int64_t n = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec != std::errc() || end != text.data() + text.size())
        throw invalid(Id::err_sales_xml_value_invalid);
      return n;
    }
    case Decimal: {
      // Plain decimal text: no exponent, no NaN, no decimal comma.
      const auto amount = link::Amount::parse(text);
      if (!amount) throw invalid(Id::err_sales_xml_value_invalid);
      return amount->toDouble();
    }
    case Time: {
      // Only the stored form, so that the key is the one a collection makes.
      const auto when = text.size() == 19 ? content::parseSaleTime(text) : std::nullopt;
      if (!when) throw invalid(Id::err_sales_xml_date_invalid);
      return content::storedSaleTime(*when);
    }
  }
  return std::nullopt;
}

void bindValue(SQLite::Statement& q, const char* field, const Value& value) {
  const std::string parameter = std::string(":") + field;
  std::visit([&](const auto& v) { q.bind(parameter.c_str(), v); }, value);
}

// Binds :UID to the key and every field to the checked text of the
// same-named child element; a field without one stays NULL.
template <std::size_t N>
void bindChildren(SQLite::Statement& q, pugi::xml_node node, const std::string& uid, const Field (&fields)[N],
                  const Place& at) {
  q.bind(":UID", uid);
  for (const Field& field : fields)
    if (const auto value = fieldValue(node, field, at)) bindValue(q, field.name, *value);
}

// A line as the journal document writes it carries the amount before the
// discount as SLAMT (its NETAMT is net of the discount) and a weighed
// line's quantity as WEIGHT: both go back to the columns they came from,
// so that an exported journal imports unchanged.
void bindJournalLine(SQLite::Statement& q, pugi::xml_node line, const Place& at) {
  if (const auto gross = fieldValue(line, kGrossField, at)) bindValue(q, "NETAMT", *gross);
  const auto weight = fieldValue(line, kWeightField, at);
  const auto status = fieldValue(line, kLineStatus, at);
  if (weight && status && (std::get<std::int64_t>(*status) & 2)) bindValue(q, "QTY", *weight);
}

// "PID-YYYYMMDDHHNNSS-SNO", as a collection keys the transaction.
std::string keyOf(pugi::xml_node tran, const Place& at) {
  std::string key;
  for (const Field& field : {kPid, kDat, kSno}) {
    const Value value = *fieldValue(tran, field, at);
    if (!key.empty()) key += '-';
    if (const auto* n = std::get_if<std::int64_t>(&value)) {
      key += std::to_string(*n);
    } else {
      std::string time = std::get<std::string>(value);
      std::erase_if(time, [](char ch) { return ch == '-' || ch == ':' || ch == ' '; });
      key += time;
    }
  }
  return key;
}

// The encoding an XML declaration names ("<?xml version="1.0" encoding="GBK"?>").
std::optional<std::string> declaredEncoding(std::string_view text) {
  if (!text.starts_with("<?xml")) return std::nullopt;
  const std::string_view declaration = text.substr(0, text.find("?>"));
  std::size_t pos = declaration.find("encoding");
  if (pos == std::string_view::npos) return std::nullopt;
  pos = declaration.find_first_of("\"'", pos);
  if (pos == std::string_view::npos) return std::nullopt;
  const std::size_t end = declaration.find(declaration[pos], pos + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(declaration.substr(pos + 1, end - pos - 1));
}

// The file's text as UTF-8 from the encoding it declares (UTF-8 when it
// declares none); UTF-16 and UTF-32 with their byte-order marks are left to
// the parser.
std::string xmlText(const std::string& name, std::string bytes, pugi::xml_encoding& encoding) {
  encoding = pugi::encoding_utf8;
  const std::string_view text(bytes);
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE") ||
      text.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
    encoding = pugi::encoding_auto;
    return bytes;
  }
  const std::string_view body = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  const std::string from = declaredEncoding(body).value_or("UTF-8");
  try {
    return i18n::convert(body, from, "UTF-8");  // for UTF-8 itself: strictly checked
  } catch (const Exception& e) {
    throw Exception::fromCatalog(Id::err_sales_xml_file, name, std::string(e.what()));
  }
}

// A folder fails at its first read (EISDIR).
std::string readFileBytes(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception::fromCatalog(Id::sys_file_open_error, name, std::strerror(errno));
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw Exception::fromCatalog(Id::sys_file_read_error, name, std::strerror(error));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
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
    pugi::xml_encoding encoding{};
    const std::string text = xmlText(name, readFileBytes(name), encoding);
    pugi::xml_document doc;
    // pugixml expands no entity beyond the five predefined ones and reads no DTD.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, encoding);
    if (!parsed) {
      throw Exception::fromCatalog(Id::err_sales_xml_malformed, name, static_cast<int>(parsed.offset),
                                   parsed.description());
    }
    // The whole file or nothing of it.
    store::TransactionGuard t(c);
    int transaction = 0;
    for (pugi::xml_node tran : doc.document_element().children()) {
      if (tran.type() != pugi::node_element) continue;
      if (imported % 256 == 255) reportProgress(progress, fileNo, fileNames.size(), Id::err_sales_cancelled);
      try {
        Place at{++transaction, ""};
        const std::string uid = keyOf(tran, at);
        for (const char* sql : {kDeleteDetail, kDeletePay, kDeleteHead}) {
          SQLite::Statement& q = c.statement(sql);
          q.bind(":UID", uid);
          q.exec();
        }
        SQLite::Statement& head = c.statement(kInsertHead);
        bindChildren(head, tran, uid, kHeadFields, at);
        head.exec();
        const auto insertAll = [&](const char* container, const char* sql, const auto& fields,
                                   bool journalLine) {
          int n = 0;
          for (pugi::xml_node row : tran.child(container).children()) {
            if (row.type() != pugi::node_element) continue;
            at.container = std::string(container) + "/" + row.name() + "[" + std::to_string(++n) + "]/";
            SQLite::Statement& q = c.statement(sql);
            bindChildren(q, row, uid, fields, at);
            if (journalLine) bindJournalLine(q, row, at);
            q.exec();
          }
        };
        insertAll("detail_items", kInsertDetail, kDetailFields, true);
        insertAll("pay_items", kInsertPay, kPayFields, false);
      } catch (const std::exception& e) {  // a refused value or the database's own error
        throw Exception::fromCatalog(Id::err_sales_xml_file, name, std::string(e.what()));
      }
      ++imported;
    }
    t.commit();
  }
  return imported;
}

}  // namespace steelyard::exchange
