/*
 * Keeps an append-only audit trail in SQLite whose rows form a SHA-256 chain: each row's hash
 * covers the previous row's hash, its twelve cells and its PLU links and values, so a changed or
 * removed row shows when verifyAuditChain walks the table. appendRow takes the next ID and
 * previous hash from the last row and inserts row, links and values in the caller's transaction.
 * pruneAudit removes only the oldest rows, after appending an anchor that records the last removed
 * hash for hashBefore to resume from. The auditGuards triggers refuse other updates and deletes,
 * and the recording flag gates recordAudit and recordAuditOfPlus.
 */
#include "core/store/audit_trail.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/i18n/error.h"
#include "core/link/timestamp.h"
#include "core/store/actor.h"
#include "core/store/transaction_guard.h"

namespace steelyard::store {
namespace {

// A kind's position here is its AuditKind value; the assert keeps the list as long as the enum,
// and the name is what KIND stores and the hash covers.
constexpr auto kKindNames =
    std::to_array<std::string_view>({"plu", "settings", "scale", "group", "department", "transfer",
                                     "promotion", "table", "clerk", "image", "sales", "audit", "database"});
static_assert(kKindNames.size() == static_cast<size_t>(AuditKind::Database) + 1);

// Atomic so the bench switch may flip it while other threads record.
std::atomic<bool> recording{true};

// std::strings once: kept statements are looked up by their text per row.
const std::string kLastSql = "select ID, HASH from SY_AUDIT order by ID desc limit 1";
const std::string kInsertSql =
    "insert into SY_AUDIT(ID, AT, USERNAME, PROGRAM, KIND, SUBJECT, ACTION, DETAIL, PLUNO, SCALENO, "
    "RVERFROM, RVERTO, HASH) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const std::string kLinkSql =
    "insert into SY_AUDIT_PLU(AUDITID, PLUFROM, PLUTO, RVERFROM) values (?, ?, ?, ?)";
const std::string kValuesSql = "insert into SY_AUDIT_VALUES(AUDITID, VALS) values (?, ?)";

// The hashed columns, in the order of the encoding; HASH follows them.
constexpr const char* kRowColumns =
    "ID, AT, USERNAME, PROGRAM, KIND, SUBJECT, ACTION, DETAIL, PLUNO, SCALENO, RVERFROM, RVERTO";
// The number of names in kRowColumns; HASH is column 12 of the walk's select.
constexpr int kRowColumnCount = 12;

// Prune details carry the last removed hash after this label, and hashBefore finds it by this
// text.
constexpr std::string_view kLastHashLabel = "LAST HASH: ";

// Local "YYYY-MM-DD HH:NN:SS", formatted once per second per thread: an
// import records thousands of rows a second.
const std::string& stampOfNow() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  // The reference points at this thread's cache and changes on a call in a later second; appendRow
  // uses it only within one call.
  if (now != second) {
    text = link::formatDateTime(link::DateTime::fromSystemClock(std::chrono::system_clock::from_time_t(now)));
    second = now;
  }
  return text;
}

void bindOptional(SQLite::Statement& q, int index, const std::optional<std::int64_t>& value) {
  // An absent value binds SQL NULL.
  if (value)
    q.bind(index, static_cast<std::int64_t>(*value));
  else
    q.bind(index);
}

using Cell = std::optional<std::string_view>;

Cell cellOf(const SQLite::Column& col) {
  if (col.isNull()) return std::nullopt;
  // The view points into the statement's current row and is valid only until the next step or
  // reset; its length comes from getBytes, not from a terminator.
  return std::string_view(col.getText(), static_cast<size_t>(col.getBytes()));
}

// SHA-256 over a row's canonical encoding: the previous hash, then each
// cell as a NULL mark or its length and bytes (numbers as decimal text, so
// the stored type does not matter), each link after a mark of its own, the
// values after theirs. One context per thread, reused.
class RowHasher {
 public:
  explicit RowHasher(std::string_view previousHash) {
    // The context is shared by every hasher of a thread, so only one RowHasher may be in use at a
    // time per thread; DigestInit restarts it for each row.
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                       EVP_MD_CTX_free);
    ctx_ = context.get();
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256");
    // The previous hash counts as the first cell; the first row hashes an empty present cell, not
    // a NULL.
    cell(previousHash);
  }
  void cell(Cell value) {
    // A NULL is mark 0 alone; a value is mark 1, an eight-byte little-endian length and its bytes,
    // so "ab","c" and "a","bc" hash differently.
    if (!value) return mark('\0');
    mark('\1');
    const std::uint64_t size = value->size();
    std::array<unsigned char, 8> length;
    // A size of 5 gives 05 00 00 00 00 00 00 00.
    for (size_t i = 0; i < length.size(); ++i) length[i] = static_cast<unsigned char>(size >> (8 * i));
    update(length.data(), length.size());
    update(value->data(), value->size());
  }
  void number(const std::optional<std::int64_t>& value) {
    if (!value) return cell(std::nullopt);
    char text[24];
    // Decimal text, so a new row's number hashes the same as the stored integer later read back as
    // text; 24 bytes hold any int64, which is at most 20 characters.
    const auto end = fmt::format_to(text, "{}", *value);
    cell(std::string_view(text, static_cast<size_t>(end - text)));
  }
  void mark(char m) { update(&m, 1); }
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_, digest.data(), &size) != 1) throw std::runtime_error("SHA-256");
    // Lower-case hex, two digits per byte: 64 characters for SHA-256, the width of HASH.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (unsigned int i = 0; i < size; ++i) {
      out[2 * i] = kDigits[digest[i] >> 4];
      out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return out;
  }

 private:
  void update(const void* data, size_t size) {
    if (EVP_DigestUpdate(ctx_, data, size) != 1) throw std::runtime_error("SHA-256");
  }
  EVP_MD_CTX* ctx_;
};

