/*
 * Declares every table and index of the store as data and renders it to SQL. buildTables and
 * buildIndexes fill static lists once, tableDeclarations and indexDeclarations hand them out as
 * spans, and the *Sql functions turn one declaration into create text. writeTemplateSchema uses
 * these to lay out a new empty database, leaving out the station's own tables and the upgrade-only
 * columns. Tables are created in list order, and the indexes after all of them.
 */
#include "core/store/schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>

#include "core/store/audit_trail.h"

namespace steelyard::store {
namespace {

using N = Nullability;

constexpr std::string_view kInt = "int";
// Kept apart from kInt because in SQLite a column declared exactly "integer" that is the sole
// primary key becomes the rowid alias. It is then numbered automatically when an insert leaves it
// out, as the SY_API_SALES companion insert does for SEQ.
constexpr std::string_view kInteger = "integer";
// Type texts are written verbatim into the create statements. SQLite stores values by affinity, so
// the lengths and precision given here are not enforced.
constexpr std::string_view kNumeric = "numeric(12,4)";
constexpr std::string_view kText = "varchar(255)";
constexpr std::string_view kLongText = "varchar(2048)";
constexpr std::string_view kBlob = "blob";

ColumnDecl col(std::string_view name, std::string_view type) { return {name, type, std::nullopt}; }
// The default text goes into the SQL as it is, so a text default carries its own quotes, as "'02'"
// does for F1F2.
ColumnDecl colDefault(std::string_view name, std::string_view type, std::string_view def) {
  return {name, type, def};
}
// notNull("PLUNO", kInt) renders as "PLUNO int not null".
ColumnDecl notNull(std::string_view name, std::string_view type) {
  return {name, type, std::nullopt, N::NotNull};
}
// Marks a column that createTableSql leaves out of the template form.
ColumnDecl upgradeOnly(ColumnDecl c) {
  c.upgradeOnly = true;
  return c;
}

std::vector<TableDecl> buildTables() {
  std::vector<TableDecl> t;
  // RVER defaults to 0, which is below any version RowVersions hands out, since its first is at
  // least 1.
  t.push_back({"XBAS_PLU_MAIN",
               {notNull("PLUNO", kInt),
                col("ITEMCODE", "VARCHAR(20)"),
                col("BLCNO", kText),
                colDefault("GRPNO", kInt, "0"),
                colDefault("TXNO", kInt, "0"),
                colDefault("F1F2", "varchar(2)", "'02'"),
                colDefault("STATUS", kInt, "510"),
                colDefault("SLPRC", kNumeric, "0"),
                colDefault("MAXSLPRC", kNumeric, "0"),
                colDefault("CSPRC", kNumeric, "0"),
                colDefault("VIPPRC", kNumeric, "0"),
                colDefault("WTUNIT", kInt, "0"),
                colDefault("LFMT", kInt, "1"),
                colDefault("BCDFMT", kInt, "0"),
                colDefault("BCDTYP", kInt, "0"),
                colDefault("TARE", kInt, "0"),
                colDefault("QTY", kInt, "0"),
                colDefault("VDAY", kInt, "0"),
                colDefault("SDAY", kInt, "0"),
                colDefault("STIM", kInt, "0"),
                colDefault("PDAY", kInt, "0"),
                colDefault("PTIM", kInt, "0"),
                colDefault("TRACESOURCE", kInt, "0"),
                colDefault("TRCGRP", kInt, "0"),
                col("PLUNAME", kText),
                col("INGRE", kLongText),
                col("DSC", kLongText),
                col("ADDR", kText),
                colDefault("RVER", kInt, "0"),
                col("TAGNO", kInt),
                colDefault("PLUFONT", kInteger, "3"),
                colDefault("INGREFONT", kInteger, "3"),
                colDefault("DSCFONT", kInteger, "3"),
                upgradeOnly(col("NQTY", kText)),
                upgradeOnly(col("CONTENT", kLongText)),
                upgradeOnly(colDefault("MARK", kInt, "0"))},
               {"PLUNO"}});
  t.push_back({"XBAS_PLU_BCD", {notNull("PLUNO", kInt), notNull("BCD", kText)}, {"PLUNO", "BCD"}});
  t.push_back({"XBAS_PLU_GRAPH",
               {notNull("PLUNO", kInt), {"GRAPH", kBlob, std::nullopt, N::Null}},
               {"PLUNO"},
               "PK_XBAS_PLU_GRAPH"});
  t.push_back({"XBAS_PLU_SELECT", {notNull("PLUNO", kInt)}, {"PLUNO"}, "PK_XBAS_PLU_SELECT"});
  // No primary key: createTableSql writes no key clause for an empty list, so duplicate rows are
  // allowed here.
  t.push_back({"XBAS_PLU_MMX",
               {col("DPTNO", kInt), col("GRPNO", kInt), col("PLUNO", kInt),
                colDefault("MMXTYP", kInt, "0"), colDefault("SUBTYPE", kInt, "0"),
                colDefault("DISCRAT", kNumeric, "0"), colDefault("MMXPRC", kNumeric, "0"),
                col("BDAT", kText), col("EDAT", kText), col("BTIME", kText), col("ETIME", kText)},
               {}});
  t.push_back({"XBAS_DEPT", {notNull("DPTNO", kInt), col("NAME", kText), col("FONT", kInt)}, {"DPTNO"}});
  t.push_back({"XBAS_GROUP",
               {notNull("GRPNO", kInt), col("DPTNO", kInt), col("NAME", kText), col("FONT", kInt)},
               {"GRPNO"}});
  t.push_back({"XBAS_SCALE",
               {notNull("SCALENO", kInt), col("ADDR", kText), col("DSEC", kText),
                colDefault("ISVALID", kInt, "1")},
               {"SCALENO"}});
  // The pair is the key, which is why saveScale removes duplicate groups before inserting.
  t.push_back({"XBAS_SCALE_GROUP",
               {notNull("SCALENO", kInt), notNull("GRPNO", kInt)},
               {"SCALENO", "GRPNO"},
               "PK_XBAS_SCALE_GROUP"});
  // Giving N::Null renders an explicit "null", e.g. "TAXTYPE int default 0 null".
  t.push_back({"XBAS_TAX",
               {notNull("TAXNO", kInt), {"TAXRATE", kNumeric, std::nullopt, N::Null},
                {"TAXTYPE", kInt, "0", N::Null}},
               {"TAXNO"},
               "PK_XBAS_TAX"});
  t.push_back({"XBAS_ADDR", {notNull("RECNO", kInt), notNull("CODE", kText), col("ADDR", kText)}, {"RECNO"}});
  t.push_back({"XBAS_BAND", {notNull("RECNO", kInt), notNull("CODE", kText), col("NAME", kText)}, {"RECNO"}});
  t.push_back({"XBAS_TRACECODE",
               {notNull("PLUNO", kInt), col("ID", kInt), colDefault("TRCGRP", kInt, "0"),
                col("DAT", kText), col("VDAY", kInt), col("LIMITED", kNumeric),
                col("BALANCE", kNumeric), notNull("TRACECODE", kText), col("PACKCODE", kText),
                col("BLCCODE", kText), col("EXECODE", kText), col("ADDR", kText),
                upgradeOnly(col("TRCCONTENT", kLongText)), upgradeOnly(col("RANK", kText)),
                upgradeOnly(col("PRODNAME", kText))},
               {"PLUNO", "TRACECODE"}});
  // IS_VALID has both a default and NotNull, so it renders as "IS_VALID int default 0 not null".
  t.push_back({"POS_HEAD",
               {notNull("UID", kText), col("SNO", kInt), col("DAT", "varchar(20)"),
                col("VIPNO", kText), col("VIPNAME", kText), col("POINT", kNumeric),
                col("SID", kText), col("PID", kInt), col("CID", kInt), col("GID", kInt),
                col("AID", kInt), col("INVNO", kInt), col("GNO", kInt), col("FX", kInt),
                col("SIGN", kInt), colDefault("STATUS", kInt, "1"),
                {"IS_VALID", kInt, "0", N::NotNull}},
               {"UID"}});
  t.push_back({"POS_DETAIL",
               {notNull("UID", kText), notNull("ID", kInt), col("PLUNO", kInt),
                col("PLUNAME", kText), col("BCD", kText), col("BLCNO", kText),
                col("TRACECODE", kText), col("PACKCODE", kText), col("BLCCODE", kText),
                col("EXECODE", kText), col("ADDR", kText), col("GRPNO", kInt), col("DPTNO", kInt),
                col("SLPRC", kNumeric), col("ABPRC", kNumeric), col("OLDPRC", kNumeric),
                col("QTY", kNumeric), col("USEDQTY", kNumeric), col("NETAMT", kNumeric),
                col("SINGLEDISAMT", kNumeric), col("DISAMT", kNumeric), col("VIPRAT", kNumeric),
                col("POINT", kNumeric), col("SALNO", kInt), col("PMNO", kInt), col("PMID", kInt),
                col("STATUS", kInt), col("BINDEX", kInt), col("EINDEX", kInt), col("TAG", kInt),
                col("TAGEXT", kInt), col("TZZTCODE", kText), col("TZZTNAME", kText),
                col("BANDCODE", kText), col("JHDAT", "varchar(20)"), col("TAGNO", kInt),
                upgradeOnly(col("SALETRCCODE", "varchar(128)")),
                upgradeOnly(colDefault("MARK", kInt, "0"))},
               {"UID", "ID"}});
  t.push_back({"POS_PAY",
               {notNull("UID", kText), notNull("ID", kInt), col("PMID", kInt),
                col("PMAMT", kNumeric), col("PMNO", kText), col("PMSNO", kText),
                col("BLCAMT_BFE", kNumeric), col("BLCAMT_AFT", kNumeric)},
               {"UID", "ID"}});
  // The station's own: one incremental-download watermark per scale.
  TableDecl watermark{"SY_SCALE_WATERMARK",
                      {notNull("SCALENO", kInt), {"LASTRVER", kInt, "0", N::NotNull}},
                      {"SCALENO"},
                      "PK_SY_SCALE_WATERMARK"};
  // stationOwn keeps this table out of the template file. Its SCALENO key is the conflict target
  // of setScaleWatermark's upsert, which gives one row per scale.
  watermark.stationOwn = true;
  t.push_back(std::move(watermark));
  t.push_back(auditTableDeclaration());
  t.push_back(auditPluLinkDeclaration());
  t.push_back(auditValuesDeclaration());
  // The station's own: PLU changes prepared ahead, each applied once when
  // due. A value column left NULL is not changed. STATE: ScheduleState.
  TableDecl schedule{"SY_PLU_SCHEDULE",
                     {notNull("ID", kInteger), notNull("PLUNO", kInt), notNull("DUEAT", "varchar(20)"),
                      col("SLPRC", kNumeric), col("MAXSLPRC", kNumeric), col("VIPPRC", kNumeric),
                      col("CSPRC", kNumeric), col("PLUNAME", kText), col("STATUS", kInt),
                      col("SCHEDULEDBY", kText), col("SCHEDULEDAT", "varchar(20)"),
                      {"STATE", kInt, "0", N::NotNull}, col("DONEAT", "varchar(20)"),
                      col("DUEUTC", "varchar(20)"), col("REASON", kLongText)},
                     {"ID"},
                     "PK_SY_PLU_SCHEDULE"};
  // ID is declared "integer" and is the sole key, so SQLite numbers it the same way as
  // SY_API_SALES.SEQ.
  schedule.stationOwn = true;
  t.push_back(std::move(schedule));
  // The station's own: head office sync watermarks and outcomes by name, and
  // the outbox numbering every collected transaction for the push (filled
  // from the first sync on; rows are never deleted, so SEQ is never reused).
  TableDecl hqState{"SY_HQ_STATE", {notNull("NAME", "varchar(64)"), col("VALUE", "varchar(2048)")}, {"NAME"},
                    "PK_SY_HQ_STATE"};
  hqState.stationOwn = true;
  t.push_back(std::move(hqState));
  TableDecl outbox{"SY_HQ_OUTBOX", {notNull("SEQ", kInteger), notNull("UID", "varchar(128)")}, {"SEQ"},
                   "PK_SY_HQ_OUTBOX"};
  outbox.stationOwn = true;
  t.push_back(std::move(outbox));
  // The station's own: the HTTP service's tokens, each kept only as the
  // SHA-256 of its text, found by that hash.
  TableDecl apiToken{"SY_API_TOKEN",
                     {notNull("NAME", "varchar(64)"), notNull("HASH", "varchar(64)"),
                      notNull("SCOPES", "varchar(255)"), col("CREATEDAT", "varchar(20)"),
                      col("LASTUSED", "varchar(20)")},
                     {"NAME"},
                     "PK_SY_API_TOKEN",
                     true,
                     "create unique index IDX_API_TOKEN_HASH on SY_API_TOKEN (HASH ASC);"};
  // This declaration fills its remaining members by position, a flag and a unique index on HASH,
  // rather than by name as the tables around it do. The unique index makes a lookup by hash match
  // at most one token.
  t.push_back(std::move(apiToken));
  // The station's own: the answers of the HTTP service's batches by the
  // caller's Idempotency-Key, with a hash of the request, so that a retried
  // batch answers as the first time and is stored once.
  TableDecl idempotency{"SY_API_IDEMPOTENCY",
                        {notNull("CALLER", "varchar(128)"), notNull("IDEMKEY", "varchar(255)"),
                         notNull("REQUESTHASH", "varchar(64)"), notNull("STATUS", kInt), col("ANSWER", kLongText),
                         notNull("CREATEDUTC", "varchar(20)")},
                        {"CALLER", "IDEMKEY"},
                        "PK_SY_API_IDEMPOTENCY"};
  idempotency.stationOwn = true;
  t.push_back(std::move(idempotency));
  // The station's own: the order in which transactions were first stored,
  // the cursor of the HTTP service's sales feed. A copy collected again keeps
  // its number (the trigger SY_API_SALES_ADD ignores a known key), and rows
  // are never deleted, so a number is never reused or handed out twice.
  TableDecl apiSales{"SY_API_SALES", {notNull("SEQ", kInteger), notNull("UID", "varchar(128)")}, {"SEQ"},
                     "PK_SY_API_SALES"};
  apiSales.stationOwn = true;
  // The companion statement reads POS_HEAD, so that table must exist wherever it runs. It numbers
  // the existing transactions in rowid order, after the unique index on UID is created, so that
  // index refuses a second number for the same UID.
  apiSales.companionDdl =
      "create unique index IDX_UID_SY_API_SALES on SY_API_SALES (UID ASC); "
      "insert into SY_API_SALES(UID) select UID from POS_HEAD order by rowid;";
  t.push_back(std::move(apiSales));
  return t;
}

std::vector<IndexDecl> buildIndexes() {
  // Every index here is on a table that is not the station's own, which writeTemplateSchema needs
  // because it creates all of them after only the non-station tables. The RVER index serves the
  // max(RVER) lookup of row versions.
  return {
      {"IDX_GRPNO", "XBAS_PLU_MAIN", {"GRPNO"}},
      {"IDX_TXNO", "XBAS_PLU_MAIN", {"TXNO"}},
      {"IDX_PLU_RVER", "XBAS_PLU_MAIN", {"RVER"}},
      {"IDX_MMX_SUB_DPTNO", "XBAS_PLU_MMX", {"MMXTYP", "SUBTYPE", "DPTNO"}},
      {"IDX_MMX_SUB_GRPNO", "XBAS_PLU_MMX", {"MMXTYP", "SUBTYPE", "GRPNO"}},
      {"IDX_MMX_SUB_PLUNO", "XBAS_PLU_MMX", {"MMXTYP", "SUBTYPE", "PLUNO"}},
      {"IDX_DPTNO", "XBAS_GROUP", {"DPTNO"}},
      {"IDX_CODE", "XBAS_ADDR", {"CODE"}, true},
      {"IDX_BNDCODE", "XBAS_BAND", {"CODE"}, true},
      {"IDX_DAT_POSHEAD", "POS_HEAD", {"DAT"}},
      {"IDX_INVNO_POSHEAD", "POS_HEAD", {"INVNO"}},
      {"IDX_SNO_POSHEAD", "POS_HEAD", {"SNO"}},
      {"IDX_DPTNO_POSDT", "POS_DETAIL", {"DPTNO"}},
      {"IDX_PLUNO_POSDT", "POS_DETAIL", {"PLUNO"}},
      {"IDX_GRPNO_POSDT", "POS_DETAIL", {"GRPNO"}},
  };
}

template <typename T>
std::string join(const std::vector<T>& items, std::string_view sep, auto&& each) {
  // Puts sep between items, never before the first: {"UID", "ID"} with ", " gives "UID, ID", and
  // an empty list gives an empty text.
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += each(items[i]);
  }
  return out;
}

}  // namespace

