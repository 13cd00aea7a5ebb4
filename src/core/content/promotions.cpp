/*
 * Converts promotion entries between PromotionRecord and the wire format, and checks and stores
 * promotion rows edited as text. A single ordered list, kEntryFields, drives both encodePromotion
 * and decodePromotion, so the field order and each field's width are defined in one place. Dates
 * and times are kept as text in rows, and splitNumbers with the parse functions both check and
 * normalize them. postPromotion and deletePromotion change XBAS_PLU_MMX inside a transaction and
 * record an audit entry in that same transaction.
 */
#include "core/content/promotions.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <charconv>

#include <fmt/format.h>

#include "core/content/plu_table.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/audit_trail.h"
#include "core/store/field_limits.h"
#include "core/store/transaction_guard.h"

namespace steelyard::content {

using mainconsts::Id;

namespace {

// One promotion on the wire, in order. Rates and prices always carry two
// decimals, whatever the environment's formats say.
enum class Kind { Byte, Decimal, Date, Time };
// kind selects which pointer is used: integer for Byte, amount plus decimal for Decimal, date for
// Date, time for Time.
struct EntryField {
  std::string_view column;
  Kind kind;
  const store::DecimalLimit* decimal = nullptr;  // a decimal's digits and caption
  std::int64_t PromotionEntry::*integer = nullptr;
  link::Amount PromotionEntry::*amount = nullptr;
  link::Date PromotionEntry::*date = nullptr;
  link::TimeOfDay PromotionEntry::*time = nullptr;
};
// Used both for checking limits and for writing, so a value is checked in the same two-decimal
// form in which it is sent.
constexpr std::string_view kWirePattern = "0.00";
// This order is the byte order of an entry on the wire, in both directions, so reordering the list
// changes the format.
constexpr EntryField kEntryFields[] = {
    {.column = "SUBTYPE", .kind = Kind::Byte, .integer = &PromotionEntry::SUBTYPE},
    {.column = "DISCRAT",
     .kind = Kind::Decimal,
     .decimal = &store::limits::DISCRAT,
     .amount = &PromotionEntry::DISCRAT},
    {.column = "MMXPRC",
     .kind = Kind::Decimal,
     .decimal = &store::limits::MMXPRC,
     .amount = &PromotionEntry::MMXPRC},
    {.column = "BDAT", .kind = Kind::Date, .date = &PromotionEntry::BeginDate},
    {.column = "EDAT", .kind = Kind::Date, .date = &PromotionEntry::EndDate},
    {.column = "BTIME", .kind = Kind::Time, .time = &PromotionEntry::BeginTime},
    {.column = "ETIME", .kind = Kind::Time, .time = &PromotionEntry::EndTime},
};

// Up to three parts of 1..maxDigits digits between separators; false for
// anything else.
bool splitNumbers(std::string_view text, char separator, int parts, int minParts, int (&out)[3]) {
  // The first part of a date may have up to four digits; every other part may have up to two.
  // Trace for "8:05" with ':', parts 3 and minParts 2: it yields 8 and 5, finds no further
  // separator, and succeeds with n 2. Parts not read keep the caller's values. "8:05:" fails on
  // its empty third part. "1:2:3:4" fails because text remains after three parts.
  int n = 0;
  while (n < parts) {
    const std::size_t end = text.find(separator);
    const std::string_view part = text.substr(0, end);
    if (part.empty() || part.size() > (n == 0 && separator == '-' ? 4u : 2u)) return false;
    const auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), out[n]);
    if (ec != std::errc() || p != part.data() + part.size()) return false;
    ++n;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    if (n == parts) return false;  // more parts than allowed
  }
  return n >= minParts;
}

// The rate and the price against their fields.
void checkEntryLimits(const PromotionEntry& e) {
  // Only the Decimal fields carry a limit, so only the rate and the price are checked.
  for (const EntryField& f : kEntryFields)
    if (f.decimal) f.decimal->check(e.*f.amount, kWirePattern);
}