// Section marks 2 and 3 cannot be confused with a cell, which starts with mark 0 or 1.
constexpr char kLinkMark = '\2', kValuesMark = '\3';

// The links and values of the rows, in row order, for the walk of a chain.
class RowExtras {
 public:
  explicit RowExtras(SQLite::Database& db)
      : links_(db, "select AUDITID, PLUFROM, PLUTO, RVERFROM from SY_AUDIT_PLU order by AUDITID, rowid"),
        values_(db, "select AUDITID, VALS from SY_AUDIT_VALUES order by AUDITID") {
    // Both cursors run in audit ID order, the walk's own, and each is stepped to its first row up
    // front.
    linkAhead_ = links_.executeStep();
    valuesAhead_ = values_.executeStep();
  }
  // Hashes row `id`'s extras; false when extras of an earlier row (one that
  // is missing) were left.
  bool hash(std::int64_t id, RowHasher& h) {
    // A pending link or value whose ID is below the current row belongs to a row missing from
    // SY_AUDIT.
    if ((linkAhead_ && links_.getColumn(0).getInt64() < id) ||
        (valuesAhead_ && values_.getColumn(0).getInt64() < id))
      return false;
    // Every link of this row in rowid order, the order appendRow inserted its runs and entryHash
    // hashed them; each link hashes PLUFROM, PLUTO and RVERFROM.
    for (; linkAhead_ && links_.getColumn(0).getInt64() == id; linkAhead_ = links_.executeStep()) {
      h.mark(kLinkMark);
      for (int i = 1; i < 4; ++i) h.cell(cellOf(links_.getColumn(i)));
    }
    // AUDITID is the key of SY_AUDIT_VALUES, so a row has at most one values entry.
    if (valuesAhead_ && values_.getColumn(0).getInt64() == id) {
      h.mark(kValuesMark);
      h.cell(cellOf(values_.getColumn(1)));
      valuesAhead_ = values_.executeStep();
    }
    return true;
  }
  bool left() const { return linkAhead_ || valuesAhead_; }
  std::int64_t nextId() {
    // INT64_MAX when neither cursor has a row; walkChain asks only after left() is true.
    std::int64_t id = INT64_MAX;
    if (linkAhead_) id = links_.getColumn(0).getInt64();
    if (valuesAhead_) id = std::min<std::int64_t>(id, values_.getColumn(0).getInt64());
    return id;
  }

 private:
  SQLite::Statement links_, values_;
  bool linkAhead_ = false, valuesAhead_ = false;
};

// The hash a row's cells (ID .. RVERTO) and extras give after `previous`.
template <class Cells>
std::string hashOfRow(std::string_view previous, const Cells& cells, RowExtras& extras, bool& extrasInOrder) {
  RowHasher h(previous);
  for (int i = 0; i < kRowColumnCount; ++i) h.cell(cells(i));
  // Column 0 is the row's ID, read as text and parsed back to step the extras.
  extrasInOrder = extras.hash(std::stoll(std::string(*cells(0))), h);
  return h.hex();
}

// The hash the first remaining row follows: none for row 1, else the one
// the prune that removed the rows before it recorded.
std::optional<std::string> hashBefore(SQLite::Database& db, std::int64_t firstId) {
  // Row 1 has no predecessor and chains on an empty hash.
  if (firstId == 1) return std::string();
  SQLite::Statement q(db,
                      "select DETAIL from SY_AUDIT where KIND = 'audit' and ACTION = 'prune' and RVERTO = ? "
                      "order by ID desc limit 1");
  // The anchor is the newest prune whose RVERTO is the ID right before the first remaining row;
  // none means rows were removed without one.
  q.bind(1, firstId - 1);
  if (!q.executeStep()) return std::nullopt;
  const std::string detail = q.getColumn(0).getString();
  const size_t at = detail.find(kLastHashLabel);
  if (at == std::string::npos) return std::nullopt;
  // The 64 hex digits that follow the label; an anchor written with nothing after the label yields
  // an empty hash.
  return detail.substr(at + kLastHashLabel.size(), 64);
}