std::span<const TableDecl> tableDeclarations() {
  // Built on the first call under C++'s once-only static initialisation and kept until the program
  // ends, so the span and findTable's pointers stay valid.
  static const std::vector<TableDecl> tables = buildTables();
  return tables;
}

std::span<const IndexDecl> indexDeclarations() {
  static const std::vector<IndexDecl> indexes = buildIndexes();
  return indexes;
}

const TableDecl* findTable(std::string_view name) {
  const auto tables = tableDeclarations();
  // Linear search by exact, case-sensitive name; returns nullptr for an unknown table.
  auto it = std::find_if(tables.begin(), tables.end(), [&](const TableDecl& t) { return t.name == name; });
  return it == tables.end() ? nullptr : &*it;
}

std::string columnDefinitionSql(const ColumnDecl& c) {
  std::string out = std::string(c.name) + " " + std::string(c.type);
  if (c.defaultValue) out += " default " + std::string(*c.defaultValue);
  // The default comes before the null clause, and any other nullability adds no clause.
  if (c.nullability == Nullability::NotNull) out += " not null";
  if (c.nullability == Nullability::Null) out += " null";
  return out;
}

std::string createTableSql(const TableDecl& table, bool templateForm) {
  std::string out = "create table " + std::string(table.name) + "(";
  bool first = true;
  for (const auto& c : table.columns) {
    // The template form drops upgrade-only columns. The first flag keeps a comma from going before
    // the first column written, even when skipped columns come first.
    if (templateForm && c.upgradeOnly) continue;
    if (!first) out += ", ";
    first = false;
    out += columnDefinitionSql(c);
  }
  if (!table.primaryKey.empty()) {
    out += ", ";
    // Example: XBAS_PLU_SELECT renders as "create table XBAS_PLU_SELECT(PLUNO int not null,
    // constraint PK_XBAS_PLU_SELECT primary key (PLUNO))". Without a constraint name, only
    // "primary key (...)" is written.
    if (!table.primaryKeyConstraint.empty()) out += "constraint " + std::string(table.primaryKeyConstraint) + " ";
    out += "primary key (" + join(table.primaryKey, ", ", [](std::string_view s) { return std::string(s); }) + ")";
  }
  out += ")";
  return out;
}