std::string columnText(const SQLite::Column& col) {
  // NULL becomes an empty string. Otherwise the byte length is used, so the whole value is copied.
  return col.isNull() ? std::string() : std::string(col.getText(), static_cast<std::size_t>(col.getBytes()));
}

}  // namespace

void encodePromotion(const PromotionRecord& record, link::MemoryStream& s) {
  // The entry count goes out as a single byte, tagged with a caption for errors. Each entry is
  // checked just before its own fields are written, so a bad entry stops the encoding after
  // earlier entries are already in the stream.
  link::WriteByte(s, static_cast<std::int64_t>(record.entries.size()), "XBAS_PLU_MMX count");
  for (const PromotionEntry& e : record.entries) {
    checkEntryLimits(e);
    for (const EntryField& f : kEntryFields) {
      switch (f.kind) {
        case Kind::Byte:
          link::WriteByte(s, e.*f.integer, f.column);
          break;
        case Kind::Decimal:
          // The width passed is half of the limit's digit count.
          link::WriteSignedDecimal(kWirePattern, s, f.decimal->digits / 2, e.*f.amount, f.column);
          break;
        case Kind::Date:
          link::WriteBCDDate(s, e.*f.date, f.column);
          break;
        case Kind::Time:
          link::WriteBCDTime(s, e.*f.time, f.column);
          break;
      }
    }
  }
}

// The exact mirror of encodePromotion: the PLU number comes from the record number, and the count
// byte sizes the entries, so a count of 0 gives none.
PromotionRecord decodePromotion(std::uint32_t recordNo, std::span<const std::uint8_t> body) {
  link::ByteReader r(body);
  PromotionRecord record;
  record.PLUNO = recordNo;
  const int count = link::ReadByte(r);
  record.entries.resize(static_cast<std::size_t>(count));
  for (PromotionEntry& e : record.entries) {
    for (const EntryField& f : kEntryFields) {
      switch (f.kind) {
        case Kind::Byte:
          e.*f.integer = link::ReadByte(r);
          break;
        case Kind::Decimal:
          e.*f.amount = link::ReadSignedDecimal(r, f.decimal->digits / 2);
          break;
        case Kind::Date:
          e.*f.date = link::ReadBCDDate(r);
          break;
        case Kind::Time:
          e.*f.time = link::ReadBCDTime(r);
          break;
      }
    }
  }
  return record;
}

link::Date parsePromotionDate(std::string_view text) {
  int p[3] = {};
  link::Date d;
  // The parts become a Date only when the split finds all three. valid() then decides, and a
  // rejected text raises sys_convert_date_error quoting it.
  if (splitNumbers(text, '-', 3, 3, p)) d = {p[0], static_cast<unsigned>(p[1]), static_cast<unsigned>(p[2])};
  if (!d.valid()) throw Exception::fromCatalog(Id::sys_convert_date_error, std::string(text));
  return d;
}

link::TimeOfDay parsePromotionTime(std::string_view text) {
  int p[3] = {};
  // Hour 99 makes a failed split yield an invalid time, which then throws. A time given without
  // seconds, such as "8:05", gets 0 seconds from the zeroed parts.
  link::TimeOfDay t{99, 0, 0};
  if (splitNumbers(text, ':', 3, 2, p))
    t = {static_cast<unsigned>(p[0]), static_cast<unsigned>(p[1]), static_cast<unsigned>(p[2])};
  if (!t.valid()) throw Exception::fromCatalog(Id::sys_convert_time_error, std::string(text));
  return t;
}

bool promotionIsValid(std::int64_t subtype, link::Amount discountRate, link::Amount price) {
  // "As a whole number": the fraction is dropped, so 99.5 % passes and a
  // price of 0.5 does not.
  const std::int64_t rate = discountRate.units() / link::Amount::kScale;
  const std::int64_t wholePrice = price.units() / link::Amount::kScale;
  // A discount-rate promotion needs a whole rate from 1 to 99. A price promotion needs a whole
  // price of at least 1. Any other subtype is invalid.
  if (subtype == static_cast<std::int64_t>(PromotionKind::DiscountRate)) return rate >= 1 && rate <= 99;
  return subtype == static_cast<std::int64_t>(PromotionKind::Price) && wholePrice >= 1;
}