// Walks the rows oldest first and checks each against the chain; with
// `rehash`, hands it every row's hash instead, checking nothing.
AuditChainState walkChain(SQLite::Database& db,
                          const std::function<void(std::int64_t id, const std::string& hash)>& rehash = {}) {
  AuditChainState state;
  RowExtras extras(db);
  SQLite::Statement q(db, std::string("select ") + kRowColumns + ", HASH from SY_AUDIT order by ID");
  std::string previous;
  std::int64_t previousId = 0;
  const auto broken = [&](std::int64_t id, bool removed) {
    state.brokenAt = id;
    state.removed = removed;
    return state;
  };
  while (q.executeStep()) {
    const std::int64_t id = q.getColumn(0).getInt64();
    // Rehash mode skips the anchor and gap checks and starts from an empty hash, whatever the
    // first ID.
    if (!rehash) {
      if (state.rows == 0) {
        const auto before = hashBefore(db, id);
        if (!before) return broken(id, true);
        previous = *before;
      } else if (id != previousId + 1) {
        // Consecutive IDs only: a gap means rows went from the middle of the chain.
        return broken(id, true);
      }
    }
    bool inOrder = true;
    std::string hash = hashOfRow(
        previous, [&](int i) { return cellOf(q.getColumn(i)); }, extras, inOrder);
    // An extra left out of order counts as a removed row, and a wrong stored HASH as a changed
    // one.
    if (rehash)
      rehash(id, hash);
    else if (!inOrder || cellOf(q.getColumn(kRowColumnCount)) != Cell(hash))
      return broken(id, !inOrder);
    previous = std::move(hash);
    previousId = id;
    ++state.rows;
  }
  // Links or values with IDs past the last row belong to no row; the chain is reported broken at
  // the first of them.
  if (extras.left() && !rehash) return broken(extras.nextId(), false);  // links or values of no row
  // Empty when the table has no rows.
  state.lastHash = previous;
  return state;
}

// The hash of a new row `id` stamped `at` by `actor`, after `previous`.
std::string entryHash(std::string_view previous, std::int64_t id, std::string_view at, const Actor& actor,
                      const AuditEntry& entry, const AuditPluRuns* plus, std::string_view values) {
  // Must hash exactly what hashOfRow later reads back from the stored columns: ID, AT, user,
  // program, kind name, subject, action, detail, PLUNO, SCALENO, RVERFROM, RVERTO, then each link
  // run after mark 2 and the values after mark 3.
  RowHasher h(previous);
  h.number(id);
  for (const std::string_view text :
       {at, std::string_view(actor.user), std::string_view(actor.program),
        kKindNames[static_cast<size_t>(entry.kind)], entry.subject, entry.action, entry.detail})
    h.cell(text);
  for (const auto& n : {entry.pluNo, entry.scaleNo, entry.rverFrom, entry.rverTo}) h.number(n);
  if (plus) {
    for (const AuditPluRun& run : plus->runs()) {
      h.mark(kLinkMark);
      h.number(run.firstPlu);
      h.number(run.lastPlu);
      h.number(run.firstRver);
    }
  }
  // An empty values string stores no values row and hashes no mark, so both sides agree.
  if (!values.empty()) {
    h.mark(kValuesMark);
    h.cell(values);
  }
  return h.hex();
}

