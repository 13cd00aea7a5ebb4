#pragma once
// The audit trail (SY_AUDIT): one row per change of PLUs, settings, scales,
// groups and departments and per transfer, with the time, the OS user and
// the program. A change records its row on the connection it writes with,
// inside its own transaction, so both commit or neither does.
//
// The rows are kept by the database itself: a trigger refuses every UPDATE,
// and one refuses every DELETE of a row the function sy_audit_prunable(AT)
// does not allow. Every station connection defines that function as "no";
// only pruneAudit redefines it, on its own connection and for the length of
// its DELETE, as "older than the retention". A connection that does not
// define it at all (another SQLite program) cannot delete either.
//
// A change of many PLUs at once (an import, a receive from a scale, a
// download of chosen PLUs) is one row, linked to the PLUs it touched by rows
// of SY_AUDIT_PLU, one per run of consecutive PLU numbers (with consecutive
// versions, when the change gave any): an import of a file sorted by PLU
// costs one link row, however long. A listing by PLU finds the row through
// its links. A link cannot be changed, and goes only after its audit row.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/connection.h"
#include "core/store/schema.h"

namespace steelyard::store {

enum class AuditKind { Plu, Settings, Scale, Group, Department, Transfer };

// "plu", "settings", "scale", "group", "department", "transfer".
std::string_view auditKindName(AuditKind kind);
std::optional<AuditKind> auditKindOf(std::string_view name);

// What one change records. Views: valid for the call only.
struct AuditEntry {
  AuditKind kind = AuditKind::Plu;
  std::string_view subject = {};  // PLU number, scale number, setting name, job caption
  std::string_view action = {};   // "add", "edit", "delete", "import", "receive", "scheduled", "set", ...
  std::string_view detail = {};   // the fields that changed, "NAME: old -> new; ..."
  std::optional<std::int64_t> pluNo = {};
  std::optional<std::int64_t> scaleNo = {};
  // A PLU change: rverTo is the row version it gave the PLU. A PLU
  // download: the versions it sent, (rverFrom, rverTo]; no rverFrom: all.
  std::optional<std::int64_t> rverFrom = {};
  std::optional<std::int64_t> rverTo = {};
};

// Appends the row on `c` (a kept statement), stamped with the local time
// and currentActor(). Call it inside the transaction of the change.
void recordAudit(Connection& c, const AuditEntry& entry);

// The PLUs a many-PLU change touched, as runs: PLUs first..last, which got
// the versions firstRver, firstRver + 1, ... (none when the change gave no
// versions, e.g. a download).
struct AuditPluRun {
  std::int64_t firstPlu = 0;
  std::int64_t lastPlu = 0;
  std::optional<std::int64_t> firstRver = {};
};

class AuditPluRuns {
 public:
  // In the order the change wrote them.
  void add(std::int64_t pluNo, std::optional<std::int64_t> rver = {});
  const std::vector<AuditPluRun>& runs() const { return runs_; }

 private:
  std::vector<AuditPluRun> runs_;
};

// Appends the row as recordAudit does, then its links (one kept statement),
// in the caller's transaction.
void recordAuditOfPlus(Connection& c, const AuditEntry& entry, const AuditPluRuns& plus);

// Appends "NAME: old -> new" to a detail when the two differ ("; " between
// fields); without `old` (a new row), "NAME: new" when `now` is not empty.
void appendAuditChange(std::string& detail, std::string_view name, const std::optional<std::string>& old,
                       const std::string& now);

// Settings as listed for showing: (dotted name, value), secrets masked.
using SettingsListing = std::vector<std::pair<std::string, std::string>>;
// One "settings" row per property whose value differs, "old -> new"; a
// property only one side lists is recorded against an empty value.
void recordSettingsChanges(Connection& c, const SettingsListing& before, const SettingsListing& after);

// For benchmarks only: with false, recordAudit writes nothing. There is no
// operator switch.
void setAuditRecordingForBench(bool on);

// The table, its index on PLUNO and the two guarding triggers.
TableDecl auditTableDeclaration();
// SY_AUDIT_PLU and its two guarding triggers.
TableDecl auditPluLinkDeclaration();

// Defines sy_audit_prunable on a connection as "no" (every station
// connection does this when it opens).
void defineAuditGuard(Connection& c);

struct AuditFilter {
  std::optional<std::string> from = {};  // "YYYY-MM-DD HH:NN:SS", inclusive
  std::optional<std::string> to = {};    // inclusive
  std::optional<AuditKind> kind = {};
  // A PLU's rows, the rows linked to it, and the PLU downloads that sent a
  // version one of its changes gave it to a scale carrying its group.
  std::optional<std::int64_t> pluNo = {};
  std::optional<std::int64_t> scaleNo = {};
};

struct AuditRow {
  std::int64_t id = 0;
  std::string at, user, program, kind, subject, action, detail;
  std::optional<std::int64_t> pluNo, scaleNo;
};

// The column names of a listing, in AuditRow order (ID first).
const std::vector<std::string>& auditColumnNames();

// The rows that pass the filter, oldest first, each handed to `row` as
// text cells in auditColumnNames() order (NULL: nullopt); views valid for
// the call.
void forEachAuditRow(Connection& c, const AuditFilter& filter,
                     const std::function<void(const std::vector<std::optional<std::string_view>>&)>& row);
std::vector<AuditRow> listAudit(Connection& c, const AuditFilter& filter);

// The cut-off time of a retention: rows stamped before it may go
// ("YYYY-MM-DD HH:NN:SS", local time); none for 0 days (kept forever).
std::optional<std::string> auditCutoff(std::int64_t retentionDays, std::int64_t nowEpochSeconds);
// Deletes the rows stamped before the cut-off and their links, in one
// transaction; returns how many rows went.
std::int64_t pruneAudit(Connection& c, const std::string& cutoff);

}  // namespace steelyard::store
