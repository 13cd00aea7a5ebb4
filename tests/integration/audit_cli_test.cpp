// The audit trail through steelyard-cli: PLU changes and the downloads that
// sent them to a simulated scale, listed by filter and exported as CSV.
#include "cli_fixture.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// The simulated scales are created once and shared by every test in this suite.
class AuditCliTest : public CliTest {
 protected:
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.59", 1, 1)); }

  // The KIND SUBJECT ACTION columns of `audit list ARGS`, one line per row.
  std::vector<std::string> listed(std::vector<std::string> args) {
    // The argument list is passed by value, so prepending the subcommand leaves the caller's list
    // unchanged.
    args.insert(args.begin(), {"audit", "list"});
    const CliRun r = ok(args);
    std::vector<std::string> rows;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string id, date, time, user, program, kind, subject, action;
      // The date and the time are two words, so KIND is the sixth word.
      words >> id >> date >> time >> user >> program >> kind;
      // A job caption has no blanks in this catalog; the action follows it.
      words >> subject >> action;
      // For example "plu 1 add", or "transfer <caption> done" for a download.
      rows.push_back(kind + " " + subject + " " + action);
    }
    return rows;
  }
};

TEST_F(AuditCliTest, ListsAPlusChangesWithTheDownloadsThatSentThem) {
  addScale(0);
  ok({"plu", "add", "--no", "1", "--name", "apple", "--price", "1.5"});
  ok({"plu", "add", "--no", "2", "--name", "pear"});
  // This first update sends both PLUs, and the next one sends only the edited PLU 1.
  ok({"plu", "download", "--update", "--scale", "1"});  // both PLUs
  ok({"plu", "edit", "--no", "1", "--price", "9.99"});
  ok({"plu", "download", "--update", "--scale", "1"});  // PLU 1 only
  ok({"plu", "edit", "--no", "2", "--name", "pear2"});  // not sent yet

  const std::string download = ok({"audit", "list", "--kind", "transfer"}).out;
  // A heading plus the two download rows gives three newlines.
  ASSERT_EQ(std::count(download.begin(), download.end(), '\n'), 3) << download;
  // Dropping the first 9 characters, "transfer ", leaves the caption and the action, which both
  // download rows share.
  const std::string caption = listed({"--kind", "transfer"}).front().substr(9);
  using V = std::vector<std::string>;
  EXPECT_EQ(listed({"--plu", "1"}),
            (V{"plu 1 add", "transfer " + caption, "plu 1 edit", "transfer " + caption}));
  // PLU 2's rename came after the last download, so only the first download lists it.
  EXPECT_EQ(listed({"--plu", "2"}), (V{"plu 2 add", "transfer " + caption, "plu 2 edit"}));
  EXPECT_EQ(listed({"--scale", "1", "--kind", "scale"}), (V{"scale 1 add"}));
  EXPECT_EQ(listed({"--from", "2000-01-01", "--to", "2000-12-31"}), V{});
  // The first download wrote 2 records to file 37 and the second wrote 1.
  EXPECT_NE(download.find("FILE: 37; RECORDS: 2"), std::string::npos) << download;
  EXPECT_NE(download.find("FILE: 37; RECORDS: 1"), std::string::npos) << download;

  const fs::path file = dir_ / "trail.csv";
  // The export is filtered to PLU 1, with CRLF line ends and a 64-digit hex HASH per row.
  ok({"audit", "export", file.string(), "--format", "csv", "--plu", "1"});
  const std::string csv = readAll(file);
  EXPECT_FALSE(unmatched(
      csv,
      {"ID,AT,USERNAME,PROGRAM,KIND,SUBJECT,ACTION,DETAIL,PLUNO,SCALENO,HASH\r",
       R"(\d+,"[0-9-]+ [0-9:]+",\S+,cli,plu,1,add,.*,1,,[0-9a-f]{64}\r)",
       R"(\d+,"[0-9-]+ [0-9:]+",\S+,cli,plu,1,edit,"SLPRC: 1\.5000 -> 9\.9900",1,,[0-9a-f]{64}\r)",
       R"(\d+,"[0-9-]+ [0-9:]+",\S+,cli,transfer,.*,done,"ADDR: .*; FILE: 37; RECORDS: 1;.*",,1,[0-9a-f]{64}\r)"}))
      << csv;
  // A heading plus four rows (add, transfer, edit, transfer) gives five newlines.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5) << csv;

  // Bad input is refused in the station's words, nothing written.
  const CliRun bad = run({"audit", "list", "--from", "yesterday"});
  EXPECT_EQ(bad.exitCode, 1) << describe(bad);
  EXPECT_NE(bad.err.find("yesterday"), std::string::npos) << describe(bad);
}