// Appends a row after the last, chained to it, with its links and values.
// The caller holds a transaction (or the write lock).
void appendRow(Connection& c, const AuditEntry& entry, const AuditPluRuns* plus, const std::string& values) {
  // Bound without copies from buffers that keep their capacity.
  thread_local std::string subject, action, detail, previous;
  // bindNoCopy keeps only pointers, so the texts are copied into thread-local buffers that outlive
  // exec.
  subject.assign(entry.subject);
  action.assign(entry.action);
  detail.assign(entry.detail);
  std::int64_t id = 1;
  previous.clear();
  {
    // The newest row gives the next ID and the hash to chain on; on an empty table the new row is
    // ID 1 after an empty hash, and a NULL HASH also counts as empty.
    SQLite::Statement& last = c.statement(kLastSql);
    if (last.executeStep()) {
      id = last.getColumn(0).getInt64() + 1;
      previous.assign(cellOf(last.getColumn(1)).value_or(""));
    }
    // Reset so the kept statement releases its read before the insert and can run again next time.
    last.reset();
  }
  const Actor& actor = currentActor();
  const std::string_view kind = kKindNames[static_cast<size_t>(entry.kind)];
  const std::string& at = stampOfNow();  // once: hashed and stored alike
  const std::string hash = entryHash(previous, id, at, actor, entry, plus, values);

  SQLite::Statement& q = c.statement(kInsertSql);
  q.bind(1, id);
  q.bindNoCopy(2, at);
  q.bindNoCopy(3, actor.user);
  q.bindNoCopy(4, actor.program);
  q.bindNoCopy(5, kind.data());  // a literal: NUL-terminated
  q.bindNoCopy(6, subject);
  q.bindNoCopy(7, action);
  q.bindNoCopy(8, detail);
  bindOptional(q, 9, entry.pluNo);
  bindOptional(q, 10, entry.scaleNo);
  bindOptional(q, 11, entry.rverFrom);
  bindOptional(q, 12, entry.rverTo);
  q.bindNoCopy(13, hash);
  q.exec();
  q.reset();
  // Links are stored only for a many-PLU change with at least one run, one row per run, in run
  // order.
  if (plus && !plus->runs().empty()) {
    SQLite::Statement& link = c.statement(kLinkSql);
    link.bind(1, id);
    for (const AuditPluRun& run : plus->runs()) {
      link.bind(2, run.firstPlu);
      link.bind(3, run.lastPlu);
      bindOptional(link, 4, run.firstRver);
      link.exec();
      link.reset();
    }
  }
  if (!values.empty()) {
    SQLite::Statement& v = c.statement(kValuesSql);
    v.bind(1, id);
    v.bindNoCopy(2, values);
    v.exec();
    v.reset();
  }
}

}  // namespace

std::span<const std::string_view> auditKindNames() { return kKindNames; }

std::string_view auditKindName(AuditKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

// An exact, case-sensitive match against the stored names; nullopt for any other text.
std::optional<AuditKind> auditKindOf(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    if (name == kKindNames[i]) return static_cast<AuditKind>(i);
  }
  return std::nullopt;
}

void appendAuditChange(std::string& detail, std::string_view name, const std::optional<std::string>& old,
                       const std::string& now) {
  // Nothing is added when the value did not change, or when there was no old value and the new one
  // is empty. With name PRICE, old "5" and now "7" add "PRICE: 5 -> 7"; without an old value they
  // add "PRICE: 7"; later entries follow "; ".
  if (old ? *old == now : now.empty()) return;
  if (!detail.empty()) detail += "; ";
  detail += name;
  detail += ": ";
  if (old) {
    detail += *old;
    detail += " -> ";
  }
  detail += now;
}

void recordSettingsChanges(Connection& c, const SettingsListing& before, const SettingsListing& after) {
  // A name present on one side only gets an empty text on the other; the map visits names in
  // sorted order, and each changed name becomes its own audit row.
  std::map<std::string_view, std::pair<std::string_view, std::string_view>> changes;  // name -> (old, new)
  for (const auto& [name, value] : before) changes[name].first = value;
  for (const auto& [name, value] : after) changes[name].second = value;
  std::string detail;
  for (const auto& [name, values] : changes) {
    if (values.first == values.second) continue;
    detail.assign(values.first);
    detail += " -> ";
    detail += values.second;
    recordAudit(c, {.kind = AuditKind::Settings, .subject = name, .action = "set", .detail = detail});
  }
}

void setAuditRecordingForBench(bool on) { recording = on; }

bool auditRecording() { return recording; }

TableDecl auditTableDeclaration() {
  const std::string_view text = "varchar(255)";
  TableDecl table{"SY_AUDIT",
                  {{"ID", "integer", std::nullopt, Nullability::NotNull},
                   {"AT", "varchar(19)", std::nullopt, Nullability::NotNull},
                   {"USERNAME", text, std::nullopt},
                   {"PROGRAM", text, std::nullopt},
                   {"KIND", "varchar(16)", std::nullopt, Nullability::NotNull},
                   {"SUBJECT", text, std::nullopt},
                   {"ACTION", text, std::nullopt},
                   {"DETAIL", "text", std::nullopt},
                   {"PLUNO", "int", std::nullopt},
                   {"SCALENO", "int", std::nullopt},
                   {"RVERFROM", "int", std::nullopt},
                   {"RVERTO", "int", std::nullopt},
                   {"HASH", "varchar(64)", std::nullopt}},
                  {"ID"},
                  "PK_SY_AUDIT"};
  table.stationOwn = true;
  // The PLU filter of forEachAuditRow looks rows up by PLUNO.
  table.companionDdl = "create index IDX_PLUNO_SY_AUDIT on SY_AUDIT (PLUNO ASC);";
  return table;
}

TableDecl auditPluLinkDeclaration() {
  // No key and no index: rows are only appended, and a listing by PLU reads
  // them all (few: one per run).
  TableDecl table{"SY_AUDIT_PLU",
                  {{"AUDITID", "integer", std::nullopt, Nullability::NotNull},
                   {"PLUFROM", "int", std::nullopt, Nullability::NotNull},
                   {"PLUTO", "int", std::nullopt, Nullability::NotNull},
                   {"RVERFROM", "int", std::nullopt}},
                  {}};
  table.stationOwn = true;
  return table;
}

