/*
 * Streams sales transactions after a cursor as one hand-built JSON document. A page query over
 * SY_API_SALES is ordered by SEQ, and each transaction is written with its POS_HEAD row,
 * POS_DETAIL lines and POS_PAY payments. All reads happen inside one ReadSnapshot. Text is
 * gathered and handed to the `out` callback in pieces of about kPieceBytes, and a false return
 * stops the feed. Strings are escaped byte by byte, with invalid UTF-8 replaced by U+FFFD.
 */
#include "core/api/sales_feed.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <vector>

#include <fmt/format.h>

#include "core/content/plu_table.h"
#include "core/store/read_snapshot.h"

namespace steelyard::api {

namespace {

// ?1 is the exclusive cursor and ?2 the page size. S.SEQ comes first so that column 0 is the
// cursor and the head writer starts at column 1.
constexpr const char* kPageSql =
    "select S.SEQ, H.* from SY_API_SALES S join POS_HEAD H on H.UID = S.UID where S.SEQ > ?1 order by S.SEQ "
    "limit ?2";
constexpr const char* kLinesSql = "select * from POS_DETAIL where UID = ?1 order by ID";
constexpr const char* kPaymentsSql = "select * from POS_PAY where UID = ?1 order by ID";

// Length of the UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t utf8Length(std::string_view s) {
  // Leads 0xC0, 0xC1 and those above 0xF4 are rejected, and `min` catches the remaining overlong
  // forms: E0 80 80 decodes to 0, below 0x800, and fails. Surrogates and code points above
  // 0x10FFFF fail too.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t n = 0;
  unsigned min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2, min = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, min = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, min = 0x10000;
  else return 0;
  if (s.size() < n) return 0;
  // 0x7F >> n keeps the lead's payload bits: mask 0x1F for n=2, 0x0F for n=3 and 0x07 for n=4.
  unsigned code = lead & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// Writes the rows of one statement as JSON objects keyed by column name,
// from column `first` on; without `withKey`, leaving out UID (the
// transaction's key, given once in its head).
class RowWriter {
 public:
  RowWriter(SQLite::Statement& q, int first, bool withKey) : q_(q), first_(first), withKey_(withKey) {}

  void object(std::string& out) {
    // Names are built from the first row and reused. Each entry is the quoted name plus a colon;
    // it is empty for UID when withKey is false, and such columns are skipped.
    if (keys_.empty()) nameColumns();
    out += '{';
    bool comma = false;
    for (int i = first_; i < q_.getColumnCount(); ++i) {
      if (keys_[i].empty()) continue;
      if (comma) out += ',';
      comma = true;
      out += keys_[i];
      value(out, q_.getColumn(i));
    }
    out += '}';
  }

 private:
  void nameColumns() {
    keys_.resize(q_.getColumnCount());
    for (int i = first_; i < q_.getColumnCount(); ++i) {
      const std::string_view name = q_.getColumnName(i);
      if (name == "UID" && !withKey_) continue;  // lines and payments: the head names it
      keys_[i].clear();
      appendJsonString(keys_[i], name);
      keys_[i] += ':';
    }
  }

  static void value(std::string& out, const SQLite::Column& col) {
    switch (col.getType()) {
      case SQLITE_INTEGER: fmt::format_to(std::back_inserter(out), "{}", col.getInt64()); break;
      // numeric(12,4): the fixed-point amount, exact to its four decimals.
      case SQLITE_FLOAT: out += content::amountOfColumn(col).toString(); break;
      case SQLITE_NULL: out += "null"; break;
      // Text and blob values both become JSON strings of their raw bytes, escaped by
      // appendJsonString.
      default: appendJsonString(out, std::string_view(static_cast<const char*>(col.getBlob()), col.getBytes()));
    }
  }

  SQLite::Statement& q_;
  int first_;
  bool withKey_;
  std::vector<std::string> keys_;
};

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.front());
    if (c >= 0x80) {
      const std::size_t n = utf8Length(text);
      if (n == 0) {
        out += "\\ufffd";
        text.remove_prefix(1);
      } else {
        out.append(text.substr(0, n));
        text.remove_prefix(n);
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += static_cast<char>(c);
    }
    text.remove_prefix(1);
  }
  out += '"';
}

SalesPageCount SalesFeed::write(std::int64_t after, std::int64_t limit,
                                const std::function<bool(std::string_view)>& out) {
  // next starts at `after`, so an empty page reports the same cursor back.
  SalesPageCount count{.next = after};
  std::string text = "{\"transactions\":[";
  text.reserve(kPieceBytes + 4096);
  // Becomes false once out() refuses a piece. Nothing more is sent after that, not even the
  // closing brackets.
  bool open = true;
  const auto flush = [&](bool always) {
    // A piece is sent once it reaches kPieceBytes, or at the end regardless. The buffer is cleared
    // after each send.
    if (open && (always || text.size() >= kPieceBytes)) {
      open = out(text);
      text.clear();
    }
    return open;
  };

  // Held across all three statements so that heads, lines and payments come from one consistent
  // view of the database.
  store::ReadSnapshot snapshot(c_);
  SQLite::Statement& page = c_.statement(kPageSql);
  SQLite::Statement& lines = c_.statement(kLinesSql);
  SQLite::Statement& payments = c_.statement(kPaymentsSql);
  page.bind(1, after);
  page.bind(2, limit);
  RowWriter head(page, 1, true);
  RowWriter line(lines, 0, false);
  RowWriter payment(payments, 0, false);
  // A row's items: each object after the first gets its comma.
  const auto items = [&](SQLite::Statement& q, RowWriter& writer, const std::string& uid, std::size_t* counted) {
    // Reset before binding because the cached statement may still hold the previous transaction's
    // rows, and reset after so it is not left mid-step.
    q.reset();
    q.bind(1, uid);
    for (bool first = true; q.executeStep(); first = false) {
      if (!first) text += ',';
      writer.object(text);
      if (counted) ++*counted;
    }
    q.reset();
  };
  while (page.executeStep()) {
    if (count.transactions > 0) text += ',';
    const std::int64_t seq = page.getColumn(0).getInt64();
    // UID is read by name from the head's columns and bound as text to fetch that transaction's
    // lines and payments.
    const std::string uid = page.getColumn("UID").getString();
    fmt::format_to(std::back_inserter(text), "{{\"cursor\":{},\"head\":", seq);
    head.object(text);
    text += ",\"lines\":[";
    items(lines, line, uid, &count.lines);
    text += "],\"payments\":[";
    items(payments, payment, uid, nullptr);
    text += "]}";
    ++count.transactions;
    count.next = seq;
    // Flushing happens only after a whole transaction, so no transaction is split across pieces.
    // Payments are not counted.
    if (!flush(false)) break;
  }
  page.reset();
  if (open) {
    // next is the SEQ of the last transaction written, for the client to pass as its next `after`.
    fmt::format_to(std::back_inserter(text), "],\"next\":{}}}", count.next);
    flush(true);
  }
  return count;
}

}  // namespace steelyard::api
