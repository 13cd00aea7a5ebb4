#pragma once
// The declarations of the local database: every table with its columns,
// declared types, defaults and keys, and every index. The template database
// is generated from these declarations, so this table is the one reference
// for the schema (tests compare a created file against it).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace steelyard::store {

enum class Nullability { Unspecified, Null, NotNull };

struct ColumnDecl {
  std::string_view name;
  std::string_view type;                         // declared type, as written ("varchar(255)")
  std::optional<std::string_view> defaultValue;  // SQL literal ("0", "'02'")
  Nullability nullability = Nullability::Unspecified;
  bool upgradeOnly = false;  // absent from the template, always added by the upgrade
};

struct TableDecl {
  std::string_view name;
  std::vector<ColumnDecl> columns;
  std::vector<std::string_view> primaryKey;    // empty: rows addressed by rowid
  std::string_view primaryKeyConstraint = {};  // "PK_..." when the key is a named constraint
  bool stationOwn = false;                     // created by the upgrade, not part of the template
  std::string_view companionDdl = {};          // station-own only: created with the table (indexes, triggers)
};

struct IndexDecl {
  std::string_view name;
  std::string_view table;
  std::vector<std::string_view> columns;  // all ascending
  bool unique = false;
};

// Every table and index of the database after the upgrade, in template order.
std::span<const TableDecl> tableDeclarations();
std::span<const IndexDecl> indexDeclarations();
const TableDecl* findTable(std::string_view name);

// "create table NAME(...)" for the declaration; the template form leaves out
// the upgrade-only columns.
std::string createTableSql(const TableDecl& table, bool templateForm);
std::string createIndexSql(const IndexDecl& index);
// "NAME TYPE [default X] [not null]" as the upgrade's "alter table ... add" takes it.
std::string columnDefinitionSql(const ColumnDecl& column);

// Writes the template schema (template tables, template columns, all
// indexes; page size 1024, user_version 0) into an empty database, in one
// immediate transaction; a database that already holds a schema is left.
void writeTemplateSchema(SQLite::Database& db);

}  // namespace steelyard::store
