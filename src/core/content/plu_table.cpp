/*
 * Maps XBAS_PLU_MAIN rows to and from PluRecord through one table of columns, kColumns, where each
 * entry names the record member it fills: an integer, a text or a fixed-point amount. A query's
 * column positions are looked up by name once, and readRow then fills a record for each row,
 * either through the SQLiteCpp wrapper (PluColumns) or on the raw C statement (PluRows). Amounts
 * come from the stored value's type: integers and safely rounded reals are taken directly, and
 * anything else is parsed from its decimal text. replacePlu writes a row by deleting it and
 * inserting it again, binding values in kColumns order. deletePlu and deleteAllPlus each run in
 * their own transaction and write an audit entry before committing.
 */
#include "core/content/plu_table.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <optional>

#include <string_view>

#include "core/content/plu_audit.h"
#include "core/link/codec.h"
#include "core/store/audit_trail.h"
#include "core/store/transaction_guard.h"

namespace steelyard::content {

namespace {

using R = PluRecord;

// Each entry sets one of the three member pointers. readRow and replacePlu test number first, then
// text, and otherwise use amount, so the one that is set decides how the column is read and bound.
struct Column {
  std::string_view name;
  std::int64_t R::*number = nullptr;
  std::string R::*text = nullptr;
  link::Amount R::*amount = nullptr;
};

// Every column of XBAS_PLU_MAIN.
constexpr Column kColumns[] = {
    {"PLUNO", &R::PLUNO},
    {"ITEMCODE", nullptr, &R::ITEMCODE},
    {"BLCNO", nullptr, &R::BLCNO},
    {"GRPNO", &R::GRPNO},
    {"TXNO", &R::TXNO},
    {"F1F2", nullptr, &R::F1F2},
    {"STATUS", &R::STATUS},
    {"SLPRC", nullptr, nullptr, &R::SLPRC},
    {"MAXSLPRC", nullptr, nullptr, &R::MAXSLPRC},
    {"CSPRC", nullptr, nullptr, &R::CSPRC},
    {"VIPPRC", nullptr, nullptr, &R::VIPPRC},
    {"WTUNIT", &R::WTUNIT},
    {"LFMT", &R::LFMT},
    {"BCDFMT", &R::BCDFMT},
    {"BCDTYP", &R::BCDTYP},
    {"TARE", &R::TARE},
    {"QTY", &R::QTY},
    {"VDAY", &R::VDAY},
    {"SDAY", &R::SDAY},
    {"STIM", &R::STIM},
    {"PDAY", &R::PDAY},
    {"PTIM", &R::PTIM},
    {"TRACESOURCE", &R::TRACESOURCE},
    {"TRCGRP", &R::TRCGRP},
    {"PLUNAME", nullptr, &R::PLUNAME},
    {"INGRE", nullptr, &R::INGRE},
    {"DSC", nullptr, &R::DSC},
    {"ADDR", nullptr, &R::ADDR},
    {"RVER", &R::RVER},
    {"TAGNO", &R::TAGNO},
    {"PLUFONT", &R::PLUFONT},
    {"INGREFONT", &R::INGREFONT},
    {"DSCFONT", &R::DSCFONT},
    {"NQTY", nullptr, &R::NQTY},
    {"CONTENT", nullptr, &R::CONTENT},
    {"MARK", &R::MARK},
};

// Built once, on first use, into the form "insert into XBAS_PLU_MAIN(PLUNO, ITEMCODE, ...)
// values(?, ?, ...)". Names and placeholders both follow kColumns order, and replacePlu relies on
// that order when it binds its 1-based index to the same walk over kColumns.
const std::string& insertSql() {
  static const std::string sql = [] {
    std::string names, marks;
    for (const Column& c : kColumns) {
      names += (names.empty() ? "" : ", ") + std::string(c.name);
      marks += marks.empty() ? "?" : ", ?";
    }
    return "insert into XBAS_PLU_MAIN(" + names + ") values(" + marks + ")";
  }();
  return sql;
}

}  // namespace

namespace {

using link::Amount;

// A number column's value, as the fixed-point amount its decimal text gives
// (NULL is zero). SQLite renders a REAL with 15 significant digits, so a
// REAL is taken directly only where that text cannot round otherwise: within
// the columns' range, and no further than a hundredth of a unit from a whole
// number of units (the text is then within 1.1e-6 of it, far from a half at
// the fifth decimal). Anything else (x.xxxx5, an exponent, text) goes through
// the text.
std::optional<Amount> wholeAmount(std::int64_t whole) {
  // A whole count beyond INT64_MAX / kScale would overflow the int64 units. Such a value gives
  // nullopt, so amountOf falls back to parsing the text.
  constexpr std::int64_t kLimit = INT64_MAX / Amount::kScale;
  if (whole > kLimit || whole < -kLimit) return std::nullopt;
  return Amount::fromWhole(whole);
}

// Zero always passes. Otherwise the value is scaled to units and accepted only when it lies within
// 0.01 of a whole unit count, which nearbyint then gives. For example, a double that is slightly
// off its decimal value still lands next to the intended unit count.
std::optional<Amount> realAmount(double value) {
  const double magnitude = std::fabs(value);
  // Below 1e-4 the text has an exponent.
  if (value != 0 && (magnitude < 1e-4 || !(magnitude < 1e8))) return std::nullopt;
  const double units = value * Amount::kScale;
  const double whole = std::nearbyint(units);
  if (std::fabs(units - whole) > 0.01) return std::nullopt;
  return Amount::fromUnits(static_cast<std::int64_t>(whole));
}

Amount amountOfText(const char* text) {
  // Used for TEXT and BLOB values, and for numbers the direct paths reject. Text that
  // Amount::parse refuses is passed to link::raiseConvertError along with the offending text.
  const auto amount = Amount::parse(text);
  if (!amount) link::raiseConvertError(text);
  return *amount;
}

// The amount of a value of `type`, its integer, real and text read only
// as needed: for a Column object and for a raw statement handle alike.
template <typename Integer, typename Real, typename Text>
Amount amountOf(int type, Integer integer, Real real, Text text) {
  // The type is read before any accessor is called, and only the accessor for that type runs,
  // because SQLite's text accessor may convert the stored value. A REAL rejected by realAmount is
  // read a second time, as text.
  std::optional<Amount> direct;
  switch (type) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      direct = wholeAmount(integer());
      break;
    case SQLITE_FLOAT:
      direct = realAmount(real());
      break;
    default:
      break;
  }
  return direct ? *direct : amountOfText(text());
}

// Reads the amount straight from a C statement handle, for PluRows.
Amount amountAt(sqlite3_stmt* q, int index) {
  return amountOf(
      sqlite3_column_type(q, index), [&] { return sqlite3_column_int64(q, index); },
      [&] { return sqlite3_column_double(q, index); },
      [&] { return reinterpret_cast<const char*>(sqlite3_column_text(q, index)); });
}

}  // namespace

