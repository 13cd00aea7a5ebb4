// The database a first start creates, and the upgrade of older files.
#include <gtest/gtest.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <map>
#include <sstream>
#include <set>

#include "core/store/schema.h"
#include "core/store/schema_upgrade.h"
#include "db_test_support.h"

namespace steelyard::store {
namespace {

using testing::DatabaseTest;
using testing::TempFolder;

struct ColumnInfo {
  std::string name, type;
  bool notNull = false;
  std::string defaultValue;  // "" when none
  int pk = 0;                // position in the primary key, 0 when not part of it
  bool operator==(const ColumnInfo&) const = default;
};

// Lets gtest print a ColumnInfo when a comparison fails, for example "F1F2 varchar(2)
// default['02'] pk0".
std::ostream& operator<<(std::ostream& os, const ColumnInfo& c) {
  return os << c.name << " " << c.type << (c.notNull ? " not null" : "") << " default[" << c.defaultValue
            << "] pk" << c.pk;
}

// Lowercases byte by byte through unsigned char, because passing a negative char value to
// std::tolower is undefined.
std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Types are compared without case: table_info spells the plain SQL type
// names in capitals ("INT") whatever the declaration wrote.
std::vector<ColumnInfo> tableInfo(SQLite::Database& db, const std::string& table) {
  // "notnull" is quoted because NOTNULL is an SQL keyword. Binding the table name lets one
  // statement serve any table.
  SQLite::Statement q(db, "select name, type, \"notnull\", dflt_value, pk from pragma_table_info(?)");
  q.bind(1, table);
  std::vector<ColumnInfo> out;
  while (q.executeStep()) {
    // A null dflt_value becomes "" and a non-zero notnull becomes true. pk is the column's 1-based
    // place in the primary key.
    out.push_back({q.getColumn(0).getString(), lower(q.getColumn(1).getString()), q.getColumn(2).getInt() != 0,
                   q.getColumn(3).isNull() ? "" : q.getColumn(3).getString(), q.getColumn(4).getInt()});
  }
  return out;
}

// Returns names only, in declaration order, for checks of presence and order rather than types.
std::vector<std::string> columnNames(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> names;
  for (const auto& c : tableInfo(db, table)) names.push_back(c.name);
  return names;
}

// Everything that makes up the schema, as one comparable text.
std::string schemaDump(const std::filesystem::path& file) {
  // Opens the file read-only, so taking the dump cannot alter the file it describes.
  SQLite::Database db(file, SQLite::OPEN_READONLY);
  std::string dump;
  // coalesce turns the null sql of the indexes SQLite makes for keys into "", so they still appear
  // in the dump. Ordering by type and name makes two dumps of the same schema equal text.
  SQLite::Statement q(db, "select type, name, tbl_name, coalesce(sql, '') from sqlite_master order by type, name");
  while (q.executeStep()) {
    dump += q.getColumn(0).getString() + " " + q.getColumn(1).getString() + " on " + q.getColumn(2).getString() +
            ": " + q.getColumn(3).getString() + "\n";
    // Tables also get their column details, so a changed default or nullability shows up as a
    // differing line.
    if (q.getColumn(0).getString() == "table") {
      for (const auto& c : tableInfo(db, q.getColumn(1).getString())) {
        std::ostringstream line;
        line << "  " << c << "\n";
        dump += line.str();
      }
    }
  }
  return dump;
}

// Independent of the declaration table: the columns every table must have
// after the upgrade, in order.
const std::map<std::string, std::vector<std::string>> kExpectedColumns = {
    {"XBAS_PLU_MAIN",
     {"PLUNO", "ITEMCODE", "BLCNO",  "GRPNO",   "TXNO",        "F1F2",    "STATUS",  "SLPRC",   "MAXSLPRC",
      "CSPRC", "VIPPRC",   "WTUNIT", "LFMT",    "BCDFMT",      "BCDTYP",  "TARE",    "QTY",     "VDAY",
      "SDAY",  "STIM",     "PDAY",   "PTIM",    "TRACESOURCE", "TRCGRP",  "PLUNAME", "INGRE",   "DSC",
      "ADDR",  "RVER",     "TAGNO",  "PLUFONT", "INGREFONT",   "DSCFONT", "NQTY",    "CONTENT", "MARK"}},
    {"XBAS_PLU_BCD", {"PLUNO", "BCD"}},
    {"XBAS_PLU_GRAPH", {"PLUNO", "GRAPH"}},
    {"XBAS_PLU_SELECT", {"PLUNO"}},
    {"XBAS_PLU_MMX",
     {"DPTNO", "GRPNO", "PLUNO", "MMXTYP", "SUBTYPE", "DISCRAT", "MMXPRC", "BDAT", "EDAT", "BTIME", "ETIME"}},
    {"XBAS_DEPT", {"DPTNO", "NAME", "FONT"}},
    {"XBAS_GROUP", {"GRPNO", "DPTNO", "NAME", "FONT"}},
    {"XBAS_SCALE", {"SCALENO", "ADDR", "DSEC", "ISVALID"}},
    {"XBAS_SCALE_GROUP", {"SCALENO", "GRPNO"}},
    {"XBAS_TAX", {"TAXNO", "TAXRATE", "TAXTYPE"}},
    {"XBAS_ADDR", {"RECNO", "CODE", "ADDR"}},
    {"XBAS_BAND", {"RECNO", "CODE", "NAME"}},
    {"XBAS_TRACECODE",
     {"PLUNO", "ID", "TRCGRP", "DAT", "VDAY", "LIMITED", "BALANCE", "TRACECODE", "PACKCODE", "BLCCODE",
      "EXECODE", "ADDR", "TRCCONTENT", "RANK", "PRODNAME"}},
    {"POS_HEAD",
     {"UID", "SNO", "DAT", "VIPNO", "VIPNAME", "POINT", "SID", "PID", "CID", "GID", "AID", "INVNO", "GNO",
      "FX", "SIGN", "STATUS", "IS_VALID"}},
    {"POS_DETAIL",
     {"UID",      "ID",       "PLUNO",  "PLUNAME",      "BCD",         "BLCNO",  "TRACECODE", "PACKCODE",
      "BLCCODE",  "EXECODE",  "ADDR",   "GRPNO",        "DPTNO",       "SLPRC",  "ABPRC",     "OLDPRC",
      "QTY",      "USEDQTY",  "NETAMT", "SINGLEDISAMT", "DISAMT",      "VIPRAT", "POINT",     "SALNO",
      "PMNO",     "PMID",     "STATUS", "BINDEX",       "EINDEX",      "TAG",    "TAGEXT",    "TZZTCODE",
      "TZZTNAME", "BANDCODE", "JHDAT",  "TAGNO",        "SALETRCCODE", "MARK"}},
    {"POS_PAY", {"UID", "ID", "PMID", "PMAMT", "PMNO", "PMSNO", "BLCAMT_BFE", "BLCAMT_AFT"}},
    {"SY_SCALE_WATERMARK", {"SCALENO", "LASTRVER"}},
    {"SY_AUDIT",
     {"ID", "AT", "USERNAME", "PROGRAM", "KIND", "SUBJECT", "ACTION", "DETAIL", "PLUNO", "SCALENO",
      "RVERFROM", "RVERTO", "HASH"}},
    {"SY_AUDIT_PLU", {"AUDITID", "PLUFROM", "PLUTO", "RVERFROM"}},
    {"SY_AUDIT_VALUES", {"AUDITID", "VALS"}},
    {"SY_PLU_SCHEDULE",
     {"ID", "PLUNO", "DUEAT", "SLPRC", "MAXSLPRC", "VIPPRC", "CSPRC", "PLUNAME", "STATUS", "SCHEDULEDBY",
      "SCHEDULEDAT", "STATE", "DONEAT", "DUEUTC", "REASON"}},
    {"SY_HQ_STATE", {"NAME", "VALUE"}},
    {"SY_HQ_OUTBOX", {"SEQ", "UID"}},
    {"SY_API_TOKEN", {"NAME", "HASH", "SCOPES", "CREATEDAT", "LASTUSED"}},
    {"SY_API_IDEMPOTENCY", {"CALLER", "IDEMKEY", "REQUESTHASH", "STATUS", "ANSWER", "CREATEDUTC"}},
    {"SY_API_SALES", {"SEQ", "UID"}},
};

// Index name -> "table(col,col) unique?"
const std::map<std::string, std::string> kExpectedIndexes = {
    {"IDX_GRPNO", "XBAS_PLU_MAIN(GRPNO)"},
    {"IDX_TXNO", "XBAS_PLU_MAIN(TXNO)"},
    {"IDX_MMX_SUB_DPTNO", "XBAS_PLU_MMX(MMXTYP,SUBTYPE,DPTNO)"},
    {"IDX_MMX_SUB_GRPNO", "XBAS_PLU_MMX(MMXTYP,SUBTYPE,GRPNO)"},
    {"IDX_MMX_SUB_PLUNO", "XBAS_PLU_MMX(MMXTYP,SUBTYPE,PLUNO)"},
    {"IDX_DPTNO", "XBAS_GROUP(DPTNO)"},
    {"IDX_CODE", "XBAS_ADDR(CODE) unique"},
    {"IDX_BNDCODE", "XBAS_BAND(CODE) unique"},
    {"IDX_DAT_POSHEAD", "POS_HEAD(DAT)"},
    {"IDX_INVNO_POSHEAD", "POS_HEAD(INVNO)"},
    {"IDX_SNO_POSHEAD", "POS_HEAD(SNO)"},
    {"IDX_DPTNO_POSDT", "POS_DETAIL(DPTNO)"},
    {"IDX_PLUNO_POSDT", "POS_DETAIL(PLUNO)"},
    {"IDX_GRPNO_POSDT", "POS_DETAIL(GRPNO)"},
    {"IDX_PLUNO_SY_AUDIT", "SY_AUDIT(PLUNO)"},
    {"IDX_PLU_RVER", "XBAS_PLU_MAIN(RVER)"},
    {"IDX_API_TOKEN_HASH", "SY_API_TOKEN(HASH) unique"},
    {"IDX_UID_SY_API_SALES", "SY_API_SALES(UID) unique"},
    {"IDX_SCALENO_SY_AUDIT", "SY_AUDIT(SCALENO)"},
};

// Maps each explicitly created index to "table(col,col)", with " unique" appended when it is
// unique. Indexes SQLite builds for keys have no sql and are left out, so the result can be
// compared with kExpectedIndexes as a whole.
std::map<std::string, std::string> namedIndexes(SQLite::Database& db) {
  std::map<std::string, std::string> out;
  SQLite::Statement q(db, "select name, tbl_name from sqlite_master where type = 'index' and sql is not null");
  while (q.executeStep()) {
    const std::string name = q.getColumn(0).getString();
    std::string text = q.getColumn(1).getString() + "(";
    // seqno orders the columns as the index declares them, so (MMXTYP,SUBTYPE,DPTNO) is checked in
    // that exact order.
    SQLite::Statement cols(db, "select name from pragma_index_info(?) order by seqno");
    cols.bind(1, name);
    bool first = true;
    while (cols.executeStep()) {
      text += (first ? "" : ",") + cols.getColumn(0).getString();
      first = false;
    }
    text += ")";
    SQLite::Statement unique(db, "select \"unique\" from pragma_index_list(?) where name = ?");
    unique.bind(1, q.getColumn(1).getString());
    unique.bind(2, name);
    if (unique.executeStep() && unique.getColumn(0).getInt()) text += " unique";
    out[name] = text;
  }
  return out;
}

// Compares the set of tables in both directions, so a missing table and an extra table both fail.
// Each expected table's columns are also checked in order.
TEST_F(DatabaseTest, FreshDatabaseHasEveryTableColumnAndIndex) {
  SQLite::Database db(database->path(), SQLite::OPEN_READONLY);
  std::set<std::string> tables;
  SQLite::Statement q(db, "select name from sqlite_master where type = 'table'");
  while (q.executeStep()) tables.insert(q.getColumn(0).getString());
  std::set<std::string> expectedTables;
  for (const auto& [name, columns] : kExpectedColumns) {
    expectedTables.insert(name);
    EXPECT_EQ(columnNames(db, name), columns) << name;
  }
  EXPECT_EQ(tables, expectedTables);
  EXPECT_EQ(namedIndexes(db), kExpectedIndexes);
}

TEST_F(DatabaseTest, RepresentativeTablesMatchTheirDeclarations) {
  SQLite::Database db(database->path(), SQLite::OPEN_READONLY);
  // Written out by hand, not generated: types, not-null, defaults and keys.
  const std::map<std::string, std::vector<ColumnInfo>> expected = {
      {"XBAS_SCALE",
       {{"SCALENO", "int", true, "", 1},
        {"ADDR", "varchar(255)", false, "", 0},
        {"DSEC", "varchar(255)", false, "", 0},
        {"ISVALID", "int", false, "1", 0}}},
      {"XBAS_TAX",
       {{"TAXNO", "int", true, "", 1},
        {"TAXRATE", "numeric(12,4)", false, "", 0},
        {"TAXTYPE", "int", false, "0", 0}}},
      {"XBAS_SCALE_GROUP", {{"SCALENO", "int", true, "", 1}, {"GRPNO", "int", true, "", 2}}},
      {"POS_PAY",
       {{"UID", "varchar(255)", true, "", 1},
        {"ID", "int", true, "", 2},
        {"PMID", "int", false, "", 0},
        {"PMAMT", "numeric(12,4)", false, "", 0},
        {"PMNO", "varchar(255)", false, "", 0},
        {"PMSNO", "varchar(255)", false, "", 0},
        {"BLCAMT_BFE", "numeric(12,4)", false, "", 0},
        {"BLCAMT_AFT", "numeric(12,4)", false, "", 0}}},
  };
  // Compares each table whole: column order, lowercased type, not-null, default text and key
  // position.
  for (const auto& [table, columns] : expected) EXPECT_EQ(tableInfo(db, table), columns) << table;

  // XBAS_PLU_MAIN, spot checks across the template and the upgrade-only part.
  const auto plu = tableInfo(db, "XBAS_PLU_MAIN");
  std::map<std::string, ColumnInfo> byName;
  for (const auto& c : plu) byName[c.name] = c;
  EXPECT_EQ(byName["PLUNO"], (ColumnInfo{"PLUNO", "int", true, "", 1}));
  EXPECT_EQ(byName["ITEMCODE"], (ColumnInfo{"ITEMCODE", "varchar(20)", false, "", 0}));
  // dflt_value is the default's SQL text, so a string default keeps its quotes: '02'.
  EXPECT_EQ(byName["F1F2"], (ColumnInfo{"F1F2", "varchar(2)", false, "'02'", 0}));
  EXPECT_EQ(byName["STATUS"], (ColumnInfo{"STATUS", "int", false, "510", 0}));
  EXPECT_EQ(byName["LFMT"], (ColumnInfo{"LFMT", "int", false, "1", 0}));
  EXPECT_EQ(byName["SLPRC"], (ColumnInfo{"SLPRC", "numeric(12,4)", false, "0", 0}));
  // PLUFONT is declared integer where the others say int. Types are checked as written, only
  // lowercased.
  EXPECT_EQ(byName["PLUFONT"], (ColumnInfo{"PLUFONT", "integer", false, "3", 0}));
  EXPECT_EQ(byName["TAGNO"], (ColumnInfo{"TAGNO", "int", false, "", 0}));
  EXPECT_EQ(byName["INGRE"], (ColumnInfo{"INGRE", "varchar(2048)", false, "", 0}));
  EXPECT_EQ(byName["NQTY"], (ColumnInfo{"NQTY", "varchar(255)", false, "", 0}));
  EXPECT_EQ(byName["MARK"], (ColumnInfo{"MARK", "int", false, "0", 0}));

  const auto head = tableInfo(db, "POS_HEAD");
  // IS_VALID is the last column of POS_HEAD and, unlike the other columns shown, is not null with
  // a default of 0.
  EXPECT_EQ(head.back(), (ColumnInfo{"IS_VALID", "int", true, "0", 0}));
  const auto detail = tableInfo(db, "POS_DETAIL");
  // SALETRCCODE is second to last because MARK follows it.
  EXPECT_EQ(detail[detail.size() - 2], (ColumnInfo{"SALETRCCODE", "varchar(128)", false, "", 0}));
}

// Walks the declaration table instead of a list written here, so every declared table is checked
// column by column in its declared order.
TEST_F(DatabaseTest, EveryTableMatchesTheDeclarationTable) {
  SQLite::Database db(database->path(), SQLite::OPEN_READONLY);
  for (const auto& table : tableDeclarations()) {
    const auto actual = tableInfo(db, std::string(table.name));
    // The ASSERT ends this test before table.columns[i] could be read past its end.
    ASSERT_EQ(actual.size(), table.columns.size()) << table.name;
    for (size_t i = 0; i < actual.size(); ++i) {
      const auto& decl = table.columns[i];
      int pk = 0;
      // The key position is the column's index in primaryKey plus one: a key (SCALENO, GRPNO)
      // gives SCALENO 1 and GRPNO 2, and any other column 0.
      for (size_t k = 0; k < table.primaryKey.size(); ++k) {
        if (table.primaryKey[k] == decl.name) pk = static_cast<int>(k + 1);
      }
      EXPECT_EQ(actual[i], (ColumnInfo{std::string(decl.name), lower(std::string(decl.type)),
                                       decl.nullability == Nullability::NotNull,
                                       std::string(decl.defaultValue.value_or("")), pk}))
          << table.name;
    }
  }
}

// The file lies two folders deep, and neither folder exists yet, so CreateDatabaseIfMissing must
// make them before it creates the file.
TEST(FirstStart, CreatesTheFolderAndTheTemplateThenAddsTheUpgradeOnlyColumns) {
  TempFolder folder;
  const auto file = folder.path() / "home" / "DB" / "MainData.db";
  Database database(file);
  // The returned list names each upgrade step that changed something, in the order the steps were
  // applied.
  const auto applied = database.CreateDatabaseIfMissing();
  ASSERT_TRUE(std::filesystem::is_regular_file(file));
  // The template lacks exactly the columns of steps 25, 27 and 31 to 36, and
  // the station's own tables.
  EXPECT_EQ(applied, (std::vector<std::string>{"column POS_DETAIL.SALETRCCODE",
                                               "column XBAS_TRACECODE.TRCCONTENT",
                                               "column XBAS_PLU_MAIN.NQTY",
                                               "column XBAS_PLU_MAIN.CONTENT",
                                               "column XBAS_TRACECODE.RANK",
                                               "column XBAS_TRACECODE.PRODNAME",
                                               "column XBAS_PLU_MAIN.MARK",
                                               "column POS_DETAIL.MARK",
                                               "table SY_SCALE_WATERMARK",
                                               "table SY_AUDIT",
                                               "table SY_AUDIT_PLU",
                                               "table SY_AUDIT_VALUES",
                                               "table SY_PLU_SCHEDULE",
                                               "table SY_HQ_STATE",
                                               "table SY_HQ_OUTBOX",
                                               "table SY_API_TOKEN",
                                               "table SY_API_IDEMPOTENCY",
                                               "table SY_API_SALES",
                                               "index IDX_SCALENO_SY_AUDIT",
                                               "trigger SY_API_SALES_ADD",
                                               "trigger TRG_SY_AUDIT_NO_UPDATE",
                                               "trigger TRG_SY_AUDIT_NO_DELETE",
                                               "trigger TRG_SY_AUDIT_PLU_NO_UPDATE",
                                               "trigger TRG_SY_AUDIT_PLU_NO_DELETE",
                                               "trigger TRG_SY_AUDIT_VALUES_NO_UPDATE",
                                               "trigger TRG_SY_AUDIT_VALUES_NO_DELETE"}));

  SQLite::Database db(file, SQLite::OPEN_READONLY);
  // The first start must leave page_size 1024, user_version 0 and WAL journal mode. WAL is stored
  // in the file, so a later read-only handle still reports it.
  EXPECT_EQ(db.execAndGet("PRAGMA page_size").getInt(), 1024);
  EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 0);
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  for (const auto& [table, columns] : kExpectedColumns) {
    // Every table starts empty, whether the template or the upgrade made it.
    EXPECT_EQ(db.execAndGet("select count(*) from " + table).getInt(), 0) << table;
  }
  // Starting again finds nothing to do.
  EXPECT_TRUE(database.CreateDatabaseIfMissing().empty());
}

TEST(Upgrade, OlderDatabaseGainsLaterTablesColumnsAndIndexesAndKeepsItsRows) {
  TempFolder folder;
  const auto file = folder.path() / "DB" / "MainData.db";
  // The old file is opened directly through SQLiteCpp, and SQLite does not create missing folders,
  // so the DB folder is made here.
  std::filesystem::create_directories(file.parent_path());
  {
    // A database of an early version: no origins, brands, promotions or
    // sales tables, and the PLU and scale tables without their later columns.
    SQLite::Database old(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // exec runs the whole text, several statements separated by semicolons, in one call.
    old.exec(
        "create table XBAS_PLU_MAIN(PLUNO int not null, ITEMCODE VARCHAR(20), GRPNO int default 0, "
        "SLPRC numeric(12,4) default 0, PLUNAME varchar(255), RVER int default 0, primary key (PLUNO));"
        "create index IDX_GRPNO on XBAS_PLU_MAIN (GRPNO ASC);"
        "create table XBAS_SCALE(SCALENO int not null, ADDR varchar(255), DSEC varchar(255), primary key (SCALENO));"
        "create table XBAS_TRACECODE(PLUNO int not null, TRACECODE varchar(255) not null, "
        "primary key (PLUNO, TRACECODE));"
        "insert into XBAS_PLU_MAIN(PLUNO, PLUNAME, SLPRC) values(7, '苹果', 12.5);"
        "insert into XBAS_SCALE(SCALENO, ADDR, DSEC) values(3, '192.168.1.3', 'front');");
  }
  Database database(file);
  const auto applied = database.CreateDatabaseIfMissing();
  // Only that something was applied is checked here; what was applied is checked below.
  EXPECT_FALSE(applied.empty());

  SQLite::Database db(file, SQLite::OPEN_READONLY);
  const auto indexes = namedIndexes(db);
  // Tables the early file lacked are created whole.
  for (const char* table : {"XBAS_ADDR", "XBAS_BAND", "XBAS_PLU_MMX", "POS_HEAD", "POS_PAY", "POS_DETAIL"}) {
    EXPECT_TRUE(db.tableExists(table)) << table;
  }
  for (const char* index : {"IDX_CODE", "IDX_BNDCODE", "IDX_MMX_SUB_DPTNO", "IDX_MMX_SUB_GRPNO", "IDX_MMX_SUB_PLUNO",
                            "IDX_DAT_POSHEAD", "IDX_INVNO_POSHEAD", "IDX_SNO_POSHEAD", "IDX_DPTNO_POSDT",
                            "IDX_PLUNO_POSDT", "IDX_GRPNO_POSDT"}) {
    EXPECT_TRUE(indexes.contains(index)) << index;
  }
  const auto pluColumns = columnNames(db, "XBAS_PLU_MAIN");
  for (const char* column :
       {"MAXSLPRC", "TRCGRP", "TAGNO", "PLUFONT", "INGREFONT", "DSCFONT", "NQTY", "CONTENT", "MARK"}) {
    EXPECT_NE(std::find(pluColumns.begin(), pluColumns.end(), column), pluColumns.end()) << column;
  }
  // An existing table keeps its own columns first and gains the upgrade's columns after them in
  // step order. ID, DAT and the rest of the template's columns for this table are not added.
  EXPECT_EQ(columnNames(db, "XBAS_TRACECODE"),
            (std::vector<std::string>{"PLUNO", "TRACECODE", "TRCGRP", "TRCCONTENT", "RANK", "PRODNAME"}));
  // POS_DETAIL did not exist, so it is created with the full current column list.
  EXPECT_EQ(columnNames(db, "POS_DETAIL"), kExpectedColumns.at("POS_DETAIL"));

  // Existing rows stay and take the new columns' defaults.
  EXPECT_EQ(db.execAndGet("select PLUNAME || ':' || PLUFONT || ':' || MARK from XBAS_PLU_MAIN where PLUNO = 7")
                .getString(),
            "苹果:3:0");
  // The existing scale takes ISVALID's default of 1.
  EXPECT_EQ(db.execAndGet("select ISVALID from XBAS_SCALE where SCALENO = 3").getInt(), 1);

  // A second upgrade changes nothing.
  const std::string before = schemaDump(file);
  // upgradeDatabase is called directly, without the create path, and must find every step already
  // done.
  EXPECT_TRUE(database.upgradeDatabase().empty());
  EXPECT_EQ(schemaDump(file), before);
}

TEST(Upgrade, EnsureStepsAreIdempotentOneByOne) {
  // An in-memory database is enough because the Ensure helpers work on a plain SQLite handle.
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("create table T(A int)");
  // True means the step added the column. The same name in another case is then seen as present.
  EXPECT_TRUE(EnsureColumn(db, "T", "B", "int default 4"));
  EXPECT_FALSE(EnsureColumn(db, "T", "b", "int default 4"));  // names compare without case
  // When the table is missing, EnsureTable runs the whole DDL text, index included, so the later
  // EnsureIndex for IDX_U finds the index already there.
  EXPECT_TRUE(EnsureTable(db, "U", "create table U(X int); create index IDX_U on U (X ASC);"));
  EXPECT_FALSE(EnsureTable(db, "U", "create table U(X int)"));
  EXPECT_FALSE(EnsureIndex(db, "IDX_U", "create index IDX_U on U (X ASC)"));  // both statements of the DDL ran
  // IDX_T is new, and it is built on the column B added above.
  EXPECT_TRUE(EnsureIndex(db, "IDX_T", "create index IDX_T on T (B ASC)"));
  // A column on a missing table throws instead of returning false.
  EXPECT_THROW(EnsureColumn(db, "MISSING", "C", "int"), SQLite::Exception);
}

TEST(Upgrade, AFailingStepLeavesTheFileAsItWas) {
  TempFolder folder;
  const auto file = folder.path() / "MainData.db";
  {
    // XBAS_PLU_MAIN is missing, so step 5 (a column of it) fails after
    // steps 1 to 4 created tables and indexes.
    SQLite::Database old(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Only XBAS_SCALE exists, so the first steps can run before one of them fails.
    old.exec("create table XBAS_SCALE(SCALENO int not null, primary key (SCALENO))");
  }
  const std::string before = schemaDump(file);
  Database database(file);
  // After the SQLite error the dump is the same as before, so the tables and indexes made by the
  // earlier steps did not stay in the file.
  EXPECT_THROW(database.upgradeDatabase(), SQLite::Exception);
  EXPECT_EQ(schemaDump(file), before);
}

TEST(Upgrade, StepTableKeepsTheHistoricalOrder) {
  const auto steps = upgradeSteps();
  // At least 36 steps are required. The indexes below are 0-based, so steps[35] is step 36.
  ASSERT_GE(steps.size(), 36u);
  // Spot checks of the order that matters for older files: tables before
  // their indexes and columns.
  EXPECT_EQ(steps[0].object, "XBAS_ADDR");
  EXPECT_EQ(steps[7].object, "XBAS_PLU_MMX");
  EXPECT_EQ(steps[11].column, "BTIME");
  EXPECT_EQ(steps[13].object, "POS_HEAD");
  EXPECT_EQ(steps[25].column, "ISVALID");
  EXPECT_EQ(steps[35].object, "POS_DETAIL");
  EXPECT_EQ(steps[35].column, "MARK");
  // The station's own tables, then its later indexes and columns, then the
  // audit trail's guards.
  EXPECT_EQ(std::find_if(steps.begin(), steps.end(), [](const UpgradeStep& s) { return s.object == "SY_HQ_OUTBOX"; })
                ->kind,
            UpgradeStep::Kind::Table);
  // The first trigger step on the audit tables marks where the guards begin.
  const auto guards = std::find_if(steps.begin(), steps.end(),
                                   [](const UpgradeStep& s) { return s.object.starts_with("TRG_SY_AUDIT"); });
  ASSERT_NE(guards, steps.end());
  // The chain's column comes before the guards that protect it.
  EXPECT_LT(std::find_if(steps.begin(), steps.end(), [](const UpgradeStep& s) { return s.column == "HASH"; }),
            guards);
  // Only trigger steps follow the first guard, so every table and column is in place before any
  // guard is created.
  EXPECT_TRUE(std::all_of(guards, steps.end(),
                          [](const UpgradeStep& s) { return s.kind == UpgradeStep::Kind::Trigger; }));
}

TEST(Upgrade, ScheduledTimesMoveToUtcTakenAsThisProcesssLocalTimeAndRowVersionsGetAnIndex) {
  TempFolder folder;
  const auto file = folder.path() / "DB" / "MainData.db";
  std::filesystem::create_directories(file.parent_path());
  {
    // The scheduled changes as the first version kept them: local times.
    SQLite::Database old(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    old.exec(
        "create table XBAS_PLU_MAIN(PLUNO int not null, GRPNO int default 0, SLPRC numeric(12,4) default 0, "
        "PLUNAME varchar(255), RVER int default 0, primary key (PLUNO));"
        "create table XBAS_SCALE(SCALENO int not null, ADDR varchar(255), DSEC varchar(255), primary key (SCALENO));"
        "create table XBAS_TRACECODE(PLUNO int not null, TRACECODE varchar(255) not null, "
        "primary key (PLUNO, TRACECODE));"
        "create table SY_PLU_SCHEDULE(ID integer not null, PLUNO int not null, DUEAT varchar(20) not null, "
        "SLPRC numeric(12,4), MAXSLPRC numeric(12,4), VIPPRC numeric(12,4), CSPRC numeric(12,4), "
        "PLUNAME varchar(255), STATUS int, SCHEDULEDBY varchar(255), SCHEDULEDAT varchar(20), "
        "STATE int default 0 not null, DONEAT varchar(20), constraint PK_SY_PLU_SCHEDULE primary key (ID));"
        "insert into SY_PLU_SCHEDULE(ID, PLUNO, DUEAT, SLPRC, SCHEDULEDAT, STATE) "
        "values(1, 7, '2030-05-01 08:00:00', 9.99, '2030-04-30 17:30:00', 0);");
  }
  // The current TZ is saved so it can be put back, or removed, after the upgrade; this keeps the
  // zone change from reaching other tests.
  const char* was = std::getenv("TZ");
  const std::optional<std::string> zone = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  // In POSIX form, CST-8 is eight hours ahead of UTC, and the upgrade runs while that zone is set.
  Database database(file);
  const auto applied = database.CreateDatabaseIfMissing();
  // The zone is restored right after the upgrade and before the checks, so the rest of the process
  // sees its own zone again.
  if (zone) ::setenv("TZ", zone->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  // The applied list must name both the new index on RVER and the new DUEUTC column.
  EXPECT_NE(std::find(applied.begin(), applied.end(), "index IDX_PLU_RVER"), applied.end());
  EXPECT_NE(std::find(applied.begin(), applied.end(), "column SY_PLU_SCHEDULE.DUEUTC"), applied.end());

  SQLite::Database db(file, SQLite::OPEN_READONLY);
  // A local 08:00 gives a DUEUTC of 00:00, eight hours earlier. SCHEDULEDAT itself is rewritten
  // from 17:30 to 09:30, while DUEAT keeps its local text.
  EXPECT_EQ(db.execAndGet("select DUEUTC || '|' || SCHEDULEDAT || '|' || DUEAT from SY_PLU_SCHEDULE").getString(),
            "2030-05-01 00:00:00|2030-04-30 09:30:00|2030-05-01 08:00:00");
  // A second upgrade converts nothing again.
  EXPECT_TRUE(database.upgradeDatabase().empty());
}

}  // namespace
}  // namespace steelyard::store
