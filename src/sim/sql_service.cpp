/*
 * Runs one SQL statement on a scale's SQLite database and encodes the outcome as the reply bytes
 * the station reads. The constructor creates the PLU and SALES tables when missing and adds sample
 * rows only while PLU is empty. execute reads every row into Values first, because field types and
 * string widths depend on all rows. It then picks one type per column, from a recognised declared
 * type or else from the values seen, and writes the header followed by each row's values. Any
 * exception on the way becomes an error reply with status byte 0.
 */
#include "sim/sql_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <cctype>
#include <cstring>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "sim/wire.h"

namespace steelyard::sim {

namespace {

// IF NOT EXISTS lets this run on every open without touching tables that already exist.
constexpr const char* kSampleSchema = R"sql(
CREATE TABLE IF NOT EXISTS PLU(
  PLUNO INTEGER PRIMARY KEY, NAME TEXT NOT NULL, PRICE REAL NOT NULL, UNIT TEXT, DPTNO INTEGER);
CREATE TABLE IF NOT EXISTS SALES(
  SNO INTEGER PRIMARY KEY, DAT TEXT NOT NULL, PLUNO INTEGER, QTY REAL, AMOUNT REAL, CID INTEGER);
)sql";

// DAT is declared TEXT, which declaredFieldType does not map, so these dates go out as strings,
// not as date-time doubles.
constexpr const char* kSampleRows = R"sql(
INSERT INTO PLU VALUES(1001, 'Apples', 3.98, 'kg', 1);
INSERT INTO PLU VALUES(1002, 'Bananas', 2.49, 'kg', 1);
INSERT INTO PLU VALUES(2001, 'Beef mince', 12.90, 'kg', 2);
INSERT INTO PLU VALUES(3001, 'Rye bread', 2.20, 'pc', 3);
INSERT INTO PLU VALUES(4001, '茶叶蛋', 1.50, 'pc', 4);
INSERT INTO SALES VALUES(1, '2024-03-04 08:12:40', 1001, 1.235, 4.92, 1);
INSERT INTO SALES VALUES(2, '2024-03-04 08:20:05', 2001, 0.512, 6.60, 1);
INSERT INTO SALES VALUES(3, '2024-03-04 09:01:17', 3001, 2, 4.40, 2);
INSERT INTO SALES VALUES(4, '2024-03-05 10:44:52', 1002, 0.870, 2.17, 2);
)sql";

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

// Low byte first: 0x0102 is written as 02 01.
void appendLe16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The length counts bytes, not characters, so multi-byte UTF-8 text is sized by its encoded
// length.
void appendSized(Bytes& out, std::string_view text) {
  wire::appendLe32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Used for int32, int64 and double values; a double goes out as its in-memory 8 bytes.
template <typename T>
void appendRaw(Bytes& out, T value) {
  // The stream is little-endian, like the machines this runs on.
  std::uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Status byte 0, then the LE32-sized message text.
Bytes errorReply(std::string_view text) {
  Bytes reply{0};
  appendSized(reply, text);
  return reply;
}

// A column declared with one of these types is sent as that dataset field
// type, so a scale's tables can show every type the station reads.
std::optional<std::uint8_t> declaredFieldType(const char* declared) {
  // A missing declared type means the column is typed from its values instead.
  if (!declared) return std::nullopt;
  std::string name(declared);
  // Upper-cased so "bigint" matches "BIGINT". The whole name must match, so "INTEGER" or
  // "VARCHAR(10)" get no declared type and fall back to value typing.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<std::string_view, std::uint8_t> kTypes[] = {
      {"SMALLINT", 2}, {"INT", 3},  {"WORD", 4},      {"BOOLEAN", 5},    {"FLOAT", 6},    {"DOUBLE", 6},
      {"CURRENCY", 7}, {"MONEY", 7}, {"BCD", 8},      {"DECIMAL", 8},    {"DATE", 9},     {"TIME", 10},
      {"DATETIME", 11}, {"TIMESTAMP", 11}, {"AUTOINC", 14}, {"BIGINT", 25}};
  for (const auto& [text, type] : kTypes)
    if (name == text) return type;
  return std::nullopt;
}

// "YYYY-MM-DD", "HH:MM:SS" or both as days since 1899-12-30 (the dataset's
// date-time); a number is taken as it is.
double dateTimeValue(const Value& v) {
  // Numbers pass through unchanged and are taken to be day counts already.
  if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto d = std::get_if<double>(&v)) return *d;
  const auto* s = std::get_if<std::string>(&v);
  // A null becomes 0, which is the epoch day 1899-12-30 itself.
  if (!s) return 0;
  int y = 1899, mo = 12, d = 30, h = 0, mi = 0, sec = 0;
  // A full "YYYY-MM-DD HH:MM:SS" fills six fields, and a bare date fills three with the time left
  // at zero. With fewer than three, e.g. "08:12:40" (8 read, then '-' fails against ':'), the date
  // is reset to the epoch and the text is read again as a time of day.
  if (std::sscanf(s->c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) < 3) {
    y = 1899, mo = 12, d = 30;
    std::sscanf(s->c_str(), "%d:%d:%d", &h, &mi, &sec);
  }
  using namespace std::chrono;
  // Whole days between the calendar dates: "1900-01-01" gives 2.
  const auto days = (sys_days{year{y} / mo / d} - sys_days{year{1899} / December / 30}).count();
  // The time adds a day fraction: 12:00:00 adds 0.5.
  return static_cast<double>(days) + (h * 3600 + mi * 60 + sec) / 86400.0;
}