// Reads the amount through the wrapper, for PluColumns and the promotion code.
link::Amount amountOfColumn(const SQLite::Column& col) {
  return amountOf(
      col.getType(), [&] { return col.getInt64(); }, [&] { return col.getDouble(); },
      [&] { return col.getText(); });
}

namespace {

// Where each column of the table sits among a query's result columns.
template <typename NameOf>
std::vector<int> columnIndex(int count, NameOf nameOf) {
  // Positions start at -1, meaning the column is absent. Names must match exactly, including case.
  // If a name appears twice, the index[k] < 0 test keeps the first one, so in "select A.*,
  // B.PLUNO" PLUNO maps to A's column.
  std::vector<int> index(std::size(kColumns), -1);
  for (int i = 0; i < count; ++i) {
    const std::string_view name = nameOf(i);
    for (std::size_t k = 0; k < std::size(kColumns); ++k)
      if (kColumns[k].name == name && index[k] < 0) index[k] = static_cast<int>(i);
  }
  return index;
}

// A row through the wrapper, and one through the C interface.
struct WrappedRow {
  // Holds the statement by reference, so a row is valid only while the statement stands on that
  // row.
  const SQLite::Statement& q;
  std::int64_t integer(int i) const { return q.getColumn(i).getInt64(); }
  std::string_view text(int i) const {
    const SQLite::Column col = q.getColumn(i);
    // The length comes from getBytes, so the view covers the whole value. It points into SQLite's
    // buffer, which stays valid only until the next step, so readRow copies it into a std::string
    // straight away.
    return {col.getText(), static_cast<std::size_t>(col.getBytes())};
  }
  Amount amount(int i) const { return amountOfColumn(q.getColumn(i)); }
};

struct RawRow {
  sqlite3_stmt* q;
  std::int64_t integer(int i) const { return sqlite3_column_int64(q, i); }
  std::string_view text(int i) const {
    // Text is fetched before bytes so that the length is that of the UTF-8 text just produced.
    // NULL gives a null pointer, which becomes an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, i));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(q, i)))
                : std::string_view();
  }
  Amount amount(int i) const { return amountAt(q, i); }
};

// The columns the index finds, NULL read as 0 or as an empty text.
template <typename Row>
void readRow(const Row& row, const std::vector<int>& index, PluRecord& plu) {
  // A column the query lacks is skipped, so the record keeps whatever value it already held; a
  // PluRecord reused across rows carries those values over. NULL reads as 0 through the integer
  // accessors.
  for (std::size_t k = 0; k < std::size(kColumns); ++k) {
    const Column& c = kColumns[k];
    const int i = index[k];
    if (i < 0) continue;
    if (c.number)
      plu.*c.number = row.integer(i);
    else if (c.text)
      plu.*c.text = row.text(i);
    else
      plu.*c.amount = row.amount(i);
  }
}

}  // namespace

