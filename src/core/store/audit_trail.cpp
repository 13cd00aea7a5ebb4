#include "core/store/audit_trail.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>

#include "core/link/timestamp.h"
#include "core/store/actor.h"
#include "core/store/transaction_guard.h"

namespace steelyard::store {
namespace {

constexpr std::array kKindNames = {"plu", "settings", "scale", "group", "department", "transfer"};

std::atomic<bool> recording{true};

constexpr const char* kGuardFunction = "sy_audit_prunable";

// A std::string once: the kept statement is looked up by its text per row.
const std::string kInsertSql =
    "insert into SY_AUDIT(AT, USERNAME, PROGRAM, KIND, SUBJECT, ACTION, DETAIL, PLUNO, SCALENO, "
    "RVERFROM, RVERTO) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Local "YYYY-MM-DD HH:NN:SS", formatted once per second per thread: an
// import records thousands of rows a second.
const std::string& stampOfNow() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != second) {
    text = link::formatDateTime(link::DateTime::fromSystemClock(std::chrono::system_clock::from_time_t(now)));
    second = now;
  }
  return text;
}

const std::string kLinkSql =
    "insert into SY_AUDIT_PLU(AUDITID, PLUFROM, PLUTO, RVERFROM) values (?, ?, ?, ?)";

void bindOptional(SQLite::Statement& q, int index, const std::optional<std::int64_t>& value) {
  if (value)
    q.bind(index, static_cast<std::int64_t>(*value));
  else
    q.bind(index);
}

void refuseDelete(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 0); }

void olderThanCutoff(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* cutoff = static_cast<const std::string*>(sqlite3_user_data(context));
  const unsigned char* at = argc == 1 ? sqlite3_value_text(argv[0]) : nullptr;
  sqlite3_result_int(context, at && std::string_view(reinterpret_cast<const char*>(at)) < *cutoff ? 1 : 0);
}

void defineGuard(Connection& c, void (*fn)(sqlite3_context*, int, sqlite3_value**), void* data) {
  sqlite3* handle = c.db().getHandle();
  if (sqlite3_create_function_v2(handle, kGuardFunction, 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, data, fn, nullptr,
                                 nullptr, nullptr) != SQLITE_OK)
    throw SQLite::Exception(handle);
}

}  // namespace

std::string_view auditKindName(AuditKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

std::optional<AuditKind> auditKindOf(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    if (name == kKindNames[i]) return static_cast<AuditKind>(i);
  }
  return std::nullopt;
}

void appendAuditChange(std::string& detail, std::string_view name, const std::optional<std::string>& old,
                       const std::string& now) {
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
                   {"RVERTO", "int", std::nullopt}},
                  {"ID"},
                  "PK_SY_AUDIT"};
  table.stationOwn = true;
  // The DELETE guard is a function only pruneAudit defines as anything but
  // "no"; a program that lacks it fails the DELETE on the unknown name.
  table.companionDdl =
      "create index IDX_PLUNO_SY_AUDIT on SY_AUDIT (PLUNO ASC);"
      "create trigger TRG_SY_AUDIT_NO_UPDATE before update on SY_AUDIT begin "
      "select raise(abort, 'SY_AUDIT: an audit row cannot be changed'); end;"
      "create trigger TRG_SY_AUDIT_NO_DELETE before delete on SY_AUDIT when not sy_audit_prunable(old.AT) "
      "begin "
      "select raise(abort, 'SY_AUDIT: audit rows are removed only by audit prune, past their retention'); "
      "end;";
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
  table.companionDdl =
      "create trigger TRG_SY_AUDIT_PLU_NO_UPDATE before update on SY_AUDIT_PLU begin "
      "select raise(abort, 'SY_AUDIT_PLU: an audit link cannot be changed'); end;"
      "create trigger TRG_SY_AUDIT_PLU_NO_DELETE before delete on SY_AUDIT_PLU "
      "when exists (select 1 from SY_AUDIT where ID = old.AUDITID) begin "
      "select raise(abort, 'SY_AUDIT_PLU: an audit link goes only with its audit row'); end;";
  return table;
}

void defineAuditGuard(Connection& c) { defineGuard(c, refuseDelete, nullptr); }