TableDecl auditValuesDeclaration() {
  // AUDITID as key: at most one values row per audit row.
  TableDecl table{
      "SY_AUDIT_VALUES",
      {{"AUDITID", "integer", std::nullopt, Nullability::NotNull}, {"VALS", "text", std::nullopt}},
      {"AUDITID"},
      "PK_SY_AUDIT_VALUES"};
  table.stationOwn = true;
  return table;
}

std::span<const AuditGuard> auditGuards() {
  // A row may go only while the last row is the prune's anchor naming it.
  static constexpr auto guards = std::to_array<AuditGuard>({
      {"TRG_SY_AUDIT_NO_UPDATE",
       "CREATE TRIGGER TRG_SY_AUDIT_NO_UPDATE before update on SY_AUDIT begin "
       "select raise(abort, 'SY_AUDIT: an audit row cannot be changed'); end"},
      {"TRG_SY_AUDIT_NO_DELETE",
       "CREATE TRIGGER TRG_SY_AUDIT_NO_DELETE before delete on SY_AUDIT when not exists (select 1 from "
       "SY_AUDIT P where P.ID = (select max(ID) from SY_AUDIT) and P.KIND = 'audit' and P.ACTION = 'prune' "
       "and old.ID between P.RVERFROM and P.RVERTO) begin "
       "select raise(abort, 'SY_AUDIT: audit rows are removed only by audit prune'); end"},
      {"TRG_SY_AUDIT_PLU_NO_UPDATE",
       "CREATE TRIGGER TRG_SY_AUDIT_PLU_NO_UPDATE before update on SY_AUDIT_PLU begin "
       "select raise(abort, 'SY_AUDIT_PLU: an audit link cannot be changed'); end"},
      {"TRG_SY_AUDIT_PLU_NO_DELETE",
       "CREATE TRIGGER TRG_SY_AUDIT_PLU_NO_DELETE before delete on SY_AUDIT_PLU "
       "when exists (select 1 from SY_AUDIT where ID = old.AUDITID) begin "
       "select raise(abort, 'SY_AUDIT_PLU: an audit link goes only with its audit row'); end"},
      {"TRG_SY_AUDIT_VALUES_NO_UPDATE",
       "CREATE TRIGGER TRG_SY_AUDIT_VALUES_NO_UPDATE before update on SY_AUDIT_VALUES begin "
       "select raise(abort, 'SY_AUDIT_VALUES: audited values cannot be changed'); end"},
      {"TRG_SY_AUDIT_VALUES_NO_DELETE",
       "CREATE TRIGGER TRG_SY_AUDIT_VALUES_NO_DELETE before delete on SY_AUDIT_VALUES "
       "when exists (select 1 from SY_AUDIT where ID = old.AUDITID) begin "
       "select raise(abort, 'SY_AUDIT_VALUES: audited values go only with their audit row'); end"},
  });
  return guards;
}

void chainUnhashedAuditRows(SQLite::Database& db) {
  // The trigger steps that follow put the guard back.
  db.exec("drop trigger if exists TRG_SY_AUDIT_NO_UPDATE");
  std::vector<std::pair<std::int64_t, std::string>> hashes;
  // Every hash is gathered before any update, chained from an empty hash over the rows as they
  // stand.
  walkChain(db, [&](std::int64_t id, const std::string& hash) { hashes.emplace_back(id, hash); });
  SQLite::Statement set(db, "update SY_AUDIT set HASH = ? where ID = ?");
  for (const auto& [id, hash] : hashes) {
    set.bind(1, hash);
    set.bind(2, id);
    set.exec();
    set.reset();
  }
  // Rows an earlier prune removed: an anchor says the chain begins after them.
  if (!hashes.empty() && hashes.front().first > 1) {
    // The anchor takes the ID after the last row, so it is the newest and covers IDs 1 to first-1,
    // as the delete trigger and hashBefore expect.
    const std::int64_t first = hashes.front().first, id = hashes.back().first + 1;
    // Nothing follows the label, so hashBefore reads an empty hash, the one the first remaining
    // row was chained on above.
    const std::string detail = fmt::format("ROWS: {}; {}", first - 1, kLastHashLabel);
    const AuditEntry entry{.kind = AuditKind::Audit,
                           .subject = "",
                           .action = "prune",
                           .detail = detail,
                           .rverFrom = 1,
                           .rverTo = first - 1};
    const Actor& actor = currentActor();
    const std::string at = stampOfNow();
    // The literal kind, subject, action and NULL numbers match the entry hashed below, so the
    // anchor verifies like any appended row.
    SQLite::Statement anchor(db,
                             std::string("insert into SY_AUDIT(") + kRowColumns +
                                 ", HASH) values (?, ?, ?, ?, 'audit', '', 'prune', ?, null, null, 1, ?, ?)");
    anchor.bind(1, id);
    anchor.bind(2, at);
    anchor.bind(3, actor.user);
    anchor.bind(4, actor.program);
    anchor.bind(5, detail);
    anchor.bind(6, first - 1);
    anchor.bind(7, entryHash(hashes.back().second, id, at, actor, entry, nullptr, {}));
    anchor.exec();
  }
}