// Only the column names are needed, so the index can be built as soon as the statement is
// prepared, before any step.
PluColumns::PluColumns(const SQLite::Statement& query)
    : index_(columnIndex(query.getColumnCount(), [&](int i) { return query.getColumnName(i); })) {}

void PluColumns::read(const SQLite::Statement& query, PluRecord& plu) const {
  readRow(WrappedRow{query}, index_, plu);
}

// Borrows the connection's raw handle, so the connection must outlive this object. db_ is kept so
// check() can build its exception from it. prepare_v2 compiles only the first statement in sql,
// since the tail pointer is ignored.
PluRows::PluRows(store::Connection& c, const std::string& sql) : db_(c.db().getHandle()) {
  sqlite3_stmt* prepared = nullptr;
  check(sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &prepared, nullptr));
  statement_.reset(prepared);
  index_ =
      columnIndex(sqlite3_column_count(prepared), [&](int i) { return sqlite3_column_name(prepared, i); });
}

// SQLITE_DONE is not SQLITE_OK, so check() would throw on it; the guard turns the normal end of
// the rows into false. Any other code throws.
bool PluRows::next() {
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) check(rc);
  return false;
}

// Puts the statement back before its first row, so next() runs the query again. The result code of
// the reset is not checked.
void PluRows::rewind() { sqlite3_reset(statement_.get()); }

void PluRows::read(PluRecord& plu) const { readRow(RawRow{statement_.get()}, index_, plu); }

// The deleter for statement_, so the prepared statement is finalized together with the object.
void PluRows::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

void PluRows::check(int rc) const {
  if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
}

std::vector<std::string> pluBarcodes(store::Connection& c, std::int64_t pluNo) {
  // One of the connection's kept statements. It is bound again on every call and reset afterwards
  // so that it can be reused.
  auto& q = c.statement("select BCD from XBAS_PLU_BCD where PLUNO = ? order by BCD");
  q.bind(1, pluNo);
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  q.reset();
  return out;
}

// Reads the row at the statement's current position, then resets before reading the barcodes with
// a separate statement. The column index is built anew for each call.
std::optional<PluRecord> findPlu(store::Connection& c, std::int64_t pluNo) {
  auto& q = c.statement("select * from XBAS_PLU_MAIN where PLUNO = ?");
  q.bind(1, pluNo);
  if (!q.executeStep()) return std::nullopt;
  PluRecord plu;
  PluColumns(q).read(q, plu);
  q.reset();
  plu.barcodes = pluBarcodes(c, pluNo);
  return plu;
}

// The column index is built once, outside the loop, and every row goes into a freshly emplaced
// record. Barcodes are left empty.
std::vector<PluRecord> listPlus(store::Connection& c) {
  auto& q = c.statement("select * from XBAS_PLU_MAIN order by PLUNO");
  std::vector<PluRecord> out;
  const PluColumns columns(q);
  while (q.executeStep()) columns.read(q, out.emplace_back());
  return out;
}

