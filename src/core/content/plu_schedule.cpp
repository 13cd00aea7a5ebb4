#include "core/content/plu_schedule.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <set>

#include "core/content/plu_codec.h"
#include "core/content/plu_post.h"
#include "core/content/plu_table.h"
#include "core/content/sale_record.h"
#include "core/i18n/error.h"
#include "core/link/timestamp.h"
#include "core/store/actor.h"
#include "core/store/field_limits.h"
#include "core/store/scale_table.h"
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
  fn(L::SLPRC.column, L::SLPRC.caption, v.SLPRC, &R::SLPRC, 2);
  fn(L::MAXSLPRC.column, L::MAXSLPRC.caption, v.MAXSLPRC, &R::MAXSLPRC, 2);
  fn(L::VIPPRC.column, L::VIPPRC.caption, v.VIPPRC, &R::VIPPRC, 2);
  fn(L::CSPRC.column, L::CSPRC.caption, v.CSPRC, &R::CSPRC, 4);
  fn(std::string_view("PLUNAME"), Id::str_displaylabel_plu_PLUNAME, v.PLUNAME, &R::PLUNAME, 0);
  fn(L::STATUS.column, L::STATUS.caption, v.STATUS, &R::STATUS, 0);
}

std::string shown(const link::Amount& a, int decimals) { return a.toString(decimals); }
std::string shown(const std::string& s, int) { return s; }
std::string shown(std::int64_t n, int) { return std::to_string(n); }

void bindValue(SQLite::Statement& q, int i, const std::optional<link::Amount>& v) {
  if (v) q.bind(i, v->toString());
}
void bindValue(SQLite::Statement& q, int i, const std::optional<std::string>& v) {
  if (v) q.bind(i, *v);
}
void bindValue(SQLite::Statement& q, int i, const std::optional<std::int64_t>& v) {
  if (v) q.bind(i, *v);
}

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
  eachValue(values, [&](std::string_view, Id, const auto& value, auto R::*member, int) {
    if (value) plu.*member = *value;
  });
}

constexpr const char* kColumns =
    "ID, PLUNO, DUEAT, SLPRC, MAXSLPRC, VIPPRC, CSPRC, PLUNAME, STATUS, SCHEDULEDBY, SCHEDULEDAT, STATE";

ScheduledChange readChange(SQLite::Statement& q) {
  ScheduledChange change;
  change.id = q.getColumn(0).getInt64();
  change.PLUNO = q.getColumn(1).getInt64();
  change.dueAt = q.getColumn(2).getString();
  int i = 3;
  eachValue(change.values,
            [&](std::string_view, Id, auto& value, auto, int) { readValue(q.getColumn(i++), value); });
  change.scheduledBy = q.getColumn(i++).getString();
  change.scheduledAt = q.getColumn(i++).getString();
  change.state = static_cast<ScheduleState>(q.getColumn(i).getInt());
  return change;
}

void setState(store::Connection& c, std::int64_t id, ScheduleState state, std::string_view when) {
  auto& q = c.statement("update SY_PLU_SCHEDULE set STATE = ?, DONEAT = ? where ID = ?");
  q.bind(1, static_cast<int>(state));
  q.bind(2, std::string(when));
  q.bind(3, id);
  q.exec();
  q.reset();
}

}  // namespace

std::vector<std::int64_t> ScheduleRun::plus() const {
  std::set<std::int64_t> unique;
  for (const AppliedChange& a : applied) unique.insert(a.PLUNO);
  return {unique.begin(), unique.end()};
}

std::size_t ScheduleRun::changeCount() const {
  std::set<std::int64_t> unique;
  for (const AppliedChange& a : applied) unique.insert(a.scheduleId);
  return unique.size();
}

std::string scheduleTime(std::string_view text) {
  // "YYYY-MM-DD HH:NN", or with ":SS" as the sales commands take it.
  std::string full(text);
  if (full.size() == 16) full += ":00";
  const auto t = full.size() == 19 ? parseSaleTime(full) : std::nullopt;
  if (!t) throw Exception::fromCatalog(Id::err_schedule_time_invalid, std::string(text));
  return link::formatDateTime(*t);
}

std::string scheduleTimeNow() { return link::formatDateTime(link::DateTime::now()); }