void recordAudit(Connection& c, const AuditEntry& entry) {
  if (!recording) return;
  // Bound without copies from buffers that keep their capacity.
  thread_local std::string subject, action, detail;
  subject.assign(entry.subject);
  action.assign(entry.action);
  detail.assign(entry.detail);
  const Actor& actor = currentActor();
  SQLite::Statement& q = c.statement(kInsertSql);
  q.bindNoCopy(1, stampOfNow());
  q.bindNoCopy(2, actor.user);
  q.bindNoCopy(3, actor.program);
  q.bindNoCopy(4, kKindNames[static_cast<size_t>(entry.kind)]);
  q.bindNoCopy(5, subject);
  q.bindNoCopy(6, action);
  q.bindNoCopy(7, detail);
  bindOptional(q, 8, entry.pluNo);
  bindOptional(q, 9, entry.scaleNo);
  bindOptional(q, 10, entry.rverFrom);
  bindOptional(q, 11, entry.rverTo);
  q.exec();
}

void AuditPluRuns::add(std::int64_t pluNo, std::optional<std::int64_t> rver) {
  if (!runs_.empty()) {
    AuditPluRun& last = runs_.back();
    const std::int64_t step = pluNo - last.firstPlu;
    if (pluNo == last.lastPlu + 1 && rver.has_value() == last.firstRver.has_value() &&
        (!rver || *rver == *last.firstRver + step)) {
      last.lastPlu = pluNo;
      return;
    }
  }
  runs_.push_back({pluNo, pluNo, rver});
}

void recordAuditOfPlus(Connection& c, const AuditEntry& entry, const AuditPluRuns& plus) {
  if (!recording) return;
  recordAudit(c, entry);
  const std::int64_t id = c.db().getLastInsertRowid();
  SQLite::Statement& q = c.statement(kLinkSql);
  q.bind(1, id);
  for (const AuditPluRun& run : plus.runs()) {
    q.bind(2, run.firstPlu);
    q.bind(3, run.lastPlu);
    bindOptional(q, 4, run.firstRver);
    q.exec();
    q.reset();
  }
}

const std::vector<std::string>& auditColumnNames() {
  static const std::vector<std::string> names = {"ID",      "AT",     "USERNAME", "PROGRAM", "KIND",
                                                 "SUBJECT", "ACTION", "DETAIL",   "PLUNO",   "SCALENO"};
  return names;
}

void forEachAuditRow(Connection& c, const AuditFilter& filter,
                     const std::function<void(const std::vector<std::optional<std::string_view>>&)>& row) {
  std::string sql =
      "select A.ID, A.AT, A.USERNAME, A.PROGRAM, A.KIND, A.SUBJECT, A.ACTION, A.DETAIL, A.PLUNO, "
      "A.SCALENO from SY_AUDIT A where 1 = 1";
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
  std::vector<std::optional<std::string_view>> cells(auditColumnNames().size());
  while (q.executeStep()) {
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
      const SQLite::Column col = q.getColumn(i);
      cells[i] = col.isNull()
                     ? std::nullopt
                     : std::optional<std::string_view>(std::string_view(col.getText(), col.getBytes()));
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
      return std::stoll(std::string(*cells[i]));
    };
    rows.push_back(
        {*number(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7), number(8), number(9)});
  });
  return rows;
}

std::optional<std::string> auditCutoff(std::int64_t retentionDays, std::int64_t nowEpochSeconds) {
  if (retentionDays <= 0) return std::nullopt;
  const std::time_t cutoff = static_cast<std::time_t>(nowEpochSeconds - retentionDays * 86400);
  return link::formatDateTime(
      link::DateTime::fromSystemClock(std::chrono::system_clock::from_time_t(cutoff)));
}

std::int64_t pruneAudit(Connection& c, const std::string& cutoff) {
  // The guard says "yes" to the rows before the cut-off on this connection,
  // for this DELETE only; whatever happens it says "no" again afterwards.
  struct Restore {
    Connection& c;
    ~Restore() {
      try {
        defineAuditGuard(c);
      } catch (...) {  // never leave the permissive guard behind
        c.close();
      }
    }
  } restore{c};
  defineGuard(c, olderThanCutoff, const_cast<std::string*>(&cutoff));
  TransactionGuard tx(c);
  SQLite::Statement q(c.db(), "delete from SY_AUDIT where AT < ?");
  q.bind(1, cutoff);
  const int deleted = q.exec();
  if (deleted) c.db().exec("delete from SY_AUDIT_PLU where AUDITID not in (select ID from SY_AUDIT)");
  tx.commit();
  return deleted;
}

}  // namespace steelyard::store