bool pluExists(store::Connection& c, std::int64_t pluNo) {
  auto& q = c.statement("select 1 from XBAS_PLU_MAIN where PLUNO = ?");
  q.bind(1, pluNo);
  const bool found = q.executeStep();
  q.reset();
  return found;
}

std::int64_t pluCount(store::Connection& c) {
  // count(*) always returns exactly one row, so the result of the step is not checked.
  auto& q = c.statement("select count(*) from XBAS_PLU_MAIN");
  q.executeStep();
  const std::int64_t count = q.getColumn(0).getInt64();
  q.reset();
  return count;
}

// Deleting and then inserting writes every column, with no update list to maintain. Amounts are
// bound as their decimal text, which keeps them exact and matches the text path on reading.
// bindNoCopy is fine here because plu outlives each exec. The barcode rows are replaced wholesale,
// in the order of plu.barcodes. No transaction is opened here.
void replacePlu(store::Connection& c, const PluRecord& plu) {
  auto& del = c.statement("delete from XBAS_PLU_MAIN where PLUNO = ?");
  del.bind(1, plu.PLUNO);
  del.exec();
  auto& ins = c.statement(insertSql());
  int i = 1;
  for (const Column& col : kColumns) {
    if (col.number)
      ins.bind(i++, plu.*col.number);
    else if (col.text)
      ins.bindNoCopy(i++, plu.*col.text);
    else
      ins.bind(i++, (plu.*col.amount).toString());
  }
  ins.exec();
  auto& delBcd = c.statement("delete from XBAS_PLU_BCD where PLUNO = ?");
  delBcd.bind(1, plu.PLUNO);
  delBcd.exec();
  auto& insBcd = c.statement("insert into XBAS_PLU_BCD(PLUNO, BCD) values(?, ?)");
  for (const std::string& bcd : plu.barcodes) {
    insBcd.bind(1, plu.PLUNO);
    insBcd.bindNoCopy(2, bcd);
    insBcd.exec();
    insBcd.reset();
  }
}

bool deletePlu(store::Connection& c, std::int64_t pluNo) {
  // The existence check runs inside the transaction. The promotion table is not touched. The audit
  // entry is written before commit, so it is committed together with the deletes.
  store::TransactionGuard tx(c);
  if (!pluExists(c, pluNo)) return false;
  for (const char* sql :
       {"delete from XBAS_PLU_BCD where PLUNO = ?", "delete from XBAS_TRACECODE where PLUNO = ?",
        "delete from XBAS_PLU_GRAPH where PLUNO = ?", "delete from XBAS_PLU_MAIN where PLUNO = ?"}) {
    auto& q = c.statement(sql);
    q.bind(1, pluNo);
    q.exec();
  }
  recordPluDelete(c, pluNo);
  tx.commit();
  return true;
}

void deleteAllPlus(store::Connection& c) {
  store::TransactionGuard tx(c);
  // The count is taken before the deletes so the audit detail can state it, for example "120
  // PLUs". Trace codes and promotions are not cleared here.
  const std::int64_t count = pluCount(c);
  for (const char* sql :
       {"delete from XBAS_PLU_MAIN", "delete from XBAS_PLU_GRAPH", "delete from XBAS_PLU_BCD"})
    c.statement(sql).exec();
  const std::string detail = std::to_string(count) + " PLUs";
  store::recordAudit(
      c, {.kind = store::AuditKind::Plu, .subject = "*", .action = "delete all", .detail = detail});
  tx.commit();
}

void selectPlusForDownload(store::Connection& c, const std::vector<std::int64_t>& pluNos) {
  // The table is cleared and then filled inside one transaction; an empty list leaves it empty.
  // With insert or ignore, a number rejected by a table constraint, such as a repeat, is skipped
  // instead of failing the whole batch.
  store::TransactionGuard tx(c);
  c.exec("delete from XBAS_PLU_SELECT");
  auto& ins = c.statement("insert or ignore into XBAS_PLU_SELECT(PLUNO) values(?)");
  for (std::int64_t no : pluNos) {
    ins.bind(1, no);
    ins.exec();
    ins.reset();
  }
  tx.commit();
}

}  // namespace steelyard::content