TEST_F(AuditCliTest, AnImportAndADownloadOfChosenPlusAreOneRowEachFoundUnderEveryPluTheyTouched) {
  addScale(0);
  // In the import file, column 0 is the PLU number and column 1 is its name.
  ok({"settings", "set", "ImportConfig.PLU.Sequence", "0"});
  ok({"settings", "set", "ImportConfig.PLUNAME.Sequence", "1"});
  ok({"plu", "add", "--no", "2", "--name", "pear"});
  const fs::path file = dir_ / "plu.txt";
  // PLUs 1 and 3 are new and PLU 2 is renamed, which the import row reports as ADDED 2, CHANGED 1.
  std::ofstream(file, std::ios::binary) << "1,apple\r\n2,pear2\r\n3,lime\r\n";
  ok({"plu", "import", file.string(), "--mode", "text"});
  ok({"plu", "download", "--update", "--scale", "1"});
  // This second download sends only the selected PLU 3.
  ok({"plu", "download", "--scale", "1", "--selected", "3"});

  using V = std::vector<std::string>;
  // The whole import is one row whose subject is the file name, not one row per PLU.
  EXPECT_EQ(listed({"--kind", "plu"}), (V{"plu 2 add", "plu plu.txt import"}));
  const std::string import = ok({"audit", "list", "--kind", "plu"}).out;
  EXPECT_NE(import.find("LINES: 3; ADDED: 2; CHANGED: 1"), std::string::npos) << import;
  const V transfers = listed({"--kind", "transfer"});  // the update, then the chosen PLU
  ASSERT_EQ(transfers.size(), 2u);
  // PLU 1 was not selected, so only the update's transfer lists it.
  EXPECT_EQ(listed({"--plu", "1"}), (V{"plu plu.txt import", transfers[0]}));
  EXPECT_EQ(listed({"--plu", "2"}), (V{"plu 2 add", "plu plu.txt import", transfers[0]}));
  EXPECT_EQ(listed({"--plu", "3"}), (V{"plu plu.txt import", transfers[0], transfers[1]}));
  EXPECT_EQ(listed({"--plu", "4"}), V{});

  // Scales a range adds leave their rows as the scale table's do.
  ok({"scale", "add-range", "127.0.0.250-251"});
  // The range adds two scales, 2 and 3, and each gets its own row, like the one addScale made.
  EXPECT_EQ(listed({"--kind", "scale"}), (V{"scale 1 add", "scale 2 add", "scale 3 add"}));
}

TEST_F(AuditCliTest, SettingsAreRecordedAndPruneKeepsEverythingUntilARetentionIsSet) {
  addScale(0);
  const CliRun forever = ok({"audit", "prune"});
  // With no retention set, prune deletes nothing, so the count it prints is 0.
  EXPECT_NE(forever.out.find("0"), std::string::npos) << describe(forever);
  ok({"settings", "set", "Audit.RetentionDays", "30"});
  const CliRun pruned = ok({"audit", "prune"});
  // rfind with position 0 checks a prefix: the output must begin with the count of deleted rows,
  // here 0.
  EXPECT_EQ(pruned.out.rfind("已删除 0 条", 0), 0u) << describe(pruned);
  EXPECT_EQ(listed({"--kind", "scale"}), (std::vector<std::string>{"scale 1 add"}));
  ok({"settings", "set", "Qty", "3"});
  const std::string settings = ok({"audit", "list", "--kind", "settings"}).out;
  EXPECT_FALSE(
      unmatched(settings, {R"(\d+ +[0-9-]+ [0-9:]+ +\S+ +cli +settings +Audit.RetentionDays +set +0 -> 30 *)",
                           R"(\d+ +[0-9-]+ [0-9:]+ +\S+ +cli +settings +Qty +set +0 -> 3 *)"}))
      << settings;
}

