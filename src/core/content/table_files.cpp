/*
 * Serves the five table-backed files from layout constants: each layout names the table, key
 * column, body fields in record order, send query and key limit. The editing functions list, save
 * and delete rows with an audit row in the same transaction. The download job maps the layout's
 * columns to query indices once in BeforeRun, then encodes each row. The receive job builds one
 * insert statement from the same layout and binds each record's key and decoded body to it.
 */
#include "core/content/table_files.h"

#include "core/content/plu_table.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>

#include <charconv>

#include <fmt/format.h>

#include "core/content/station_config.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/audit_trail.h"
#include "core/store/global_formats.h"
#include "core/store/transaction_guard.h"
#include "core/store/unique_keys.h"

namespace steelyard::content {

namespace {

using K = TableFieldKind;

namespace L = store::limits;
// Body fields are in record order: download encodes, receive decodes and saveTableRow binds cells
// 1.. in this order. Texts carry their limit in the fifth slot, numbers in the third, the tax rate
// in the fourth.
constexpr TableField kDepartmentBody[] = {{"NAME", K::ShortText, nullptr, nullptr, &L::DPTNAME}};
constexpr TableField kMainGroupBody[] = {{"NAME", K::ShortText, nullptr, nullptr, &L::GRPNAME},
                                         {"DPTNO", K::Bcd4, &L::GROUP_DPTNO}};
constexpr TableField kTaxBody[] = {{"TAXRATE", K::TaxRate, nullptr, &L::TAXRATE},
                                   {"TAXTYPE", K::Byte, &L::TAXTYPE}};
constexpr TableField kOriginBody[] = {{"CODE", K::ShortText, nullptr, nullptr, &L::ADDR_CODE},
                                      {"ADDR", K::ShortText, nullptr, nullptr, &L::ADDR_NAME}};
constexpr TableField kBrandBody[] = {{"CODE", K::ShortText, nullptr, nullptr, &L::BAND_CODE},
                                     {"NAME", K::ShortText, nullptr, nullptr, &L::BAND_NAME}};

// Linear search of the query's column names; -1 when the name is absent.
int columnIndex(const SQLite::Statement& q, std::string_view name) {
  for (int i = 0; i < q.getColumnCount(); ++i)
    if (name == q.getColumnName(i)) return i;
  return -1;
}

}  // namespace

const TableFileLayout kDepartmentFile{link::kFileDepartment,
                                      "XBAS_DEPT",
                                      "DPTNO",
                                      kDepartmentBody,
                                      "select * from XBAS_DEPT order by DPTNO",
                                      &L::DPTNO};
const TableFileLayout kMainGroupFile{
    link::kFileMainGroup, "XBAS_GROUP", "GRPNO", kMainGroupBody, "select * from XBAS_GROUP order by GRPNO",
    &L::GROUPNO};
const TableFileLayout kTaxFile{
    link::kFileTax, "XBAS_TAX", "TAXNO", kTaxBody, "select * from XBAS_TAX order by TAXNO", &L::TAXNO};
// Origins and brands have no key limit, so their key is only parsed as a whole number and checked
// as a record number.
const TableFileLayout kOriginFile{link::kFileOrigin, "XBAS_ADDR", "RECNO", kOriginBody,
                                  "select * from XBAS_ADDR order by RECNO"};
const TableFileLayout kBrandFile{link::kFileBrand, "XBAS_BAND", "RECNO", kBrandBody,
                                 "select * from XBAS_BAND order by RECNO"};

// ---- rows ------------------------------------------------------------------------

namespace {

// Key first, then the body columns, e.g. "TAXNO, TAXRATE, TAXTYPE"; inserts, updates and listing
// all rely on this order.
std::string columnList(const TableFileLayout& l) {
  std::string names(l.key);
  for (const TableField& f : l.body) names += ", " + std::string(f.column);
  return names;
}

// The whole text must be the number: "", "12a", " 12" and "+5" all raise the conversion error
// naming the text.
std::int64_t wholeNumber(const std::string& text) {
  std::int64_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) link::raiseConvertError(text);
  return v;
}

// Subject "TABLE KEY": tax rates, origins and brands share the kind.
void recordTableChange(store::Connection& c, const TableFileLayout& l, std::int64_t key,
                       std::string_view action, std::string_view detail) {
  // e.g. "XBAS_TAX 3" for tax record 3.
  const std::string subject = fmt::format("{} {}", l.table, key);
  store::recordAudit(
      c, {.kind = store::AuditKind::Table, .subject = subject, .action = action, .detail = detail});
}

}  // namespace

