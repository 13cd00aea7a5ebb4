/*
 * Brings an SQLite database up to the current schema by running an ordered table of steps, each of
 * which first checks sqlite_master or the table's columns and only then executes its DDL.
 * upgradeSteps builds that table once: the 36 fixed history steps, then a create-table step for
 * each station-own declaration, then the fixed station steps, then one trigger step per audit
 * guard. UpgradeDatabase first asks stepDone of every step without writing; only if one is due
 * does it open a transaction and run the Ensure functions in table order, collecting a line for
 * each change. Column steps may carry a fill statement and a callback that run only when the
 * column was just added.
 */
#include "core/store/schema_upgrade.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <strings.h>
#include <algorithm>
#include <array>
#include <optional>

#include "core/store/audit_trail.h"
#include "core/store/schema.h"

namespace steelyard::store {
namespace {

using K = UpgradeStep::Kind;

// Order matters: a Column or Index step on a table must come after the step that creates it, since
// hasColumn raises on a missing table. The XBAS_BAND step creates IDX_BNDCODE itself, so on a
// fresh database the following index step finds it in the catalogue and does nothing; where the
// table already existed, the table step is skipped and the index step creates it.
constexpr std::array kHistorySteps = std::to_array<UpgradeStep>({
    {K::Table, "XBAS_ADDR", {},
     "create table XBAS_ADDR(RECNO int not null, CODE varchar(128) not null, ADDR varchar(128), "
     "constraint PK_XBAS_ADDR primary key (RECNO)); "},
    {K::Index, "IDX_CODE", {}, "create unique index IDX_CODE on XBAS_ADDR (CODE ASC);"},
    {K::Table, "XBAS_BAND", {},
     "create table XBAS_BAND(RECNO int not null, CODE varchar(128) not null, NAME varchar(128), "
     "constraint PK_XBAS_BAND primary key (RECNO)); create unique index IDX_BNDCODE on XBAS_BAND (CODE ASC);"},
    {K::Index, "IDX_BNDCODE", {}, "create unique index IDX_BNDCODE on XBAS_BAND (CODE ASC);"},
    {K::Column, "XBAS_PLU_MAIN", "MAXSLPRC", "numeric(12,4) default 0"},
    {K::Column, "XBAS_PLU_MAIN", "TRCGRP", "int default 0"},
    {K::Column, "XBAS_TRACECODE", "TRCGRP", "int default 0"},
    {K::Table, "XBAS_PLU_MMX", {},
     "create table XBAS_PLU_MMX(DPTNO int, GRPNO int, PLUNO int, MMXTYP int default 0, SUBTYPE int default 0, "
     "DISCRAT numeric(12,4) default 0, MMXPRC numeric(12,4) default 0, BDAT varchar(128), EDAT varchar(128), "
     "BTIME varchar(128), ETIME varchar(128));"},
    {K::Index, "IDX_MMX_SUB_DPTNO", {},
     "create index IDX_MMX_SUB_DPTNO on XBAS_PLU_MMX (MMXTYP ASC, SUBTYPE ASC, DPTNO ASC);"},
    {K::Index, "IDX_MMX_SUB_GRPNO", {},
     "create index IDX_MMX_SUB_GRPNO on XBAS_PLU_MMX (MMXTYP ASC, SUBTYPE ASC, GRPNO ASC);"},
    {K::Index, "IDX_MMX_SUB_PLUNO", {},
     "create index IDX_MMX_SUB_PLUNO on XBAS_PLU_MMX (MMXTYP ASC, SUBTYPE ASC, PLUNO ASC);"},
    {K::Column, "XBAS_PLU_MMX", "BTIME", "varchar(128)"},
    {K::Column, "XBAS_PLU_MMX", "ETIME", "varchar(128)"},
    {K::Table, "POS_HEAD", {},
     "create table POS_HEAD(UID varchar(128) not null, SNO int, DAT varchar(20), VIPNO varchar(128), "
     "VIPNAME varchar(128), POINT numeric(12,4), SID varchar(128), PID int, CID int, GID int, AID int, INVNO int, "
     "GNO int, FX int, SIGN int, STATUS int default 1, IS_VALID int not null default 0, "
     "constraint PK_POS_HEAD primary key (UID));"},
    {K::Index, "IDX_DAT_POSHEAD", {}, "create index IDX_DAT_POSHEAD on POS_HEAD (DAT ASC);"},
    {K::Index, "IDX_INVNO_POSHEAD", {}, "create index IDX_INVNO_POSHEAD on POS_HEAD (INVNO ASC);"},
    {K::Index, "IDX_SNO_POSHEAD", {}, "create index IDX_SNO_POSHEAD on POS_HEAD (SNO ASC);"},
    {K::Table, "POS_PAY", {},
     "create table POS_PAY(UID varchar(128) not null, ID int not null, PMID int, PMAMT numeric(12,4), "
     "PMNO varchar(128), PMSNO varchar(128), BLCAMT_BFE numeric(12,4), BLCAMT_AFT numeric(12,4), "
     "constraint PK_POS_PAY primary key (UID, ID));"},
    {K::Table, "POS_DETAIL", {},
     "create table POS_DETAIL(UID varchar(128) not null, ID int not null, PLUNO int, PLUNAME varchar(128), "
     "BCD varchar(128), BLCNO varchar(128), TRACECODE varchar(128), PACKCODE varchar(128), BLCCODE varchar(128), "
     "EXECODE varchar(128), ADDR varchar(128), GRPNO int, DPTNO int, SLPRC numeric(12,4), ABPRC numeric(12,4), "
     "OLDPRC numeric(12,4), QTY numeric(12,4), USEDQTY numeric(12,4), NETAMT numeric(12,4), "
     "SINGLEDISAMT numeric(12,4), DISAMT numeric(12,4), VIPRAT numeric(12,4), POINT numeric(12,4), SALNO int, "
     "PMNO int, PMID int, STATUS int, BINDEX int, EINDEX int, TAG int, TAGEXT int, TZZTCODE varchar(128), "
     "TZZTNAME varchar(128), BANDCODE varchar(128), JHDAT varchar(20), "
     "constraint PK_POS_DETAIL primary key (UID, ID));"},
    {K::Index, "IDX_DPTNO_POSDT", {}, "create index IDX_DPTNO_POSDT on POS_DETAIL (DPTNO ASC);"},
    {K::Index, "IDX_PLUNO_POSDT", {}, "create index IDX_PLUNO_POSDT on POS_DETAIL (PLUNO ASC);"},
    {K::Index, "IDX_GRPNO_POSDT", {}, "create index IDX_GRPNO_POSDT on POS_DETAIL (GRPNO ASC);"},
    {K::Column, "XBAS_PLU_MAIN", "TAGNO", "int"},
    {K::Column, "POS_DETAIL", "TAGNO", "int"},
    {K::Column, "POS_DETAIL", "SALETRCCODE", "varchar(128)"},
    {K::Column, "XBAS_SCALE", "ISVALID", "int default 1"},
    {K::Column, "XBAS_TRACECODE", "TRCCONTENT", "varchar(2048)"},
    {K::Column, "XBAS_PLU_MAIN", "PLUFONT", "int default 3"},
    {K::Column, "XBAS_PLU_MAIN", "INGREFONT", "int default 3"},
    {K::Column, "XBAS_PLU_MAIN", "DSCFONT", "int default 3"},
    {K::Column, "XBAS_PLU_MAIN", "NQTY", "varchar(255)"},
    {K::Column, "XBAS_PLU_MAIN", "CONTENT", "varchar(2048)"},
    {K::Column, "XBAS_TRACECODE", "RANK", "varchar(255)"},
    {K::Column, "XBAS_TRACECODE", "PRODNAME", "varchar(255)"},
    {K::Column, "XBAS_PLU_MAIN", "MARK", "int default 0"},
    {K::Column, "POS_DETAIL", "MARK", "int default 0"},
});
// Fixes the count of history steps that the header names, so adding or removing a history row
// without updating it fails compilation here.
static_assert(kHistorySteps.size() == 36);

// After the station's own tables, in the order they were added.
constexpr std::array kStationSteps = std::to_array<UpgradeStep>({
    // The next row version and the incremental download look rows up by it.
    {K::Index, "IDX_PLU_RVER", {}, "create index IDX_PLU_RVER on XBAS_PLU_MAIN (RVER ASC);"},
    // Scheduled times were kept in the local time of whichever process wrote
    // them; from now on in UTC, the earlier rows taken as this process's.
    {K::Column, "SY_PLU_SCHEDULE", "DUEUTC", "varchar(20)",
     "update SY_PLU_SCHEDULE set DUEUTC = datetime(DUEAT, 'utc'), SCHEDULEDAT = datetime(SCHEDULEDAT, "
     "'utc'), "
     "DONEAT = datetime(DONEAT, 'utc')"},
    {K::Column, "SY_PLU_SCHEDULE", "REASON", "varchar(2048)"},
    // The trail is chained from now on, its older rows first.
    {K::Column, "SY_AUDIT", "HASH", "varchar(64)", {}, chainUnhashedAuditRows},
    // A scale's last download, collection and failure are its newest transfer rows.
    {K::Index, "IDX_SCALENO_SY_AUDIT", {}, "create index IDX_SCALENO_SY_AUDIT on SY_AUDIT (SCALENO ASC);"},
    {K::Trigger, "SY_API_SALES_ADD", {},
     "CREATE TRIGGER SY_API_SALES_ADD after insert on POS_HEAD begin "
     "insert or ignore into SY_API_SALES(UID) values(new.UID); end"},
});

// Called once, through the static in upgradeSteps; the views in the returned steps point into the
// static arrays and into ownDdl.
std::vector<UpgradeStep> buildSteps() {
  std::vector<UpgradeStep> steps(kHistorySteps.begin(), kHistorySteps.end());
  // The station's own tables come after the history, generated from their
  // declarations; the DDL text must outlive the step table.
  static std::vector<std::string> ownDdl;
  // All station-own DDL is built before any view is taken from it: a push_back that reallocates
  // ownDdl moves its strings, and a view into a short string held inline would then dangle.
  for (const auto& t : tableDeclarations()) {
    // The non-template form includes the upgrade-only columns; with a companionDdl of "create
    // index ...;" the text becomes "create table NAME(...);create index ...;", which one db.exec
    // runs, so the table and its companions appear together.
    if (t.stationOwn) ownDdl.push_back(createTableSql(t, false) + ";" + std::string(t.companionDdl));
  }
  // i counts only station-own tables, walking the declarations in the same order as the loop
  // above, so ownDdl[i] is the text built for t.
  size_t i = 0;
  for (const auto& t : tableDeclarations()) {
    if (t.stationOwn) steps.push_back({K::Table, t.name, {}, ownDdl[i++]});
  }
  // Placed after the own tables so that any station step on one of those tables finds it created.
  steps.insert(steps.end(), kStationSteps.begin(), kStationSteps.end());
  // Guard triggers come last; because Trigger steps compare full text, a guard whose DDL changes
  // is dropped and recreated on the next upgrade even when no other step is due.
  for (const AuditGuard& guard : auditGuards()) steps.push_back({K::Trigger, guard.name, {}, guard.ddl});
  return steps;
}

// The trigger's text as sqlite_master keeps it; none when there is none.
std::optional<std::string> triggerText(SQLite::Database& db, std::string_view name) {
  // Filtering on type keeps a table or index of the same name from being taken for the trigger.
  SQLite::Statement q(db, "select sql from sqlite_master where name = ? and type = 'trigger'");
  q.bind(1, std::string(name));
  // No row means no trigger; nullopt never equals a step's text, so the step counts as not done.
  if (!q.executeStep()) return std::nullopt;
  return q.getColumn(0).getString();
}

// Shared lookup for tables and indexes: executeStep is true exactly when a catalogue row matches
// both name and type.
bool catalogueHas(SQLite::Database& db, std::string_view name, const char* type) {
  SQLite::Statement q(db, "select 1 from sqlite_master where name = ? and type = ?");
  q.bind(1, std::string(name));
  q.bind(2, type);
  return q.executeStep();
}

}  // namespace

// Built on the first call and kept for the life of the process; both calls in UpgradeDatabase get
// the same vector.
std::span<const UpgradeStep> upgradeSteps() {
  static const std::vector<UpgradeStep> steps = buildSteps();
  return steps;
}

// Checks by name only: an existing table with other columns is left as it is, and Column steps add
// what it lacks.
bool EnsureTable(SQLite::Database& db, std::string_view name, std::string_view ddl) {
  if (catalogueHas(db, name, "table")) return false;
  db.exec(std::string(ddl));
  return true;
}

// As with tables, an existing index of that name is kept even if its columns differ.
bool EnsureIndex(SQLite::Database& db, std::string_view name, std::string_view ddl) {
  if (catalogueHas(db, name, "index")) return false;
  db.exec(std::string(ddl));
  return true;
}

namespace {

// The columns of an empty result name the table's columns; a missing table
// fails here with SQLite's own message.
bool hasColumn(SQLite::Database& db, std::string_view table, std::string_view column) {
  // Preparing the statement is enough to learn the column names; "where 1=0" means it would return
  // no rows, and it is never stepped.
  SQLite::Statement q(db, "select * from " + std::string(table) + " where 1=0");
  const std::string wanted(column);
  for (int i = 0; i < q.getColumnCount(); ++i) {
    // Compared without case, as SQLite treats names: a column created as trcgrp satisfies the
    // TRCGRP step.
    if (strcasecmp(q.getColumnName(i), wanted.c_str()) == 0) return true;
  }
  return false;
}

// Makes the same checks the Ensure functions make, without writing, so UpgradeDatabase can tell
// whether any change is needed.
bool stepDone(SQLite::Database& db, const UpgradeStep& step) {
  switch (step.kind) {
    case K::Table: return catalogueHas(db, step.object, "table");
    case K::Index: return catalogueHas(db, step.object, "index");
    // The table check comes first because hasColumn raises on a missing table; a missing table
    // makes the step not done, and the upgrade then raises in EnsureColumn unless an earlier step
    // creates it.
    case K::Column: return catalogueHas(db, step.object, "table") && hasColumn(db, step.object, step.column);
    case K::Trigger:
      // Exact text comparison: a trigger of that name with any other body counts as not done.
      return triggerText(db, step.object) == step.sql;
  }
  return false;
}

}  // namespace

// The step's type text, default included, follows the name: XBAS_PLU_MAIN MARK becomes "alter
// table XBAS_PLU_MAIN add MARK int default 0", and SQLite gives existing rows that default.
bool EnsureColumn(SQLite::Database& db, std::string_view table, std::string_view column, std::string_view type) {
  if (hasColumn(db, table, column)) return false;
  db.exec("alter table " + std::string(table) + " add " + std::string(column) + " " + std::string(type));
  return true;
}

// The stored text equals ddl only when ddl is written exactly as sqlite_master keeps it; any
// difference replaces the trigger.
bool EnsureTrigger(SQLite::Database& db, std::string_view name, std::string_view ddl) {
  const auto text = triggerText(db, name);
  if (text == ddl) return false;
  // An older trigger of the same name is dropped first, since create trigger fails on a name
  // already in use.
  if (text) db.exec("drop trigger " + std::string(name));
  db.exec(std::string(ddl));
  return true;
}

std::vector<std::string> UpgradeDatabase(SQLite::Database& db) {
  std::vector<std::string> applied;
  // A database that needs no step is only read, so that a read-only data
  // folder still serves the commands that only read.
  const auto steps = upgradeSteps();
  // This pass only reads and returns the empty list when every step is done, so no write lock is
  // taken.
  if (std::all_of(steps.begin(), steps.end(), [&](const UpgradeStep& step) { return stepDone(db, step); }))
    return applied;
  // One transaction: a failing step leaves the file as it was.
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  for (const auto& step : upgradeSteps()) {
    switch (step.kind) {
      case K::Table:
        if (EnsureTable(db, step.object, step.sql)) applied.push_back("table " + std::string(step.object));
        break;
      case K::Index:
        if (EnsureIndex(db, step.object, step.sql)) applied.push_back("index " + std::string(step.object));
        break;
      case K::Column:
        if (EnsureColumn(db, step.object, step.column, step.sql)) {
          // Fill and callback run only when the column was just added, so a later run never
          // converts existing rows again, as with the DUEUTC conversion.
          if (!step.fill.empty()) db.exec(std::string(step.fill));
          if (step.then) step.then(db);
          applied.push_back("column " + std::string(step.object) + "." + std::string(step.column));
        }
        break;
      case K::Trigger:
        if (EnsureTrigger(db, step.object, step.sql))
          applied.push_back("trigger " + std::string(step.object));
        break;
    }
  }
  // Only here do the changes become durable; the returned descriptions match what was committed.
  transaction.commit();
  return applied;
}

}  // namespace steelyard::store