void checkPromotionRow(const PromotionRow& row) {
  // The checks run in a fixed order: the kind's values, then the amounts against their limits,
  // then the PLU number, then the date and time texts. The first failure throws.
  if (!promotionIsValid(row.SUBTYPE, row.DISCRAT, row.MMXPRC))
    throw Exception::fromCatalog(Id::err_message_plummx_error);
  PromotionEntry amounts;  // the dates are checked as text below
  amounts.DISCRAT = row.DISCRAT;
  amounts.MMXPRC = row.MMXPRC;
  checkEntryLimits(amounts);
  link::requireValidRecordNo(row.PLUNO);
  parsePromotionDate(row.BeginDate);
  parsePromotionDate(row.EndDate);
  parsePromotionTime(row.BeginTime);
  parsePromotionTime(row.EndTime);
}

void normalizePromotionRow(PromotionRow& row) {
  checkPromotionRow(row);
  // Each text is parsed again and written back in formatDate or formatTime form, so stored rows
  // hold one uniform spelling whatever form the input took.
  row.BeginDate = link::formatDate(parsePromotionDate(row.BeginDate));
  row.EndDate = link::formatDate(parsePromotionDate(row.EndDate));
  row.BeginTime = link::formatTime(parsePromotionTime(row.BeginTime));
  row.EndTime = link::formatTime(parsePromotionTime(row.EndTime));
}

// A new row spans the whole of today, from 00:00:00 to 23:59:59. Its other fields keep their
// defaults.
PromotionRow newPromotionRow(std::int64_t pluNo, const link::Date& today) {
  PromotionRow row;
  row.PLUNO = pluNo;
  row.BeginDate = row.EndDate = link::formatDate(today);
  row.BeginTime = "00:00:00";
  row.EndTime = "23:59:59";
  return row;
}

std::vector<PromotionRow> listPromotions(store::Connection& c, std::optional<std::int64_t> pluNo) {
  // The two statement texts are separate kept statements. Either way, columns are read by
  // position, in the order of the select list.
  auto& q =
      c.statement(pluNo ? "select ROWID, PLUNO, MMXTYP, SUBTYPE, DISCRAT, MMXPRC, BDAT, EDAT, BTIME, ETIME "
                          "from XBAS_PLU_MMX where PLUNO = ? order by ROWID"
                        : "select ROWID, PLUNO, MMXTYP, SUBTYPE, DISCRAT, MMXPRC, BDAT, EDAT, BTIME, ETIME "
                          "from XBAS_PLU_MMX order by ROWID");
  if (pluNo) q.bind(1, *pluNo);
  std::vector<PromotionRow> rows;
  while (q.executeStep()) {
    PromotionRow& r = rows.emplace_back();
    r.rowId = q.getColumn(0).getInt64();
    r.PLUNO = q.getColumn(1).getInt64();
    r.MMXTYP = q.getColumn(2).getInt64();
    r.SUBTYPE = q.getColumn(3).getInt64();
    r.DISCRAT = amountOfColumn(q.getColumn(4));
    r.MMXPRC = amountOfColumn(q.getColumn(5));
    r.BeginDate = columnText(q.getColumn(6));
    r.EndDate = columnText(q.getColumn(7));
    r.BeginTime = columnText(q.getColumn(8));
    r.EndTime = columnText(q.getColumn(9));
  }
  q.reset();
  return rows;
}