void recordAudit(Connection& c, const AuditEntry& entry) {
  if (!recording) return;
  // The read of the last row and the inserts share one transaction, committed only when all
  // succeed.
  TransactionGuard tx(c);
  appendRow(c, entry, nullptr, std::string());
  tx.commit();
}

void AuditPluRuns::add(std::int64_t pluNo, std::optional<std::int64_t> rver) {
  if (!runs_.empty()) {
    AuditPluRun& last = runs_.back();
    // Runs merge consecutive PLUs whose versions advance in step: adding 10/100, 11/101 and 12/102
    // keeps one run 10..12 from version 100, while 13/105 starts a new run. PLUs without versions
    // merge only with a run without them.
    const std::int64_t step = pluNo - last.firstPlu;
    if (pluNo == last.lastPlu + 1 && rver.has_value() == last.firstRver.has_value() &&
        (!rver || *rver == *last.firstRver + step)) {
      last.lastPlu = pluNo;
      return;
    }
  }
  runs_.push_back({pluNo, pluNo, rver});
}

void recordAuditOfPlus(Connection& c, const AuditEntry& entry, const AuditPluRuns& plus,
                       const std::string& values) {
  if (!recording) return;
  TransactionGuard tx(c);
  appendRow(c, entry, &plus, values);
  tx.commit();
}

AuditChainState verifyAuditChain(Connection& c) {
  // One read transaction: rows appended meanwhile do not enter the walk.
  std::optional<SQLite::Transaction> read;
  // A read transaction is opened only when none is open; otherwise the caller's transaction
  // already fixes what the walk sees.
  if (!c.inTransaction()) read.emplace(c.db(), SQLite::TransactionBehavior::DEFERRED);
  return walkChain(c.db());
}

std::string auditChainText(const AuditChainState& state) {
  using mainconsts::Id;
  // Whole chain: the row count and last hash, or "-" when the table is empty.
  if (!state.brokenAt)
    return Exception::formatCatalog(Id::str_audit_chain_whole, static_cast<long long>(state.rows),
                                    state.lastHash.empty() ? std::string("-") : state.lastHash);
  return Exception::formatCatalog(state.removed ? Id::err_audit_rows_removed : Id::err_audit_row_changed,
                                  static_cast<long long>(*state.brokenAt));
}

void carryAuditTrail(Connection& fresh, const std::filesystem::path& old,
                     const std::optional<std::filesystem::path>& kept) {
  std::string detail;
  // With a kept file only its name is recorded; otherwise the old trail is copied in. Either way a
  // recreate row is chained after.
  if (kept) {
    detail = "KEPT: " + kept->filename().string();
  } else {
    // Attached outside the transaction, as SQLite requires.
    SQLite::Statement attach(fresh.db(), "attach database ? as OLDDB");
    attach.bind(1, old.string());
    attach.exec();
    // Detaches on every way out; a failing detach is ignored.
    struct Detach {
      Connection& c;
      ~Detach() {
        try {
          c.exec("detach database OLDDB");
        } catch (...) {  // the attachment goes with the handle
        }
      }
    } detach{fresh};
    auto has = [&](const char* table) {
      SQLite::Statement q(fresh.db(), "select 1 from OLDDB.sqlite_master where type = 'table' and name = ?");
      q.bind(1, table);
      return q.executeStep();
    };
    std::int64_t rows = 0;
    TransactionGuard tx(fresh);
    // Rows are copied with their IDs and hashes, so the chain verifies in the new file;
    // SY_AUDIT_PLU is assumed wherever SY_AUDIT is, and the values table is copied only when
    // present.
    if (has("SY_AUDIT")) {
      // exec returns the inserted row count, reported as ROWS KEPT.
      rows = fresh.db().exec(std::string("insert into SY_AUDIT(") + kRowColumns + ", HASH) select " +
                             kRowColumns + ", HASH from OLDDB.SY_AUDIT order by ID");
      fresh.exec(
          "insert into SY_AUDIT_PLU(AUDITID, PLUFROM, PLUTO, RVERFROM) select AUDITID, PLUFROM, PLUTO, "
          "RVERFROM from OLDDB.SY_AUDIT_PLU order by AUDITID, rowid");
      if (has("SY_AUDIT_VALUES"))
        fresh.exec(
            "insert into SY_AUDIT_VALUES(AUDITID, VALS) select AUDITID, VALS from OLDDB.SY_AUDIT_VALUES");
    }
    tx.commit();
    detail = fmt::format("ROWS KEPT: {}", rows);
  }
  // The recreate row gets its own transaction, after the copy commits.
  TransactionGuard tx(fresh);
  appendRow(fresh,
            {.kind = AuditKind::Database, .subject = "MainData.db", .action = "recreate", .detail = detail},
            nullptr, std::string());
  tx.commit();
}

