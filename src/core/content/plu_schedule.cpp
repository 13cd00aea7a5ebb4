/*
 * Keeps scheduled PLU changes in SY_PLU_SCHEDULE and applies them. addScheduledChange checks the
 * values against the PLU as it stands and inserts a pending row; cancelling and applying move the
 * row's STATE and stamp DONEAT. applyDueChanges edits each due PLU through postPlu. eachValue is
 * the one list of schedulable fields, and binding, reading, applying and showing all walk it, so
 * the column order of the insert and of kColumns must follow it. Times are turned from local time
 * into UTC text on the way in and back again on the way out.
 */
#include "core/content/plu_schedule.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <ctime>
#include <set>

#include <fmt/format.h>

#include "core/content/plu_codec.h"
#include "core/content/plu_post.h"
#include "core/content/plu_table.h"
#include "core/content/sale_record.h"
#include "core/i18n/error.h"
#include "core/link/timestamp.h"
#include "core/store/actor.h"
#include "core/store/audit_trail.h"
#include "core/store/field_limits.h"
#include "core/store/row_versions.h"
#include "core/store/scale_table.h"
#include "core/store/scale_watermark.h"
#include "core/store/transaction_guard.h"
#include "core/store/xdb_config.h"

namespace steelyard::content {

namespace {

using mainconsts::Id;
namespace L = store::limits;
using R = PluRecord;

// The schedulable fields in their column order: fn(column, caption, the
// scheduled value, the record's member, decimals shown).
template <typename Values, typename Fn>
void eachValue(Values& v, Fn&& fn) {
  // This order fixes the SQL parameter positions in addScheduledChange and the column positions in
  // readChange. A new field must be added at the same place in both statements.
  fn(L::SLPRC.column, L::SLPRC.caption, v.SLPRC, &R::SLPRC, 2);
  fn(L::MAXSLPRC.column, L::MAXSLPRC.caption, v.MAXSLPRC, &R::MAXSLPRC, 2);
  fn(L::VIPPRC.column, L::VIPPRC.caption, v.VIPPRC, &R::VIPPRC, 2);
  // CSPRC is shown with four decimals and the other prices with two; PLUNAME and STATUS ignore the
  // count.
  fn(L::CSPRC.column, L::CSPRC.caption, v.CSPRC, &R::CSPRC, 4);
  fn(std::string_view("PLUNAME"), Id::str_displaylabel_plu_PLUNAME, v.PLUNAME, &R::PLUNAME, 0);
  fn(L::STATUS.column, L::STATUS.caption, v.STATUS, &R::STATUS, 0);
}

std::string shown(const link::Amount& a, int decimals) { return a.toString(decimals); }
std::string shown(const std::string& s, int) { return s; }
std::string shown(std::int64_t n, int) { return std::to_string(n); }

// Amounts are bound as their toString text; readValue turns that text back through amountOfColumn.
void bindValue(SQLite::Statement& q, int i, const std::optional<link::Amount>& v) {
  if (v) q.bind(i, v->toString());
}
void bindValue(SQLite::Statement& q, int i, const std::optional<std::string>& v) {
  if (v) q.bind(i, *v);
}
void bindValue(SQLite::Statement& q, int i, const std::optional<std::int64_t>& v) {
  if (v) q.bind(i, *v);
}

// A NULL column leaves the optional empty, so a field the change did not set stays unset when it
// is read back.
void readValue(const SQLite::Column& col, std::optional<link::Amount>& v) {
  if (!col.isNull()) v = amountOfColumn(col);
}
void readValue(const SQLite::Column& col, std::optional<std::string>& v) {
  if (!col.isNull()) v = col.getString();
}
void readValue(const SQLite::Column& col, std::optional<std::int64_t>& v) {
  if (!col.isNull()) v = col.getInt64();
}

// The record with the change's values put in.
void applyValues(const ScheduledValues& values, PluRecord& plu) {
  // Only the fields the change gives overwrite the member. For example, a change with SLPRC alone
  // leaves PLUNAME and STATUS as the PLU has them.
  eachValue(values, [&](std::string_view, Id, const auto& value, auto R::*member, int) {
    if (value) plu.*member = *value;
  });
}

// The stored form's fields as a calendar time (tm_isdst left to mktime).
std::tm calendarOf(const link::DateTime& t) {
  // tm_year counts from 1900 and tm_mon from 0, so month 3 becomes tm_mon 2 and year Y becomes Y -
  // 1900.
  std::tm tm{};
  tm.tm_year = t.date.year - 1900;
  tm.tm_mon = static_cast<int>(t.date.month) - 1;
  tm.tm_mday = static_cast<int>(t.date.day);
  tm.tm_hour = static_cast<int>(t.time.hour);
  tm.tm_min = static_cast<int>(t.time.minute);
  tm.tm_sec = static_cast<int>(t.time.second);
  // A value of -1 lets mktime decide whether summer time applies at that local instant.
  tm.tm_isdst = -1;
  return tm;
}

std::string storedFormOf(const std::tm& tm) {
  // 32 bytes hold the 19-character form plus its terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Local time as typed ("YYYY-MM-DD HH:NN[:SS]") -> UTC, stored form.
std::string utcOfLocal(std::string_view local) {
  // scheduleTime raises on text it cannot read, so the parsed value is present when it is
  // dereferenced.
  std::tm tm = calendarOf(*parseSaleTime(scheduleTime(local)));
  // mktime reads tm as local time and gives the instant; gmtime_r then spells that instant in UTC.
  const std::time_t instant = std::mktime(&tm);
  std::tm utc{};
  gmtime_r(&instant, &utc);
  return storedFormOf(utc);
}

// UTC, stored form -> local time, the same form (a text that is no time,
// such as an empty one, is shown as it is).
std::string localOfUtc(const std::string& utc) {
  // Text that parses is read as UTC through timegm and spelled again through localtime_r; anything
  // else comes back unchanged.
  const auto t = parseSaleTime(utc);
  if (!t) return utc;
  std::tm tm = calendarOf(*t);
  const std::time_t instant = timegm(&tm);
  std::tm local{};
  localtime_r(&instant, &local);
  return storedFormOf(local);
}

// readChange depends on this order: ID, PLUNO and DUEUTC first, then the eachValue fields, then
// SCHEDULEDBY, SCHEDULEDAT, STATE and REASON.
constexpr const char* kColumns =
    "ID, PLUNO, DUEUTC, SLPRC, MAXSLPRC, VIPPRC, CSPRC, PLUNAME, STATUS, SCHEDULEDBY, SCHEDULEDAT, STATE, "
    "REASON";

ScheduledChange readChange(SQLite::Statement& q) {
  ScheduledChange change;
  change.id = q.getColumn(0).getInt64();
  change.PLUNO = q.getColumn(1).getInt64();
  change.dueAt = localOfUtc(q.getColumn(2).getString());
  // i starts after the three leading columns and walks the six value fields in eachValue's order,
  // so it reaches SCHEDULEDBY at 9.
  int i = 3;
  eachValue(change.values,
            [&](std::string_view, Id, auto& value, auto, int) { readValue(q.getColumn(i++), value); });
  change.scheduledBy = q.getColumn(i++).getString();
  change.scheduledAt = localOfUtc(q.getColumn(i++).getString());
  change.state = static_cast<ScheduleState>(q.getColumn(i++).getInt());
  change.reason = q.getColumn(i).getString();
  return change;
}

// `when`: UTC. A reason only for a refused change.
void setState(store::Connection& c, std::int64_t id, ScheduleState state, const std::string& when,
              const std::string& reason = {}) {
  // The statement is reset after exec so the same statement object can run again.
  auto& q = c.statement("update SY_PLU_SCHEDULE set STATE = ?, DONEAT = ?, REASON = ? where ID = ?");
  q.bind(1, static_cast<int>(state));
  q.bind(2, when);
  // An empty reason is stored as NULL rather than as empty text.
  if (reason.empty()) q.bind(3);
  else q.bind(3, reason);
  q.bind(4, id);
  q.exec();
  q.reset();
}

// Changes in one state by time, then number; of one PLU (0: all), only
// those due at `dueBy` (UTC) when given.
std::vector<ScheduledChange> changesIn(store::Connection& c, ScheduleState state, std::int64_t pluNo,
                                       const std::optional<std::string>& dueBy) {
  // ?2 0: every PLU; ?3 NULL: whenever due.
  auto& q = c.statement(std::string("select ") + kColumns +
                        " from SY_PLU_SCHEDULE where STATE = ?1 and (?2 = 0 or PLUNO = ?2) and "
                        "(?3 is null or DUEUTC <= ?3) order by DUEUTC, ID");
  q.bind(1, static_cast<int>(state));
  q.bind(2, pluNo);
  // A NULL ?3 lets every row pass the due test. DUEUTC texts all share one fixed-width form, so
  // comparing them with <= as text is the same as comparing them in time.
  if (dueBy) q.bind(3, *dueBy);
  else q.bind(3);
  std::vector<ScheduledChange> out;
  while (q.executeStep()) out.push_back(readChange(q));
  q.reset();
  return out;
}

}  // namespace

// The set both drops repeats and sorts. For example, applied rows of PLUs 7, 3 and 7 give 3, 7.
std::vector<std::int64_t> ScheduleRun::plus() const {
  std::set<std::int64_t> unique;
  for (const AppliedChange& a : applied) unique.insert(a.PLUNO);
  return {unique.begin(), unique.end()};
}

// One change may set several fields, and each field is its own AppliedChange, so changes are
// counted by distinct scheduleId: two rows of change 5 and one row of change 6 count 2.
std::size_t ScheduleRun::changeCount() const {
  std::set<std::int64_t> unique;
  for (const AppliedChange& a : applied) unique.insert(a.scheduleId);
  return unique.size();
}

std::string scheduleTime(std::string_view text) {
  // "YYYY-MM-DD HH:NN", or with ":SS" as the sales commands take it.
  std::string full(text);
  // A 16-character text is the form without seconds and gets ":00". Only 19-character texts are
  // then parsed, so a 17-character text is refused without parsing.
  if (full.size() == 16) full += ":00";
  const auto t = full.size() == 19 ? parseSaleTime(full) : std::nullopt;
  if (!t) throw Exception::fromCatalog(Id::err_schedule_time_invalid, std::string(text));
  return link::formatDateTime(*t);
}

std::string scheduleTimeNow() { return link::formatDateTime(link::DateTime::now()); }

void setScheduledValue(ScheduledValues& values, std::string_view column, std::string_view text) {
  bool known = false;
  // Each call compares the column with one field's name and, on a match, parses the text with that
  // field's limit, which may raise. For example, "CSPRC" matches only the fourth call.
  const auto parse = [&](const auto& limit, auto& value) {
    if (column != limit.column) return;
    value = limit.parse(text);
    known = true;
  };
  parse(L::SLPRC, values.SLPRC);
  parse(L::MAXSLPRC, values.MAXSLPRC);
  parse(L::VIPPRC, values.VIPPRC);
  parse(L::CSPRC, values.CSPRC);
  parse(L::STATUS, values.STATUS);
  // PLUNAME has no limit here and is taken as given; it is checked only when addScheduledChange
  // applies it to the PLU.
  if (column == "PLUNAME") {
    values.PLUNAME = std::string(text);
    known = true;
  }
  if (!known) throw Exception::fromCatalog(Id::err_schedule_field_unknown, std::string(column));
}

std::int64_t addScheduledChange(store::Connection& c, const std::filesystem::path& configFile,
                                std::int64_t pluNo, std::string_view dueAt, const ScheduledValues& values) {
  // Only the price formats are needed from the settings, and they are read before the transaction
  // opens.
  store::TXDBConfig settings;
  settings.loadFromFileOrRaise(configFile.string());
  store::TransactionGuard tx(c);
  const std::int64_t id = addScheduledChange(c, pluWireFormats(settings), pluNo, dueAt, values);
  tx.commit();
  return id;
}

std::int64_t addScheduledChange(store::Connection& c, const PluWireFormats& formats, std::int64_t pluNo,
                                std::string_view dueAt, const ScheduledValues& values) {
  // The time is checked first, then emptiness, then whether the PLU exists, so a bad time is
  // reported even for an empty change.
  const std::string due = scheduleTime(dueAt);
  if (values.empty()) throw Exception::fromCatalog(Id::err_schedule_no_value);
  auto plu = findPlu(c, pluNo);
  if (!plu) throw Exception::fromCatalog(Id::err_plu_not_found, static_cast<long long>(pluNo));
  // Refused now, where it is typed, rather than when it falls due.
  applyValues(values, *plu);
  checkPluLimits(*plu, formats);

  auto& q = c.statement(
      "insert into SY_PLU_SCHEDULE(PLUNO, DUEAT, DUEUTC, SLPRC, MAXSLPRC, VIPPRC, CSPRC, PLUNAME, STATUS, "
      "SCHEDULEDBY, SCHEDULEDAT, STATE) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
  q.bind(1, pluNo);
  q.bind(2, due);
  // DUEAT keeps the normalized local text and DUEUTC its UTC instant; the list queries sort and
  // compare on DUEUTC only.
  q.bind(3, utcOfLocal(due));
  // Parameters 4 to 9 follow eachValue's order, so SCHEDULEDBY lands at 10 and SCHEDULEDAT at 11,
  // and STATE is the literal 0, pending.
  int i = 4;
  eachValue(values, [&](std::string_view, Id, const auto& value, auto, int) { bindValue(q, i++, value); });
  q.bind(i++, store::currentActor().user);
  q.bind(i, utcOfLocal(scheduleTimeNow()));
  q.exec();
  q.reset();
  // The new row's ID is read straight after the insert, before anything else is written on the
  // connection.
  const std::int64_t id = c.db().getLastInsertRowid();
  // For example, change 12 with only SLPRC gives "SCHEDULE: 12; DUEAT: <time>; SLPRC: <price shown
  // with two decimals>".
  std::string detail = fmt::format("SCHEDULE: {}; DUEAT: {}", id, due);
  for (const ValueText& v : valueTexts(values)) detail += fmt::format("; {}: {}", v.column, v.text);
  const std::string subject = std::to_string(pluNo);
  store::recordAudit(c, {.kind = store::AuditKind::Plu,
                         .subject = subject,
                         .action = "schedule",
                         .detail = detail,
                         .pluNo = pluNo});
  return id;
}

std::vector<ScheduledChange> pendingChanges(store::Connection& c, std::int64_t pluNo,
                                            const std::optional<std::string>& dueBy) {
  // A local dueBy is normalized and turned into UTC before it is compared with DUEUTC.
  return changesIn(c, ScheduleState::Pending, pluNo,
                   dueBy ? std::optional(utcOfLocal(*dueBy)) : std::nullopt);
}

std::vector<ScheduledChange> refusedChanges(store::Connection& c) {
  return changesIn(c, ScheduleState::Refused, 0, std::nullopt);
}

void cancelScheduledChange(store::Connection& c, std::int64_t id) {
  store::TransactionGuard tx(c);
  // The update matches only a row that is still pending (STATE 0), and RETURNING hands back its
  // PLU for the audit row. No row back means the change is missing or already finished.
  auto& q = c.statement(
      "update SY_PLU_SCHEDULE set STATE = ?, DONEAT = ? where ID = ? and STATE = 0 returning PLUNO");
  q.bind(1, static_cast<int>(ScheduleState::Cancelled));
  // DONEAT is stamped in UTC, like the other stamps.
  q.bind(2, utcOfLocal(scheduleTimeNow()));
  q.bind(3, id);
  if (!q.executeStep()) {
    q.reset();
    throw Exception::fromCatalog(Id::err_schedule_not_pending, static_cast<long long>(id));
  }
  const std::int64_t pluNo = q.getColumn(0).getInt64();
  q.reset();
  const std::string subject = std::to_string(pluNo), detail = fmt::format("SCHEDULE: {}", id);
  store::recordAudit(c, {.kind = store::AuditKind::Plu,
                         .subject = subject,
                         .action = "cancel",
                         .detail = detail,
                         .pluNo = pluNo});
  tx.commit();
}

ScheduleRun applyDueChanges(store::Connection& c, const std::filesystem::path& configFile,
                            std::string_view now) {
  // The cut-off is converted once, so every change in the run is compared with, and stamped with,
  // the same UTC instant.
  const std::string at = utcOfLocal(now);
  ScheduleRun run;
  store::TransactionGuard tx(c);
  store::RowVersions versions(c, configFile);
  const PluWireFormats formats = pluWireFormats(versions.settings());
  // Changes come ordered by DUEUTC and then ID. Since findPlu reads the row again on each pass, a
  // later change of the same PLU applies on top of an earlier change's result.
  for (ScheduledChange& change : changesIn(c, ScheduleState::Pending, 0, at)) {
    auto plu = findPlu(c, change.PLUNO);
    // The PLU was deleted after scheduling, so the change is marked PluMissing and reported as
    // dropped.
    if (!plu) {
      setState(c, change.id, ScheduleState::PluMissing, at);
      run.dropped.push_back(std::move(change));
      continue;
    }
    // before keeps the old values for the run log, while plu takes the new ones.
    const PluRecord before = *plu;
    applyValues(change.values, *plu);
    try {
      // postPlu checks the same limits, but checking here lets a refusal be caught and recorded
      // before the row or the counter is touched.
      checkPluLimits(*plu, formats);
    } catch (const Exception& e) {
      // Refused alone: every other due change still applies.
      change.reason = e.what();
      setState(c, change.id, ScheduleState::Refused, at, change.reason);
      run.refused.push_back(std::move(change));
      continue;
    }
    // The row names who scheduled the change as well as who applied it.
    postPlu(c, versions, *plu, PluPost::Edit, PluOrigin::Scheduled,
            fmt::format("SCHEDULE: {}; SCHEDULEDBY: {}; SCHEDULEDAT: {}", change.id, change.scheduledBy,
                        change.scheduledAt));
    // Only the fields the change sets make log entries, each with its old and new value shown at
    // the field's decimals; a change of SLPRC alone gives one AppliedChange.
    eachValue(change.values,
              [&](std::string_view column, Id caption, const auto& value, auto R::*member, int decimals) {
                if (value)
                  run.applied.push_back({change.id, change.PLUNO, column, caption,
                                         shown(before.*member, decimals), shown(*value, decimals)});
              });
    setState(c, change.id, ScheduleState::Applied, at);
  }
  // The row-version counter and the transaction are committed together, once, after the loop.
  versions.commit(tx);
  return run;
}

store::ScaleList scalesBehind(store::Connection& c) {
  // Through IDX_PLU_RVER: a scale that is up to date costs one index probe.
  auto& q = c.statement(
      "select exists(select 1 from XBAS_PLU_MAIN A where A.RVER > ?1 and (A.GRPNO = 0 or A.GRPNO in "
      "(select GRPNO from XBAS_SCALE_GROUP where SCALENO = ?2)))");
  std::vector<store::ScaleRecord> behind;
  for (store::ScaleRecord& scale : store::listScales(c, store::ScaleFilter::EnabledOnly)) {
    // A scale without a watermark is compared with -1, so any row it carries counts, RVER 0
    // included.
    q.bind(1, store::scaleWatermark(c, scale.scaleNo).value_or(-1));
    q.bind(2, scale.scaleNo);
    // EXISTS returns one row, whose column is nonzero when a newer row was found.
    const bool carriesNewer = q.executeStep() && q.getColumn(0).getInt() != 0;
    q.reset();
    if (carriesNewer) behind.push_back(std::move(scale));
  }
  return store::toScaleList(behind);
}

std::vector<std::string> scheduleRunLines(const ScheduleRun& run) {
  std::vector<std::string> lines;
  // Lines follow the run's lists: every applied field first, then the dropped changes, then the
  // refused ones, each formatted from its catalog message.
  for (const AppliedChange& a : run.applied) {
    lines.push_back(Exception::formatCatalog(Id::str_schedule_applied, static_cast<long long>(a.scheduleId),
                                             static_cast<long long>(a.PLUNO),
                                             std::string(mainconsts::text(a.caption)), a.before, a.after));
  }
  for (const ScheduledChange& d : run.dropped)
    lines.push_back(Exception::formatCatalog(Id::str_schedule_plu_missing, static_cast<long long>(d.id),
                                             static_cast<long long>(d.PLUNO)));
  for (const ScheduledChange& r : run.refused)
    lines.push_back(Exception::formatCatalog(Id::err_schedule_refused, static_cast<long long>(r.id),
                                             static_cast<long long>(r.PLUNO), r.reason));
  return lines;
}

std::vector<ValueText> valueTexts(const ScheduledValues& values) {
  std::vector<ValueText> out;
  eachValue(values, [&](std::string_view column, Id caption, const auto& value, auto, int decimals) {
    // Only the given values appear, in eachValue's order and at its decimals, which is the form
    // addScheduledChange writes into its audit detail.
    if (value) out.push_back({column, caption, shown(*value, decimals)});
  });
  return out;
}

}  // namespace steelyard::content