std::int64_t addScheduledChange(store::Connection& c, const std::filesystem::path& configFile,
                                std::int64_t pluNo, std::string_view dueAt, const ScheduledValues& values) {
  const std::string due = scheduleTime(dueAt);
  if (values.empty()) throw Exception::fromCatalog(Id::err_schedule_no_value);
  store::TransactionGuard tx(c);
  auto plu = findPlu(c, pluNo);
  if (!plu) throw Exception::fromCatalog(Id::err_plu_not_found, static_cast<long long>(pluNo));
  // Refused now, where it is typed, rather than when it falls due.
  store::TXDBConfig settings;
  settings.loadFromFileOrRaise(configFile.string());
  applyValues(values, *plu);
  checkPluLimits(*plu, pluWireFormats(settings));

  auto& q = c.statement(
      "insert into SY_PLU_SCHEDULE(PLUNO, DUEAT, SLPRC, MAXSLPRC, VIPPRC, CSPRC, PLUNAME, STATUS, "
      "SCHEDULEDBY, SCHEDULEDAT, STATE) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
  q.bind(1, pluNo);
  q.bind(2, due);
  int i = 3;
  eachValue(values, [&](std::string_view, Id, const auto& value, auto, int) { bindValue(q, i++, value); });
  q.bind(i++, store::currentActor().user);
  q.bind(i, scheduleTimeNow());
  q.exec();
  q.reset();
  const std::int64_t id = c.db().getLastInsertRowid();
  tx.commit();
  return id;
}

std::vector<ScheduledChange> pendingChanges(store::Connection& c, std::int64_t pluNo,
                                            const std::optional<std::string>& dueBy) {
  // ?1 0: every PLU; ?2 NULL: whenever due.
  auto& q = c.statement(std::string("select ") + kColumns +
                        " from SY_PLU_SCHEDULE where STATE = 0 and (?1 = 0 or PLUNO = ?1) and "
                        "(?2 is null or DUEAT <= ?2) order by DUEAT, ID");
  q.bind(1, pluNo);
  if (dueBy) q.bind(2, *dueBy);
  std::vector<ScheduledChange> out;
  while (q.executeStep()) out.push_back(readChange(q));
  q.reset();
  return out;
}

void cancelScheduledChange(store::Connection& c, std::int64_t id) {
  store::TransactionGuard tx(c);
  auto& q = c.statement("update SY_PLU_SCHEDULE set STATE = ?, DONEAT = ? where ID = ? and STATE = 0");
  q.bind(1, static_cast<int>(ScheduleState::Cancelled));
  q.bind(2, scheduleTimeNow());
  q.bind(3, id);
  const int changed = q.exec();
  q.reset();
  if (changed == 0) throw Exception::fromCatalog(Id::err_schedule_not_pending, static_cast<long long>(id));
  tx.commit();
}

ScheduleRun applyDueChanges(store::Connection& c, const std::filesystem::path& configFile,
                            std::string_view now) {
  const std::string at = scheduleTime(now);
  ScheduleRun run;
  store::TransactionGuard tx(c);
  for (const ScheduledChange& change : pendingChanges(c, 0, at)) {
    auto plu = findPlu(c, change.PLUNO);
    if (!plu) {
      setState(c, change.id, ScheduleState::PluMissing, at);
      run.dropped.push_back(change);
      continue;
    }
    const PluRecord before = *plu;
    applyValues(change.values, *plu);
    try {
      postPlu(c, configFile, *plu, PluPost::Edit, PluOrigin::Scheduled);
    } catch (const Exception& e) {
      throw Exception::fromCatalog(Id::err_schedule_refused, static_cast<long long>(change.id),
                                   static_cast<long long>(change.PLUNO), std::string(e.what()));
    }
    eachValue(change.values,
              [&](std::string_view column, Id caption, const auto& value, auto R::*member, int decimals) {
                if (value)
                  run.applied.push_back({change.id, change.PLUNO, column, caption,
                                         shown(before.*member, decimals), shown(*value, decimals)});
              });
    setState(c, change.id, ScheduleState::Applied, at);
  }
  tx.commit();
  return run;
}

store::ScaleList scalesCarrying(store::Connection& c, const std::vector<std::int64_t>& plus) {
  std::set<std::int64_t> groups;
  auto& q = c.statement("select GRPNO from XBAS_PLU_MAIN where PLUNO = ?");
  for (std::int64_t no : plus) {
    q.bind(1, no);
    if (q.executeStep()) groups.insert(q.getColumn(0).getInt64());
    q.reset();
  }
  std::vector<store::ScaleRecord> carrying;
  for (store::ScaleRecord& scale : store::listScales(c, store::ScaleFilter::EnabledOnly)) {
    const bool carries = groups.contains(0) || std::any_of(scale.groups.begin(), scale.groups.end(),
                                                           [&](int g) { return groups.contains(g); });
    if (carries) carrying.push_back(std::move(scale));
  }
  return store::toScaleList(carrying);
}

std::vector<std::string> scheduleRunLines(const ScheduleRun& run) {
  std::vector<std::string> lines;
  for (const AppliedChange& a : run.applied) {
    lines.push_back(Exception::formatCatalog(Id::str_schedule_applied, static_cast<long long>(a.scheduleId),
                                             static_cast<long long>(a.PLUNO),
                                             std::string(mainconsts::text(a.caption)), a.before, a.after));
  }
  for (const ScheduledChange& d : run.dropped)
    lines.push_back(Exception::formatCatalog(Id::str_schedule_plu_missing, static_cast<long long>(d.id),
                                             static_cast<long long>(d.PLUNO)));
  return lines;
}

std::vector<ValueText> valueTexts(const ScheduledValues& values) {
  std::vector<ValueText> out;
  eachValue(values, [&](std::string_view column, Id caption, const auto& value, auto, int decimals) {
    if (value) out.push_back({column, caption, shown(*value, decimals)});
  });
  return out;
}

}  // namespace steelyard::content