const std::vector<std::string>& auditColumnNames(bool withHash) {
  static const std::vector<std::string> names = {"ID",      "AT",     "USERNAME", "PROGRAM", "KIND",
                                                 "SUBJECT", "ACTION", "DETAIL",   "PLUNO",   "SCALENO"};
  // The hashed list is the ten names plus HASH, eleven in all.
  static const std::vector<std::string> hashed = [] {
    auto all = names;
    all.push_back("HASH");
    return all;
  }();
  return withHash ? hashed : names;
}

namespace {

// PLU `pluNo`'s line of a many-PLU change's values ("PLUNO\t...\n" lines).
std::string_view valuesOf(std::string_view values, std::int64_t pluNo) {
  // The key is the number and a tab, matched only at a line start: for 42, "42\t" finds the line
  // "42\tA" but not "142\tB".
  char key[24];
  const auto end = fmt::format_to(key, "{}\t", pluNo);
  const std::string_view wanted(key, static_cast<size_t>(end - key));
  for (size_t at = 0; at < values.size();) {
    // The last line may lack a newline and then runs to the end.
    const size_t lineEnd = std::min(values.find('\n', at), values.size());
    if (values.substr(at, wanted.size()) == wanted)
      return values.substr(at + wanted.size(), lineEnd - at - wanted.size());
    // After the last line this steps past the end, which ends the loop.
    at = lineEnd + 1;
  }
  // No line for the PLU gives an empty view, and DETAIL stays as stored.
  return {};
}

}  // namespace

void forEachAuditRow(Connection& c, const AuditFilter& filter,
                     const std::function<void(const std::vector<std::optional<std::string_view>>&)>& row,
                     bool withHash) {
  std::string sql =
      "select A.ID, A.AT, A.USERNAME, A.PROGRAM, A.KIND, A.SUBJECT, A.ACTION, A.DETAIL, A.PLUNO, "
      "A.SCALENO, A.HASH";
  // The values column is read only for a PLU filter; otherwise null holds its place at index 11.
  sql += filter.pluNo ? ", (select VALS from SY_AUDIT_VALUES V where V.AUDITID = A.ID)" : ", null";
  sql += " from SY_AUDIT A where 1 = 1";
  // Text comparison works as a time comparison because AT is fixed-width "YYYY-MM-DD HH:NN:SS".
  if (filter.from) sql += " and A.AT >= :from";
  if (filter.to) sql += " and A.AT <= :to";
  if (filter.kind) sql += " and A.KIND = :kind";
  if (filter.scaleNo) sql += " and A.SCALENO = :scale";
  if (filter.pluNo) {
    // A download is listed under a PLU when it sent a version one of the
    // PLU's earlier changes gave it (its own rows, or links of many-PLU
    // changes), to a scale carrying the PLU's group.
    sql +=
        " and (A.PLUNO = :plu or A.ID in (select AUDITID from SY_AUDIT_PLU where :plu between PLUFROM and "
        "PLUTO)"
        " or (A.KIND = 'transfer' and A.RVERTO is not null and exists (select 1 from ("
        "select ID, RVERTO as RVER from SY_AUDIT where PLUNO = :plu and RVERTO is not null union all "
        "select AUDITID, RVERFROM + :plu - PLUFROM from SY_AUDIT_PLU where :plu between PLUFROM and PLUTO"
        " and RVERFROM is not null) P"
        " where P.ID < A.ID and P.RVER > coalesce(A.RVERFROM, -1) and P.RVER <= A.RVERTO)"
        " and exists (select 1 from XBAS_PLU_MAIN M where M.PLUNO = :plu and (M.GRPNO = 0 or exists ("
        "select 1 from XBAS_SCALE_GROUP G where G.SCALENO = A.SCALENO and G.GRPNO = M.GRPNO)))))";
  }
  sql += " order by A.ID";
  SQLite::Statement q(c.db(), sql);
  if (filter.from) q.bind(":from", *filter.from);
  if (filter.to) q.bind(":to", *filter.to);
  if (filter.kind) q.bind(":kind", std::string(auditKindName(*filter.kind)));
  if (filter.scaleNo) q.bind(":scale", static_cast<std::int64_t>(*filter.scaleNo));
  if (filter.pluNo) q.bind(":plu", static_cast<std::int64_t>(*filter.pluNo));
  // HASH's position comes after the ten listed columns, at index 10.
  const int hashColumn = static_cast<int>(auditColumnNames().size());
  std::vector<std::optional<std::string_view>> cells(auditColumnNames(withHash).size());
  std::string detail;
  while (q.executeStep()) {
    for (int i = 0; i < hashColumn; ++i) cells[i] = cellOf(q.getColumn(i));
    if (withHash) cells[hashColumn] = cellOf(q.getColumn(hashColumn));
    // Under a PLU filter, that PLU's line of a many-PLU change's values is appended to DETAIL.
    if (const Cell values = cellOf(q.getColumn(hashColumn + 1)); values && filter.pluNo) {
      if (const std::string_view mine = valuesOf(*values, *filter.pluNo); !mine.empty()) {
        detail.assign(cells[7].value_or(""));
        if (!detail.empty()) detail += "; ";
        detail += mine;
        // cells[7] now views the reused detail buffer, which is valid only during this callback.
        cells[7] = detail;
      }
    }
    row(cells);
  }
}