PromotionPost postPromotion(store::Connection& c, PromotionRow& row) {
  // PLUNO 0 means the row is to be removed. A row that was never saved (rowId 0) is simply
  // discarded. deletePromotion opens its own transaction, which is why this runs before the one
  // below.
  if (row.PLUNO == 0) {
    if (row.rowId != 0) deletePromotion(c, row.rowId);
    row.rowId = 0;
    return PromotionPost::Deleted;
  }
  // Done before the transaction starts, so an invalid row throws before anything is opened and is
  // returned normalized.
  normalizePromotionRow(row);
  store::TransactionGuard tx(c);
  auto& plu = c.statement("select 1 from XBAS_PLU_MAIN where PLUNO = ?");
  plu.bind(1, row.PLUNO);
  const bool pluExists = plu.executeStep();
  plu.reset();
  if (!pluExists) throw Exception::fromCatalog(Id::err_plu_not_found, static_cast<long long>(row.PLUNO));
  auto& write = c.statement(
      row.rowId == 0
          ? "insert into XBAS_PLU_MMX(PLUNO, MMXTYP, SUBTYPE, DISCRAT, MMXPRC, BDAT, EDAT, BTIME, ETIME) "
            "values (?, ?, ?, ?, ?, ?, ?, ?, ?)"
          : "update XBAS_PLU_MMX set PLUNO = ?, MMXTYP = ?, SUBTYPE = ?, DISCRAT = ?, MMXPRC = ?, BDAT = ?, "
            "EDAT = ?, BTIME = ?, ETIME = ? where ROWID = ?");
  write.bind(1, row.PLUNO);
  write.bind(2, row.MMXTYP);
  write.bind(3, row.SUBTYPE);
  write.bind(4, row.DISCRAT.toString());
  write.bind(5, row.MMXPRC.toString());
  write.bind(6, row.BeginDate);
  write.bind(7, row.EndDate);
  write.bind(8, row.BeginTime);
  write.bind(9, row.EndTime);
  // Only the update has a tenth placeholder, for the ROWID.
  if (row.rowId != 0) write.bind(10, row.rowId);
  const int changed = write.exec();
  write.reset();
  const bool added = row.rowId == 0;
  if (added) {
    // Read immediately after the insert, because the audit insert below would replace the
    // connection's last insert rowid.
    row.rowId = c.db().getLastInsertRowid();
  } else if (changed == 0) {
    // An update that changed no row means the ROWID no longer exists. The throw comes before
    // commit, so nothing is committed.
    throw Exception::fromCatalog(Id::err_promotion_not_found, static_cast<long long>(row.rowId));
  }
  const std::string subject = std::to_string(row.rowId);
  const std::string detail = fmt::format(
      "MMXTYP: {}; SUBTYPE: {}; DISCRAT: {}; MMXPRC: {}; BDAT: {}; EDAT: {}; BTIME: {}; ETIME: {}",
      row.MMXTYP, row.SUBTYPE, row.DISCRAT.toString(), row.MMXPRC.toString(), row.BeginDate, row.EndDate,
      row.BeginTime, row.EndTime);
  store::recordAudit(c, {.kind = store::AuditKind::Promotion,
                         .subject = subject,
                         .action = added ? "add" : "edit",
                         .detail = detail,
                         .pluNo = row.PLUNO});
  tx.commit();
  return PromotionPost::Written;
}

bool deletePromotion(store::Connection& c, std::int64_t rowId) {
  store::TransactionGuard tx(c);
  // returning PLUNO yields a row only when a row was actually deleted, which gives both the
  // existence check and the PLU for the audit entry in one statement.
  auto& q = c.statement("delete from XBAS_PLU_MMX where ROWID = ? returning PLUNO");
  q.bind(1, rowId);
  if (!q.executeStep()) {
    q.reset();
    return false;
  }
  // The delete is done by the first step (the key is unique).
  const std::optional<std::int64_t> pluNo =
      q.getColumn(0).isNull() ? std::nullopt : std::optional<std::int64_t>(q.getColumn(0).getInt64());
  q.reset();
  const std::string subject = std::to_string(rowId);
  store::recordAudit(
      c, {.kind = store::AuditKind::Promotion, .subject = subject, .action = "delete", .pluNo = pluNo});
  tx.commit();
  return true;
}

}  // namespace steelyard::content