TEST_F(AuditCliTest, EveryCommandThatChangesStoredDataLeavesExactlyItsRow) {
  ok({"plu", "add", "--no", "5", "--name", "apple", "--price", "2"});
  const fs::path picture = dir_ / "5.png";
  // A fake picture of 100 bytes: the 8-byte PNG signature followed by 92 bytes of 7.
  std::vector<std::uint8_t> png(100, 7);
  std::copy_n("\x89PNG\r\n\x1A\n", 8, png.begin());
  writeBytes(picture, png);
  struct Case {
    std::vector<std::string> command;
    std::string row;  // KIND +SUBJECT +ACTION, a pattern
  };
  // The order matters: the schedule cancel and the promo delete act on the schedule and promotion
  // added just before them, both numbered 1.
  const Case cases[] = {
      {{"plu", "schedule", "add", "--no", "5", "--at", "2030-01-01 06:00", "--price", "3"},
       "plu +5 +schedule"},
      {{"plu", "schedule", "cancel", "1"}, "plu +5 +cancel"},
      {{"promo", "add", "--plu", "5", "--discount", "15", "--from", "2026-12-01", "--to", "2026-12-31"},
       "promotion +1 +add"},
      {{"promo", "delete", "--row", "1"}, "promotion +1 +delete"},
      {{"tax", "add", "--no", "1", "--taxrate", "17", "--taxtype", "0"}, "table +XBAS_TAX 1 +add"},
      {{"tax", "delete", "--no", "1"}, "table +XBAS_TAX 1 +delete"},
      {{"origin", "add", "--no", "2", "--code", "002", "--addr", "hebei"}, "table +XBAS_ADDR 2 +add"},
      {{"brand", "add", "--no", "3", "--code", "003", "--name", "acme"}, "table +XBAS_BAND 3 +add"},
      {{"clerk", "add", "--id", "7", "--name", "ann", "--password", "1234"}, "clerk +7 +set"},
      {{"clerk", "delete", "--id", "7"}, "clerk +7 +delete"},
      {{"text", "set", "1", "fresh"}, "settings +text 1 +set"},
      {{"shopname", "set", "2", "corner"}, "settings +shopname 2 +set"},
      {{"scrollmsg", "set", "3", "welcome"}, "settings +scrollmsg 3 +set"},
      {{"image", "put", "5", picture.string()}, "image +5 +put"},
      {{"sales", "delete", "--from", "2020-01-01", "--to", "2020-12-31"}, "sales +POS_HEAD +delete"},
      {{"audit", "prune"}, "audit +SY_AUDIT +prune"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command[0] + " " + k.command[1]);
    const std::string before = ok({"audit", "list"}).out;
    ok(k.command);
    const std::string after = ok({"audit", "list"}).out;
    ASSERT_EQ(std::count(after.begin(), after.end(), '\n'),
              std::count(before.begin(), before.end(), '\n') + 1);
    // The list ends with a newline, so searching back from the second-to-last character finds the
    // newline before the final row.
    const std::string last = after.substr(after.rfind('\n', after.size() - 2) + 1);
    // Each row is ID, date and time, user, program cli, then the case's kind, subject and action,
    // with an optional detail after them.
    EXPECT_FALSE(unmatched(last, {R"(\d+ +[0-9-]+ [0-9:]+ +\S+ +cli +)" + k.row + "( .*)?"})) << last;
  }
  // The clerk's password is in no row.
  EXPECT_EQ(ok({"audit", "list", "--kind", "clerk"}).out.find("1234"), std::string::npos);
  const CliRun verified = ok({"audit", "verify"});
  EXPECT_FALSE(unmatched(verified.out, {".* [0-9a-f]{64}"})) << describe(verified);
}