std::vector<AuditRow> listAudit(Connection& c, const AuditFilter& filter) {
  std::vector<AuditRow> rows;
  forEachAuditRow(c, filter, [&](const std::vector<std::optional<std::string_view>>& cells) {
    auto text = [&](size_t i) { return std::string(cells[i].value_or("")); };
    auto number = [&](size_t i) -> std::optional<std::int64_t> {
      if (!cells[i]) return std::nullopt;
      // ID is NOT NULL, so number(0) holds a value.
      return std::stoll(std::string(*cells[i]));
    };
    rows.push_back(
        {*number(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7), number(8), number(9)});
  });
  return rows;
}

std::optional<std::string> auditCutoff(std::int64_t retentionDays, std::int64_t nowEpochSeconds) {
  // Zero or negative retention keeps everything: there is no cut-off.
  if (retentionDays <= 0) return std::nullopt;
  // A 30-day retention reaches 2592000 seconds before now, formatted as local time like AT.
  const std::time_t cutoff = static_cast<std::time_t>(nowEpochSeconds - retentionDays * 86400);
  return link::formatDateTime(
      link::DateTime::fromSystemClock(std::chrono::system_clock::from_time_t(cutoff)));
}

std::int64_t pruneAudit(Connection& c, const std::optional<std::string>& cutoff) {
  TransactionGuard tx(c);
  // The oldest rows up to the first stamped at or after the cut-off: the
  // chain loses its head, never a row in its middle.
  std::optional<std::int64_t> first, last;
  std::string lastHash;
  if (cutoff) {
    SQLite::Statement q(c.db(),
                        "select min(ID), coalesce((select min(ID) from SY_AUDIT where AT >= ?) - 1, max(ID)) "
                        "from SY_AUDIT");
    q.bind(1, *cutoff);
    q.executeStep();
    // A last below first (row 5 itself recent gives 4) or an empty table removes nothing.
    if (!q.getColumn(0).isNull() && !q.getColumn(1).isNull() &&
        q.getColumn(1).getInt64() >= q.getColumn(0).getInt64()) {
      first = q.getColumn(0).getInt64();
      last = q.getColumn(1).getInt64();
      SQLite::Statement h(c.db(), "select HASH from SY_AUDIT where ID = ?");
      h.bind(1, *last);
      // The last removed row's hash, which the first remaining row is chained on.
      if (h.executeStep()) lastHash = h.getColumn(0).getString();
    }
  }
  std::int64_t count = 0;
  if (last) {
    SQLite::Statement n(c.db(), "select count(*) from SY_AUDIT where ID <= ?");
    n.bind(1, *last);
    n.executeStep();
    count = n.getColumn(0).getInt64();
  }
  std::string detail = fmt::format("ROWS: {}", count);
  if (cutoff) detail += fmt::format("; BEFORE: {}", *cutoff);
  if (last) detail += fmt::format("; {}{}", kLastHashLabel, lastHash);
  // The anchor is appended before the deletes: the delete trigger lets a row go only while the
  // newest row is a prune whose RVERFROM..RVERTO covers it. A prune that removes nothing still
  // records a row.
  appendRow(c,
            {.kind = AuditKind::Audit,
             .subject = "SY_AUDIT",
             .action = "prune",
             .detail = detail,
             .rverFrom = first,
             .rverTo = last},
            nullptr, std::string());
  if (last) {
    SQLite::Statement del(c.db(), "delete from SY_AUDIT where ID <= ?");
    del.bind(1, *last);
    del.exec();
    // Links and values go after their rows, because their triggers refuse the delete while the
    // audit row exists.
    for (const char* sql :
         {"delete from SY_AUDIT_PLU where AUDITID <= ?", "delete from SY_AUDIT_VALUES where AUDITID <= ?"}) {
      SQLite::Statement q(c.db(), sql);
      q.bind(1, *last);
      q.exec();
    }
  }
  tx.commit();
  return count;
}

}  // namespace steelyard::store