// Column 0 is ROWID, 1 the key, body fields from 2; tax rates go through amountOfColumn so they
// list in its text form. The cached statement is reset for reuse.
std::vector<TableRow> listTableRows(store::Connection& c, const TableFileLayout& l) {
  auto& q = c.statement("select ROWID, " + columnList(l) + " from " + std::string(l.table) + " order by " +
                        std::string(l.key));
  std::vector<TableRow> rows;
  while (q.executeStep()) {
    TableRow& row = rows.emplace_back();
    row.rowId = q.getColumn(0).getInt64();
    row.cells.push_back(q.getColumn(1).getString());
    for (std::size_t i = 0; i < l.body.size(); ++i) {
      const SQLite::Column col = q.getColumn(static_cast<int>(i + 2));
      row.cells.push_back(l.body[i].kind == K::TaxRate ? amountOfColumn(col).toString() : col.getString());
    }
  }
  q.reset();
  return rows;
}

std::int64_t saveTableRow(store::Connection& c, const TableFileLayout& l, std::int64_t rowId,
                          const std::vector<std::string>& cells, std::string_view taxRatePattern) {
  auto cell = [&](std::size_t i) { return i < cells.size() ? cells[i] : std::string(); };
  // The key is parsed and range-checked before the transaction opens, so a bad key writes nothing.
  const std::int64_t key = l.keyLimit ? l.keyLimit->parse(cell(0)) : wholeNumber(cell(0));
  link::requireValidRecordNo(key);
  store::TransactionGuard tx(c);
  // rowId is passed so the checks know which row is being rewritten; every ShortText column is
  // checked as well as the key, so an origin's CODE and ADDR must both be unused.
  store::requireUnusedKey(c, l.table, l.key, key, rowId);
  for (std::size_t i = 0; i < l.body.size(); ++i)
    if (l.body[i].kind == K::ShortText)
      store::requireUnusedKey(c, l.table, l.body[i].column, cell(i + 1), rowId);
  // Placeholders number key 1, body 2..n+1, and for an update ROWID n+2; for the tax file: TAXNO
  // ?1, TAXRATE ?2, TAXTYPE ?3, ROWID ?4.
  std::string sql;
  if (rowId == 0) {
    std::string marks = "?";
    for (std::size_t i = 0; i < l.body.size(); ++i) marks += ", ?";
    sql = "insert into " + std::string(l.table) + "(" + columnList(l) + ") values (" + marks + ")";
  } else {
    sql = "update " + std::string(l.table) + " set " + std::string(l.key) + " = ?";
    for (const TableField& f : l.body) sql += ", " + std::string(f.column) + " = ?";
    sql += " where ROWID = ?";
  }
  auto& write = c.statement(sql);
  write.bind(1, key);
  // Each cell is checked as it is bound; a throw here leaves the transaction uncommitted, so
  // nothing is written.
  for (std::size_t i = 0; i < l.body.size(); ++i) {
    const std::string value = cell(i + 1);
    const int at = static_cast<int>(i + 2);
    switch (l.body[i].kind) {
      case K::ShortText:
        l.body[i].text->check(value);
        write.bind(at, value);
        break;
      case K::Bcd4:
      case K::Byte:
        write.bind(at, l.body[i].limit ? l.body[i].limit->parse(value) : wholeNumber(value));
        break;
      // The rate is parsed, checked against the places of taxRatePattern, and stored as its text
      // rather than a number.
      case K::TaxRate: {
        const link::Amount rate = l.body[i].decimal->parse(value);
        l.body[i].decimal->checkTyped(rate, taxRatePattern);
        write.bind(at, rate.toString());
        break;
      }
    }
  }
  if (rowId != 0) write.bind(static_cast<int>(l.body.size() + 2), rowId);
  write.exec();
  write.reset();
  // A new row's ROWID comes from the insert just executed, before any audit row is written.
  const std::int64_t saved = rowId == 0 ? c.db().getLastInsertRowid() : rowId;
  std::string detail;
  // The detail carries the raw cell texts as typed, e.g. "TAXRATE: 6.5; TAXTYPE: 1".
  for (std::size_t i = 0; i < l.body.size(); ++i)
    detail += fmt::format("{}{}: {}", i ? "; " : "", l.body[i].column, cell(i + 1));
  // The audit row joins the same transaction, so the change and its record commit together.
  recordTableChange(c, l, key, rowId == 0 ? "add" : "edit", detail);
  tx.commit();
  return saved;
}