std::string createIndexSql(const IndexDecl& index) {
  // Example: IDX_CODE renders as "create unique index IDX_CODE on XBAS_ADDR (CODE ASC)".
  return std::string("create ") + (index.unique ? "unique " : "") + "index " + std::string(index.name) + " on " +
         std::string(index.table) + " (" +
         join(index.columns, ", ", [](std::string_view s) { return std::string(s) + " ASC"; }) + ")";
}

void writeTemplateSchema(SQLite::Database& db) {
  // page_size takes effect only before the first table is written.
  db.exec("PRAGMA page_size = 1024");
  // Immediate, so that processes writing a new file at once wait for one
  // another; the later ones find the schema made and leave it.
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  // Any row in sqlite_master means another process already laid out the schema. Returning without
  // commit lets the SQLiteCpp Transaction roll back the empty transaction.
  if (SQLite::Statement(db, "select 1 from sqlite_master").executeStep()) return;
  for (const auto& t : tableDeclarations()) {
    // stationOwn tables stay out of the template, and the true argument asks for the template
    // form.
    if (!t.stationOwn) db.exec(createTableSql(t, true));
  }
  // Indexes come after all the tables, so each one finds its table already made.
  for (const auto& i : indexDeclarations()) db.exec(createIndexSql(i));
  db.exec("PRAGMA user_version = 0");
  transaction.commit();
}

}  // namespace steelyard::store
