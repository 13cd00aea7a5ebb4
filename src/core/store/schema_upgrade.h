#pragma once
// UpgradeDatabase: the idempotent list of steps that brings a database made
// by any older version up to the current schema. Each step checks the
// catalogue and changes nothing when its object is already there.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace steelyard::store {

struct UpgradeStep {
  enum class Kind { Table, Index, Column, Trigger };
  Kind kind;
  std::string_view object;  // table, index or trigger name; for a column, its table
  std::string_view column;  // Column steps only
  // DDL text (Table, Index; Trigger: as sqlite_master keeps it, so that an
  // altered trigger is found and replaced) or the column's type (Column)
  std::string_view sql;
  std::string_view fill = {};  // Column steps: run once the column is added, to fill it from older rows
  void (*then)(SQLite::Database&) = nullptr;  // Column steps: run after the fill
};

// The steps in the order they run: the 36 of the schema's history, the
// station's own tables, the station's later indexes and columns, then the
// guarding triggers (checked on every upgrade, not only on a new version).
std::span<const UpgradeStep> upgradeSteps();

// Each returns true when it changed the database. Names are fixed texts
// from the step table, never outside input.
bool EnsureTable(SQLite::Database& db, std::string_view name, std::string_view ddl);
bool EnsureIndex(SQLite::Database& db, std::string_view name, std::string_view ddl);
bool EnsureColumn(SQLite::Database& db, std::string_view table, std::string_view column, std::string_view type);
bool EnsureTrigger(SQLite::Database& db, std::string_view name, std::string_view ddl);

// Runs every step inside one transaction, so a failure leaves the file as it
// was; a database that needs no step is only read (a read-only file serves). Returns a description of each step that changed something
// ("table XBAS_ADDR", "column XBAS_PLU_MAIN.NQTY"); empty when up to date.
std::vector<std::string> UpgradeDatabase(SQLite::Database& db);

}  // namespace steelyard::store