// Used both for string field values and for measuring widths; a null gives an empty string.
std::string asText(const Value& v) {
  if (auto i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) return fmt::format("{}", *d);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  return {};
}

}  // namespace

SqlService::SqlService(const std::filesystem::path& database)
    : db_(std::make_unique<SQLite::Database>(database.string(),
                                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)) {
  db_->exec(kSampleSchema);
  SQLite::Statement count(*db_, "SELECT COUNT(*) FROM PLU");
  // Seeding depends only on PLU being empty, so rows already there are kept, and an emptied PLU
  // table gets the samples again on the next open.
  if (count.executeStep() && count.getColumn(0).getInt64() == 0) db_->exec(kSampleRows);
}

SqlService::~SqlService() = default;

Bytes SqlService::execute(const std::string& statement) {
  // An empty or whitespace-only statement is refused before it reaches SQLite.
  if (std::all_of(statement.begin(), statement.end(), [](unsigned char c) { return std::isspace(c); })) {
    return errorReply("empty statement");
  }
  try {
    SQLite::Statement query(*db_, statement);
    // Statements that return no result columns, such as INSERT, report 0 here.
    const int columns = query.getColumnCount();
    std::vector<std::vector<Value>> rows;
    while (query.executeStep()) {
      auto& row = rows.emplace_back();
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        const SQLite::Column column = query.getColumn(c);
        // The type is checked per value, so one column can hold integers, doubles, text and nulls
        // across its rows.
        if (column.isInteger()) {
          row.emplace_back(column.getInt64());
        } else if (column.isFloat()) {
          row.emplace_back(column.getDouble());
        } else if (column.isNull()) {
          row.emplace_back(std::monostate{});
        } else {
          row.emplace_back(column.getString());
        }
      }
    }
    // No result columns or no rows both give the "done, no rows" reply, so an empty SELECT looks
    // the same as an UPDATE.
    if (columns == 0 || rows.empty()) return Bytes{1, 0};

    // One type per field, from the values: text wins, then float, then integer.
    std::vector<std::uint8_t> types(static_cast<std::size_t>(columns), fieldtype::String);
    // Widths start at 1, so a string field holding only empty texts still has size 1.
    std::vector<std::size_t> widths(static_cast<std::size_t>(columns), 1);
    std::vector<std::optional<std::uint8_t>> declared;
    for (int c = 0; c < columns; ++c) {
      try {
        // Declared types are looked up only after stepping, and only for columns that came back
        // with rows.
        declared.push_back(declaredFieldType(query.getColumnDeclaredType(c)));
      } catch (const SQLite::Exception&) {  // an expression has no declared type
        declared.push_back(std::nullopt);
      }
    }
    for (std::size_t c = 0; c < types.size(); ++c) {
      bool text = false, real = false, integer = false;
      for (const auto& row : rows) {
        text |= std::holds_alternative<std::string>(row[c]);
        real |= std::holds_alternative<double>(row[c]);
        integer |= std::holds_alternative<std::int64_t>(row[c]);
        widths[c] = std::max(widths[c], asText(row[c]).size());
      }
      // For example, values 3 and 2.5 give Float, 3 and "x" give String, and a column of only
      // nulls gives String.
      types[c] = text || !(real || integer) ? fieldtype::String
                 : real                      ? fieldtype::Float
                                             : fieldtype::LargeInt;
      // A recognised declared type overrides the type found from the values.
      if (declared[c]) types[c] = *declared[c];
    }

    Bytes stream;
    appendLe16(stream, static_cast<std::uint16_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // The column name serves as both the display label and the field name.
      const std::string name = query.getColumnName(c);
      appendSized(stream, name);  // display label
      appendSized(stream, name);  // field name
      const auto i = static_cast<std::size_t>(c);
      // Only string fields carry a size: the longest text form, capped at 65535. Every other type
      // sends 0.
      appendLe16(stream, types[i] == fieldtype::String
                             ? static_cast<std::uint16_t>(std::min<std::size_t>(widths[i], 0xFFFF))
                             : 0);
      stream.push_back(types[i]);
      stream.push_back(0);  // not read-only
    }
    for (const auto& row : rows) {
      for (std::size_t c = 0; c < types.size(); ++c) {
        const Value& v = row[c];
        switch (types[c]) {
          // A value that is not an integer (text, double or null) is sent as 0.
          case fieldtype::LargeInt: {
            auto i = std::get_if<std::int64_t>(&v);
            appendRaw<std::int64_t>(stream, i ? *i : 0);
            break;
          }
          // Integers are widened to double; text and null become 0.
          case fieldtype::Float: {
            double d = 0;
            if (auto i = std::get_if<std::int64_t>(&v)) d = static_cast<double>(*i);
            if (auto f = std::get_if<double>(&v)) d = *f;
            appendRaw<double>(stream, d);
            break;
          }
          // The 2-byte, 4-byte and autoincrement types all go out as 32 bits, with the int64
          // narrowed by the cast.
          case 2:
          case 3:
          case 4:
          case 14: {
            auto i = std::get_if<std::int64_t>(&v);
            appendRaw<std::int32_t>(stream, static_cast<std::int32_t>(i ? *i : 0));
            break;
          }
          // Only a nonzero integer is sent as 1; doubles, text and nulls are sent as 0.
          case 5: {
            auto i = std::get_if<std::int64_t>(&v);
            stream.push_back(i && *i != 0 ? 1 : 0);
            break;
          }
          // Currency and BCD follow the same rule as Float: an 8-byte double.
          case 7:
          case 8: {
            double d = 0;
            if (auto i = std::get_if<std::int64_t>(&v)) d = static_cast<double>(*i);
            if (auto f = std::get_if<double>(&v)) d = *f;
            appendRaw<double>(stream, d);
            break;
          }
          case 9:
          case 10:
          // Dates, times and date-times are sent as day counts from dateTimeValue.
          case 11: appendRaw<double>(stream, dateTimeValue(v)); break;
          // Only String reaches this branch, since each type declaredFieldType can return has its
          // own case.
          default: appendSized(stream, asText(v)); break;
        }
      }
    }
    // Status 1, row flag 1, then the LE32 stream length and the stream itself.
    Bytes reply{1, 1};
    wire::appendLe32(reply, static_cast<std::uint32_t>(stream.size()));
    reply.insert(reply.end(), stream.begin(), stream.end());
    return reply;
  } catch (const std::exception& e) {
    return errorReply(e.what());
  }
}

}  // namespace steelyard::sim