TEST_F(AuditCliTest, APlusPriceHistoryGoesThroughEveryImport) {
  ok({"settings", "set", "ImportConfig.PLU.Sequence", "0"});
  ok({"settings", "set", "ImportConfig.PRICE.Sequence", "1"});
  const fs::path file = dir_ / "prices.txt";
  // PLU 1 goes from 1.50 to 1.75, PLU 2 stays at 3.00, and PLU 3 first appears in the second
  // import.
  for (const char* prices : {"1,1.50\r\n2,3.00\r\n", "1,1.75\r\n2,3.00\r\n3,9.00\r\n"}) {
    std::ofstream(file, std::ios::binary) << prices;
    ok({"plu", "import", file.string(), "--mode", "text"});
  }
  const std::string one = ok({"audit", "list", "--plu", "1"}).out;
  EXPECT_FALSE(
      unmatched(one, {R"(ID +AT .*)", R"(.* plu +prices\.txt +import +LINES: 2; .*; SLPRC: 1\.5000(;.*)? *)",
                      R"(.* plu +prices\.txt +import +LINES: 3; .*; SLPRC: 1\.5000 -> 1\.7500 *)"}))
      << one;
  // PLU 2's price did not change the second time: only the first import names it.
  const std::string two = ok({"audit", "list", "--plu", "2"}).out;
  // The first import gives PLU 2's price as a plain value; a second, unchanged price would add no
  // "-> 3.0000".
  EXPECT_NE(two.find("SLPRC: 3.0000"), std::string::npos) << two;
  EXPECT_EQ(two.find("-> 3.0000"), std::string::npos) << two;
  // Unfiltered, the import rows carry no PLU's values.
  EXPECT_EQ(ok({"audit", "list", "--kind", "plu"}).out.find("SLPRC"), std::string::npos);
}

TEST_F(AuditCliTest, VerifyFailsOnARowInsertedChangedOrRemovedWithSqlite3) {
  addScale(0);
  ok({"plu", "add", "--no", "1", "--price", "2"});
  ok({"plu", "edit", "--no", "1", "--price", "3"});
  // A scale add, a PLU add and a PLU edit make three rows, and verify reports that count.
  EXPECT_NE(ok({"audit", "verify"}).out.find("3 "), std::string::npos);
  const fs::path db = home() / "DB" / "MainData.db";
  const fs::path pristine = dir_ / "pristine.db";
  fs::copy_file(db, pristine);
  // The guard triggers block updates and deletes on SY_AUDIT, so they are dropped before each
  // tampering statement.
  const std::string dropGuards = "drop trigger TRG_SY_AUDIT_NO_UPDATE; drop trigger TRG_SY_AUDIT_NO_DELETE; ";
  // Each statement comes with the row that verify must name: the inserted row becomes 4, the
  // changed row is 3, and removing row 2 is reported at row 3, the row after the gap.
  for (const auto& [sql, row] : std::vector<std::pair<std::string, std::string>>{
           {"insert into SY_AUDIT(AT, KIND, SUBJECT, ACTION) values ('2026-01-01 08:00:00', 'plu', '1', "
            "'add');",
            "4"},
           {"update SY_AUDIT set DETAIL = 'SLPRC: 2.0000 -> 2.5000' where ID = 3;", "3"},
           {"delete from SY_AUDIT where ID = 2;", "3"}}) {
    SCOPED_TRACE(sql);
    // The copy is restored before each case, so the tamperings do not stack.
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    const int status = std::system(("sqlite3 '" + db.string() + "' \"" + dropGuards + sql + "\"").c_str());
    ASSERT_EQ(status, 0);
    const CliRun broken = run({"audit", "verify"});
    EXPECT_EQ(broken.exitCode, 1) << describe(broken);
    EXPECT_NE(broken.err.find("审计记录 " + row + " "), std::string::npos) << describe(broken);
  }
  // The next upgrade puts the guards back.
  ok({"db", "upgrade"});
  // Once the upgrade has restored the guards, sqlite3 can no longer delete a row, so its status is
  // nonzero.
  EXPECT_NE(std::system(
                ("sqlite3 '" + db.string() + "' \"delete from SY_AUDIT where ID = 1\" 2>/dev/null").c_str()),
            0);
}

}  // namespace
}  // namespace steelyard::jobs
