#pragma once
// The audit trail (SY_AUDIT): one row per change of PLUs, settings, scales,
// groups and departments and per transfer, with the time, the OS user and
// the program. A change records its row on the connection it writes with,
// inside its own transaction, so both commit or neither does.
//
// The rows are chained: each carries HASH, the SHA-256 (OpenSSL libcrypto)
// of a canonical encoding of its columns, its PLU links and values and the
// previous row's HASH, so verifyAuditChain finds a row that was changed,
// inserted or removed. Triggers refuse every UPDATE, and every DELETE but
// the one pruneAudit makes right after writing its anchor row (the last
// row, naming the rows it removes and the hash of the last of them, from
// which the chain goes on); the upgrade puts back a trigger that was
// dropped or altered. The chain is evidence, not a lock: a program that
// rewrites every row after the one it changed with the right hashes is
// found only against a last hash kept elsewhere (an export, a verify's
// output), and removing the newest rows leaves no gap to find.
//
// A change of many PLUs at once (an import, a receive from a scale, a
// download of chosen PLUs) is one row, linked to the PLUs it touched by rows
// of SY_AUDIT_PLU, one per run of consecutive PLU numbers (with consecutive
// versions, when the change gave any): an import of a file sorted by PLU
// costs one link row, however long. A listing by PLU finds the row through
// its links. Its values (old -> new per PLU) are one SY_AUDIT_VALUES row of
// "PLUNO<tab>changes" lines. Links and values cannot be changed, and go
// only after their audit row.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/connection.h"
#include "core/store/schema.h"

namespace SQLite {
class Database;
}

namespace steelyard::store {

enum class AuditKind {
  Plu,
  Settings,
  Scale,
  Group,
  Department,
  Transfer,
  Promotion,
  Table,  // tax rates, origins, brands
  Clerk,
  Image,
  Sales,
  Audit,
  Database
};

// "plu", "settings", "scale", ... in enum order.
std::span<const std::string_view> auditKindNames();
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

// Appends the row as recordAudit does, then its links (one kept statement)
// and its values ("PLUNO\tNAME: old -> new; ...\n" lines; none when empty),
// in the caller's transaction.
void recordAuditOfPlus(Connection& c, const AuditEntry& entry, const AuditPluRuns& plus,
                       const std::string& values = {});

// Appends "NAME: old -> new" to a detail when the two differ ("; " between
// fields); without `old` (a new row), "NAME: new" when `now` is not empty.
void appendAuditChange(std::string& detail, std::string_view name, const std::optional<std::string>& old,
                       const std::string& now);

// Settings as listed for showing: (dotted name, value), secrets masked.
using SettingsListing = std::vector<std::pair<std::string, std::string>>;
// One "settings" row per property whose value differs, "old -> new"; a
// property only one side lists is recorded against an empty value.
void recordSettingsChanges(Connection& c, const SettingsListing& before, const SettingsListing& after);

// For benchmarks only: with false, recordAudit writes nothing and the
// writers of many PLUs prepare no values (auditRecording() says so). There
// is no operator switch.
void setAuditRecordingForBench(bool on);
bool auditRecording();

// The table and its index on PLUNO.
TableDecl auditTableDeclaration();
// SY_AUDIT_PLU, SY_AUDIT_VALUES.
TableDecl auditPluLinkDeclaration();
TableDecl auditValuesDeclaration();

// The triggers that guard the three tables, as sqlite_master keeps their
// text: the upgrade checks each every time and puts back any that differs.
struct AuditGuard {
  std::string_view name, ddl;
};
std::span<const AuditGuard> auditGuards();
// The upgrade step that gives an older trail its HASH column chains the
// rows it holds (on the upgrade's own handle, inside its transaction).
void chainUnhashedAuditRows(SQLite::Database& db);

// Walks the chain, oldest first. brokenAt: the first row that does not
// follow (removed: rows before it are missing).
struct AuditChainState {
  std::int64_t rows = 0;
  std::string lastHash;
  std::optional<std::int64_t> brokenAt = {};
  bool removed = false;
};
AuditChainState verifyAuditChain(Connection& c);
// The state in the station's words.
std::string auditChainText(const AuditChainState& state);

// After RecreateDatabase: copies the trail of the old file into the new
// one, chain and all (nothing when the old file has none), and records the
// recreate. `kept`: the damaged file kept aside, whose trail cannot be read.
void carryAuditTrail(Connection& fresh, const std::filesystem::path& old,
                     const std::optional<std::filesystem::path>& kept);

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

// The column names of a listing, in AuditRow order (ID first); with HASH
// last, as exports carry it.
const std::vector<std::string>& auditColumnNames(bool withHash = false);

// The rows that pass the filter, oldest first, each handed to `row` as
// text cells in auditColumnNames(withHash) order (NULL: nullopt); views
// valid for the call. Filtered by PLU, a many-PLU change's DETAIL is
// followed by that PLU's values.
void forEachAuditRow(Connection& c, const AuditFilter& filter,
                     const std::function<void(const std::vector<std::optional<std::string_view>>&)>& row,
                     bool withHash = false);
std::vector<AuditRow> listAudit(Connection& c, const AuditFilter& filter);

// The cut-off time of a retention: rows stamped before it may go
// ("YYYY-MM-DD HH:NN:SS", local time); none for 0 days (kept forever).
std::optional<std::string> auditCutoff(std::int64_t retentionDays, std::int64_t nowEpochSeconds);
// In one transaction: writes the anchor row (kind audit, action prune;
// RVERFROM..RVERTO: the IDs it removes; DETAIL: how many, the cut-off and
// "LAST HASH: " the hash of the last), then deletes the oldest rows up to
// the first stamped at or after the cut-off, with their links and values.
// Without a cut-off (kept forever) only the row is written. Returns how many
// rows went.
std::int64_t pruneAudit(Connection& c, const std::optional<std::string>& cutoff);

}  // namespace steelyard::store