namespace {

// Deletes the row whose `column` is `value`, with its audit row.
bool deleteRecorded(store::Connection& c, const TableFileLayout& l, std::string_view column,
                    std::int64_t value) {
  store::TransactionGuard tx(c);
  // RETURNING gives the key of each deleted row so every audit row names its record; deleting by
  // ROWID thus still logs the key. No match returns false and writes no audit row.
  auto& q = c.statement("delete from " + std::string(l.table) + " where " + std::string(column) +
                        " = ? returning " + std::string(l.key));
  q.bind(1, value);
  std::vector<std::int64_t> keys;
  while (q.executeStep()) keys.push_back(q.getColumn(0).getInt64());
  // The delete is stepped to its end and reset before the audit rows are written.
  q.reset();
  for (const std::int64_t key : keys) recordTableChange(c, l, key, "delete", {});
  tx.commit();
  return !keys.empty();
}

}  // namespace

bool deleteTableRow(store::Connection& c, const TableFileLayout& l, std::int64_t key) {
  return deleteRecorded(c, l, l.key, key);
}

bool deleteTableRowAt(store::Connection& c, const TableFileLayout& l, std::int64_t rowId) {
  return deleteRecorded(c, l, "ROWID", rowId);
}

// ---- download ---------------------------------------------------------------------

void TDownloadTableFileThread::BeforeRun() {
  // The base runs first; the column lookups below use the Query it leaves. The tax pattern
  // replaces the "0.00" default and raises the no-settings error when no station settings are set.
  TDownloadDBFileThread::BeforeRun();
  keyColumn_ = columnIndex(*Query, Layout().key);
  columns_.clear();
  for (const TableField& f : Layout().body) columns_.push_back(columnIndex(*Query, f.column));
  taxRatePattern_ = stationConfig()->Environment.Item(store::GlobalFormats::TaxFormat);
}

void TDownloadTableFileThread::EncodeRow(link::MemoryStream& s, std::uint32_t& recordNo,
                                         std::size_t& bodyLength) {
  // The key must be a valid record number; it becomes recordNo unchanged.
  const std::int64_t key = Query->getColumn(keyColumn_).getInt64();
  link::requireValidRecordNo(key);
  const auto body = Layout().body;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const SQLite::Column col = Query->getColumn(columns_[i]);
    const TableField& f = body[i];
    // A NULL numeric column counts as 0 and is still checked against the field's limit; only Bcd4
    // and Byte fields carry a limit.
    const std::int64_t number = col.isNull() ? 0 : col.getInt64();
    if (f.limit) f.limit->check(number);
    switch (f.kind) {
      case K::ShortText:
        // The text goes as its stored bytes, length taken from the column.
        link::WriteShortText(s, {col.getText(), static_cast<std::size_t>(col.getBytes())});
        break;
      case K::Bcd4:
        link::WriteBCD(s, 4, number, f.column);
        break;
      case K::Byte:
        link::WriteByte(s, number, f.column);
        break;
      case K::TaxRate: {
        const link::Amount rate = amountOfColumn(col);
        f.decimal->check(rate, taxRatePattern_);
        // Written as a 2-byte signed decimal at the places of the station's tax pattern, after the
        // decimal limit has checked it against that pattern.
        link::WriteSignedDecimal(taxRatePattern_, s, 2, rate, f.column);
        break;
      }
    }
  }
  recordNo = static_cast<std::uint32_t>(key);
  // bodyLength is the stream's position once the body is written.
  bodyLength = s.position();
}

// ---- receive ----------------------------------------------------------------------

void TUploadTableFileToDatabaseThread::GetTableAndKey(std::string& Table, std::string& Key) {
  const TableFileLayout& l = Layout();
  Table = l.table;
  Key = l.key;
  std::string names(l.key), marks = "?";
  for (const TableField& f : l.body) {
    names += ", " + std::string(f.column);
    marks += ", ?";
  }
  // Built once per job with the same column order as columnList, then reused by StoreRecord for
  // every record.
  insertSql_ = "insert into " + Table + "(" + names + ") values (" + marks + ")";
}

void TUploadTableFileToDatabaseThread::StoreRecord(std::uint32_t recordNo,
                                                   std::span<const std::uint8_t> body) {
  // Binds the record number as the key, then decodes the body field by field in layout order; tax
  // rates are stored as text, as saveTableRow does.
  auto& ins = Conn.statement(insertSql_);
  ins.bind(1, static_cast<std::int64_t>(recordNo));
  link::ByteReader r(body);
  int i = 2;
  for (const TableField& f : Layout().body) {
    switch (f.kind) {
      case K::ShortText:
        ins.bind(i++, link::ReadShortText(r));
        break;
      case K::Bcd4:
        ins.bind(i++, link::ReadBCD(r, 4));
        break;
      case K::Byte:
        ins.bind(i++, static_cast<int>(link::ReadByte(r)));
        break;
      case K::TaxRate:
        ins.bind(i++, link::ReadSignedDecimal(r, 2).toString());
        break;
    }
  }
  ins.exec();
}

}  // namespace steelyard::content
