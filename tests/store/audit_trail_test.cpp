#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

#include "core/store/audit_trail.h"
#include "core/store/dept_group_table.h"
#include "core/store/scale_list.h"
#include "core/store/scale_table.h"
#include "core/store/settings_update.h"
#include "core/store/transaction_guard.h"
#include "core/store/xdb_config.h"
#include "db_test_support.h"

namespace steelyard::store {
namespace {

using testing::DatabaseTest;

class AuditTrail : public DatabaseTest {
 protected:
  // The rows of the trail as "kind subject action: detail", oldest first.
  std::vector<std::string> trail() {
    std::vector<std::string> out;
    for (const AuditRow& r : listAudit(conn(), {}))
      out.push_back(r.kind + " " + r.subject + " " + r.action + ": " + r.detail);
    return out;
  }
  std::filesystem::path configFile() { return folder.path() / "config.dat"; }
};

struct ChangeCase {
  const char* name;
  std::function<void(Connection&, const std::filesystem::path& config)> change;
  std::vector<std::string> rows;  // the rows the change leaves after the set-up's
  bool databaseOnly = true;       // false: also writes a file, which no rollback takes back
};

// Set-up for every case: department 1 and scale 3 carrying group 1.
const std::vector<ChangeCase> kChanges = {
    {"scale added",
     [](Connection& c, auto&) {
       addScale(c, {4, "127.0.0.9", "back", true, {}});
     },
     {"scale 4 add: ADDR: 127.0.0.9; DSEC: back; ISVALID: 1"}},
    {"scale edited",
     [](Connection& c, auto&) {
       editScale(c, {3, "127.0.0.3", "front", false, {1}});
     },
     {"scale 3 edit: ISVALID: 1 -> 0"}},
    {"scale deleted", [](Connection& c, auto&) { deleteScale(c, 3); }, {"scale 3 delete: "}},
    {"scales added by address range",
     [](Connection& c, auto&) { addAddressRange(c, "127.0.0.11-12"); },
     {"scale 4 add: ADDR: 127.0.0.11; ISVALID: 1", "scale 5 add: ADDR: 127.0.0.12; ISVALID: 1"}},
    {"department renamed",
     [](Connection& c, auto&) {
       editDepartment(c, {1, "deli", std::nullopt});
     },
     {"department 1 edit: NAME: meat -> deli"}},
    {"group added",
     [](Connection& c, auto&) {
       addGroup(c, {2, 1, "fish", std::nullopt});
     },
     {"group 2 add: DPTNO: 1; NAME: fish"}},
    {"group deleted", [](Connection& c, auto&) { deleteGroup(c, 1); }, {"group 1 delete: "}},
    {"setting saved",
     [](Connection& c, const std::filesystem::path& config) {
       updateSettingsFileRecorded<TXDBConfig>(c, config, [](TXDBConfig& s) { s.setProperty("Qty", "7"); });
     },
     {"settings Qty set: 0 -> 7"},
     false},
};

TEST_F(AuditTrail, EveryKindOfChangeLeavesItsRowInItsOwnTransaction) {
  for (const ChangeCase& k : kChanges) {
    SCOPED_TRACE(k.name);
    database->RecreateDatabase();
    std::filesystem::remove(configFile());
    addDepartment(conn(), {1, "meat", std::nullopt});
    addGroup(conn(), {1, 1, "beef", std::nullopt});
    addScale(conn(), {3, "127.0.0.3", "front", true, {1}});
    const size_t before = trail().size();

    // Rolled back with the caller's transaction: neither change nor row.
    if (k.databaseOnly) {
      TransactionGuard outer(conn());
      k.change(conn(), configFile());
      outer.rollback();
      EXPECT_EQ(trail().size(), before);
    }

    k.change(conn(), configFile());
    const auto rows = trail();
    ASSERT_EQ(rows.size(), before + k.rows.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin() + before, rows.end()), k.rows);
  }
}

TEST_F(AuditTrail, RefusedChangesLeaveNoRow) {
  addScale(conn(), {3, "127.0.0.3", "", true, {}});
  const size_t before = trail().size();
  EXPECT_ANY_THROW(addScale(conn(), {3, "127.0.0.4", "", true, {}}));   // number taken
  EXPECT_ANY_THROW(editScale(conn(), {3, "300.0.0.1", "", true, {}}));  // no such address
  EXPECT_ANY_THROW(addGroup(conn(), {5, 9, "none", std::nullopt}));     // no department 9
  EXPECT_ANY_THROW(updateSettingsFileRecorded<TXDBConfig>(conn(), configFile(), [](TXDBConfig& s) {
    s.setProperty("Qty", "8");
    throw std::runtime_error("refused");
  }));
  EXPECT_EQ(trail().size(), before);
  EXPECT_FALSE(std::filesystem::exists(configFile()));
}

TEST_F(AuditTrail, RowsAndTheirPluLinksCannotBeChangedOrDeletedThroughSql) {
  addScale(conn(), {3, "127.0.0.3", "", true, {}});
  AuditPluRuns plus;
  plus.add(7, 12);
  plus.add(8);  // no version: a run of its own
  recordAuditOfPlus(conn(), {.kind = AuditKind::Plu, .subject = "plu.txt", .action = "import"}, plus);
  // The station's own connections, and a plain SQLite handle that knows
  // nothing of the station.
  Connection station = database->openConnection();
  SQLite::Database plain(database->path(), SQLite::OPEN_READWRITE);
  // A program that defines a function of its own gains nothing by it.
  ASSERT_EQ(sqlite3_create_function_v2(
                plain.getHandle(), "sy_audit_prunable", 1, SQLITE_UTF8, nullptr,
                [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 1); },
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const char* sql : {"update SY_AUDIT set DETAIL = 'forged'", "delete from SY_AUDIT",
                          "delete from SY_AUDIT where AT < '9999'", "update SY_AUDIT_PLU set PLUTO = 9",
                          "delete from SY_AUDIT_PLU where PLUFROM = 7"}) {
    SCOPED_TRACE(sql);
    EXPECT_THROW(station.exec(sql), SQLite::Exception);
    EXPECT_THROW(plain.exec(sql), SQLite::Exception);
  }
  EXPECT_EQ(scalar("select count(*) from SY_AUDIT where DETAIL is null or DETAIL <> 'forged'"), 2);
  EXPECT_EQ(scalar("select count(*) from SY_AUDIT_PLU where PLUFROM = PLUTO and PLUFROM in (7, 8)"), 2);
}

TEST_F(AuditTrail, PruneDeletesOnlyRowsPastTheRetention) {
  // Rows stamped long ago come in through SQL (an insert is not guarded).
  conn().exec(
      "insert into SY_AUDIT(AT, KIND, SUBJECT, ACTION) values ('2020-01-01 06:00:00', 'plu', '1', 'edit')");
  conn().exec(
      "insert into SY_AUDIT(AT, KIND, SUBJECT, ACTION) values ('2020-03-01 06:00:00', 'plu', '2', 'edit')");
  // Links of the old rows and of one stamped now.
  conn().exec("insert into SY_AUDIT_PLU(AUDITID, PLUFROM, PLUTO) select ID, 5, 5 from SY_AUDIT");
  addScale(conn(), {3, "127.0.0.3", "", true, {}});  // stamped now
  AuditPluRuns plus;
  plus.add(5, 1);
  recordAuditOfPlus(conn(), {.kind = AuditKind::Plu, .subject = "plu.txt", .action = "import"}, plus);

  EXPECT_EQ(auditCutoff(0, std::time(nullptr)), std::nullopt);  // 0 days: kept forever
  // 2020-03-31 12:00 local time minus 40 days lies between the two old rows.
  std::tm t{};
  t.tm_year = 120, t.tm_mon = 2, t.tm_mday = 31, t.tm_hour = 12, t.tm_isdst = -1;
  const auto cutoff = auditCutoff(40, std::mktime(&t));
  ASSERT_TRUE(cutoff);
  EXPECT_EQ(cutoff->substr(0, 10), "2020-02-20");

  EXPECT_EQ(pruneAudit(conn(), *cutoff), 1);
  EXPECT_EQ(pruneAudit(conn(), *cutoff), 0);
  // Each prune left its anchor row.
  EXPECT_EQ(scalar("select count(*) from SY_AUDIT"), 5);
  EXPECT_EQ(scalar("select count(*) from SY_AUDIT where KIND = 'audit' and ACTION = 'prune'"), 2);
  EXPECT_EQ(scalar("select count(*) from SY_AUDIT where SUBJECT = '1'"), 0);
  // The pruned row's link went with it; the others stay.
  EXPECT_EQ(scalar("select count(*) from SY_AUDIT_PLU"), 2);
  EXPECT_EQ(scalar("select count(*) from SY_AUDIT_PLU where AUDITID not in (select ID from SY_AUDIT)"), 0);
  // The guard says "no" again once the prune is done.
  EXPECT_THROW(conn().exec("delete from SY_AUDIT"), SQLite::Exception);
}

TEST_F(AuditTrail, ListFiltersByTimeKindPluAndScale) {
  conn().exec(
      "insert into SY_AUDIT(AT, KIND, SUBJECT, ACTION, PLUNO, SCALENO) values "
      "('2026-01-01 08:00:00', 'plu', '1', 'edit', 1, null), "
      "('2026-01-02 08:00:00', 'plu', '2', 'edit', 2, null), "
      "('2026-01-03 08:00:00', 'scale', '3', 'edit', null, 3), "
      "('2026-01-04 08:00:00', 'transfer', 'x', 'done', null, 3)");
  auto subjects = [&](const AuditFilter& f) {
    std::vector<std::string> out;
    for (const auto& r : listAudit(conn(), f)) out.push_back(r.kind + ":" + r.subject);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(subjects({.from = "2026-01-02 00:00:00", .to = "2026-01-03 23:59:59"}), (V{"plu:2", "scale:3"}));
  EXPECT_EQ(subjects({.kind = AuditKind::Transfer}), (V{"transfer:x"}));
  EXPECT_EQ(subjects({.pluNo = 2}), (V{"plu:2"}));
  // A change of many PLUs is listed under each PLU it touched, and no other.
  AuditPluRuns plus;
  for (const std::int64_t pluNo : {2, 3, 4, 7}) plus.add(pluNo, 40 + pluNo);
  EXPECT_EQ(plus.runs().size(), 2u);  // 2..4 and 7
  recordAuditOfPlus(conn(), {.kind = AuditKind::Plu, .subject = "plu.txt", .action = "import"}, plus);
  EXPECT_EQ(subjects({.pluNo = 2}), (V{"plu:2", "plu:plu.txt"}));
  EXPECT_EQ(subjects({.pluNo = 4}), (V{"plu:plu.txt"}));
  EXPECT_EQ(subjects({.pluNo = 7}), (V{"plu:plu.txt"}));
  EXPECT_EQ(subjects({.pluNo = 5}), V{});
  EXPECT_EQ(subjects({.pluNo = 1}), (V{"plu:1"}));
  EXPECT_EQ(subjects({.scaleNo = 3}), (V{"scale:3", "transfer:x"}));
}

// The trail of the chain tests: three scales, a many-PLU change with links
// and values, one more scale (rows 1..5).
class AuditChain : public AuditTrail {
 protected:
  void SetUp() override {
    AuditTrail::SetUp();
    for (const int n : {1, 2, 3}) addScale(conn(), {n, "127.0.0." + std::to_string(n), "", true, {}});
    AuditPluRuns plus;
    plus.add(7, 12);
    plus.add(8, 13);
    recordAuditOfPlus(conn(), {.kind = AuditKind::Plu, .subject = "plu.txt", .action = "import"}, plus,
                      "7\tSLPRC: 1.0000 -> 2.0000\n8\tSLPRC: 3.0000 -> 4.0000\n");
    addScale(conn(), {4, "127.0.0.4", "", true, {}});
  }

  // SQL on a plain handle with the guards dropped, as any program can.
  void tamper(const std::vector<std::string>& sql) {
    SQLite::Database plain(database->path(), SQLite::OPEN_READWRITE);
    for (const AuditGuard& guard : auditGuards()) plain.exec("drop trigger " + std::string(guard.name));
    for (const std::string& s : sql) plain.exec(s);
  }
};

TEST_F(AuditChain, VerifyNamesTheFirstRowChangedInsertedOrRemoved) {
  const AuditChainState whole = verifyAuditChain(conn());
  ASSERT_FALSE(whole.brokenAt) << auditChainText(whole);
  EXPECT_EQ(whole.rows, 5);
  EXPECT_EQ(whole.lastHash.size(), 64u);
  EXPECT_EQ(auditChainText(whole).find(whole.lastHash) != std::string::npos, true);
  database->closeAllConnections();
  const std::filesystem::path pristine = folder.path() / "pristine.db";
  std::filesystem::copy_file(database->path(), pristine);

  struct Case {
    const char* name;
    std::vector<std::string> sql;
    std::int64_t brokenAt;
    bool removed;
  };
  const std::string now = "'2026-01-01 08:00:00'";
  const Case cases[] = {
      {"a detail changed", {"update SY_AUDIT set DETAIL = 'ISVALID: 0' where ID = 2"}, 2, false},
      {"a user changed", {"update SY_AUDIT set USERNAME = 'someone' where ID = 5"}, 5, false},
      {"a link changed", {"update SY_AUDIT_PLU set PLUTO = 99 where PLUFROM = 7"}, 4, false},
      {"a value changed", {"update SY_AUDIT_VALUES set VALS = replace(VALS, '2.0000', '9.0000')"}, 4, false},
      {"a row forged at the end",
       {"insert into SY_AUDIT(AT, KIND, SUBJECT, ACTION) values (" + now + ", 'plu', '1', 'edit')"},
       6,
       false},
      {"a row forged with its predecessor's hash",
       {"insert into SY_AUDIT(AT, KIND, SUBJECT, ACTION, HASH) select " + now +
        ", 'plu', '1', 'edit', HASH from SY_AUDIT where ID = 5"},
       6,
       false},
      {"a row removed", {"delete from SY_AUDIT where ID = 3"}, 4, true},
      {"the oldest row removed", {"delete from SY_AUDIT where ID = 1"}, 2, true},
      {"a row's links removed", {"delete from SY_AUDIT_PLU"}, 4, false},
      {"a link forged for a row removed",
       {"delete from SY_AUDIT where ID = 5", "insert into SY_AUDIT_PLU values (5, 1, 1, null)"},
       5,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    database->closeAllConnections();
    std::filesystem::copy_file(pristine, database->path(), std::filesystem::copy_options::overwrite_existing);
    tamper(k.sql);
    const AuditChainState broken = verifyAuditChain(conn());
    ASSERT_TRUE(broken.brokenAt) << auditChainText(broken);
    EXPECT_EQ(*broken.brokenAt, k.brokenAt);
    EXPECT_EQ(broken.removed, k.removed);
    EXPECT_NE(auditChainText(broken).find(std::to_string(k.brokenAt)), std::string::npos);
  }
}

TEST_F(AuditChain, UpgradePruneAndRecreateKeepTheChainWholeAndTheUpgradePutsEveryGuardBack) {
  // An older station's trail: no HASH, its oldest row pruned the old way,
  // rows 2 and 3 stamped long ago.
  database->closeAllConnections();
  tamper({"alter table SY_AUDIT drop column HASH", "delete from SY_AUDIT where ID = 1",
          "update SY_AUDIT set AT = '2020-01-01 00:00:00' where ID <= 3"});
  const auto applied = database->upgradeDatabase();
  EXPECT_NE(std::find(applied.begin(), applied.end(), "column SY_AUDIT.HASH"), applied.end());
  for (const AuditGuard& guard : auditGuards())
    EXPECT_NE(std::find(applied.begin(), applied.end(), "trigger " + std::string(guard.name)), applied.end());
  // Its rows are chained from an anchor that says the chain begins after row 1.
  const AuditChainState upgraded = verifyAuditChain(conn());
  EXPECT_FALSE(upgraded.brokenAt) << auditChainText(upgraded);
  EXPECT_EQ(upgraded.rows, 5);

  EXPECT_EQ(pruneAudit(conn(), std::string("2021-01-01 00:00:00")), 2);
  const AuditChainState pruned = verifyAuditChain(conn());
  EXPECT_FALSE(pruned.brokenAt) << auditChainText(pruned);
  EXPECT_EQ(pruned.rows, 4);  // rows 4 and 5, the upgrade's anchor, the prune's
  const auto anchors = listAudit(conn(), {.kind = AuditKind::Audit});
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(anchors[1].detail.rfind("ROWS: 2; BEFORE: 2021-01-01 00:00:00; LAST HASH: ", 0), 0u)
      << anchors[1].detail;
  EXPECT_EQ(database->upgradeDatabase(), std::vector<std::string>{});  // nothing to put back

  // A guard dropped or weakened is found and put back by the next upgrade.
  {
    SQLite::Database raw(database->path(), SQLite::OPEN_READWRITE);
    raw.exec("drop trigger TRG_SY_AUDIT_PLU_NO_DELETE");
    raw.exec("drop trigger TRG_SY_AUDIT_NO_DELETE");
    raw.exec("create trigger TRG_SY_AUDIT_NO_DELETE before delete on SY_AUDIT when 0 begin select 1; end");
  }
  EXPECT_EQ(database->upgradeDatabase(), (std::vector<std::string>{"trigger TRG_SY_AUDIT_NO_DELETE",
                                                                   "trigger TRG_SY_AUDIT_PLU_NO_DELETE"}));
  EXPECT_THROW(conn().exec("delete from SY_AUDIT where ID = 4"), SQLite::Exception);

  // A recreate keeps the trail and says so last.
  database->RecreateDatabase();
  const AuditChainState recreated = verifyAuditChain(conn());
  EXPECT_FALSE(recreated.brokenAt) << auditChainText(recreated);
  EXPECT_EQ(recreated.rows, 5);
  EXPECT_EQ(trail().back(), "database MainData.db recreate: ROWS KEPT: 4");
  EXPECT_EQ(scalar("select count(*) from SY_AUDIT_VALUES"), 1);
  EXPECT_EQ(scalar("select count(*) from XBAS_SCALE"), 0);
}

}  // namespace
}  // namespace steelyard::store
