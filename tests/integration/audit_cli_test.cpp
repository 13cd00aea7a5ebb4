// The audit trail through steelyard-cli: PLU changes and the downloads that
// sent them to a simulated scale, listed by filter and exported as CSV.
#include "cli_fixture.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

class AuditCliTest : public CliTest {
 protected:
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.59", 1, 1)); }

  // The KIND SUBJECT ACTION columns of `audit list ARGS`, one line per row.
  std::vector<std::string> listed(std::vector<std::string> args) {
    args.insert(args.begin(), {"audit", "list"});
    const CliRun r = ok(args);
    std::vector<std::string> rows;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string id, date, time, user, program, kind, subject, action;
      words >> id >> date >> time >> user >> program >> kind;
      // A job caption has no blanks in this catalog; the action follows it.
      words >> subject >> action;
      rows.push_back(kind + " " + subject + " " + action);
    }
    return rows;
  }
};

TEST_F(AuditCliTest, ListsAPlusChangesWithTheDownloadsThatSentThem) {
  addScale(0);
  ok({"plu", "add", "--no", "1", "--name", "apple", "--price", "1.5"});
  ok({"plu", "add", "--no", "2", "--name", "pear"});
  ok({"plu", "download", "--update", "--scale", "1"});  // both PLUs
  ok({"plu", "edit", "--no", "1", "--price", "9.99"});
  ok({"plu", "download", "--update", "--scale", "1"});  // PLU 1 only
  ok({"plu", "edit", "--no", "2", "--name", "pear2"});  // not sent yet

  const std::string download = ok({"audit", "list", "--kind", "transfer"}).out;
  ASSERT_EQ(std::count(download.begin(), download.end(), '\n'), 3) << download;
  const std::string caption = listed({"--kind", "transfer"}).front().substr(9);
  using V = std::vector<std::string>;
  EXPECT_EQ(listed({"--plu", "1"}),
            (V{"plu 1 add", "transfer " + caption, "plu 1 edit", "transfer " + caption}));
  EXPECT_EQ(listed({"--plu", "2"}), (V{"plu 2 add", "transfer " + caption, "plu 2 edit"}));
  EXPECT_EQ(listed({"--scale", "1", "--kind", "scale"}), (V{"scale 1 add"}));
  EXPECT_EQ(listed({"--from", "2000-01-01", "--to", "2000-12-31"}), V{});
  EXPECT_NE(download.find("FILE: 37; RECORDS: 2"), std::string::npos) << download;
  EXPECT_NE(download.find("FILE: 37; RECORDS: 1"), std::string::npos) << download;

  const fs::path file = dir_ / "trail.csv";
  ok({"audit", "export", file.string(), "--format", "csv", "--plu", "1"});
  const std::string csv = readAll(file);
  EXPECT_FALSE(unmatched(
      csv, {"ID,AT,USERNAME,PROGRAM,KIND,SUBJECT,ACTION,DETAIL,PLUNO,SCALENO\r",
            R"(\d+,"[0-9-]+ [0-9:]+",\S+,cli,plu,1,add,.*,1,\r)",
            R"(\d+,"[0-9-]+ [0-9:]+",\S+,cli,plu,1,edit,"SLPRC: 1\.5000 -> 9\.9900",1,\r)",
            R"(\d+,"[0-9-]+ [0-9:]+",\S+,cli,transfer,.*,done,"ADDR: .*; FILE: 37; RECORDS: 1;.*",,1\r)"}))
      << csv;
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5) << csv;

  // Bad input is refused in the station's words, nothing written.
  const CliRun bad = run({"audit", "list", "--from", "yesterday"});
  EXPECT_EQ(bad.exitCode, 1) << describe(bad);
  EXPECT_NE(bad.err.find("yesterday"), std::string::npos) << describe(bad);
}

TEST_F(AuditCliTest, AnImportAndADownloadOfChosenPlusAreOneRowEachFoundUnderEveryPluTheyTouched) {
  addScale(0);
  ok({"settings", "set", "ImportConfig.PLU.Sequence", "0"});
  ok({"settings", "set", "ImportConfig.PLUNAME.Sequence", "1"});
  ok({"plu", "add", "--no", "2", "--name", "pear"});
  const fs::path file = dir_ / "plu.txt";
  std::ofstream(file, std::ios::binary) << "1,apple\r\n2,pear2\r\n3,lime\r\n";
  ok({"plu", "import", file.string(), "--mode", "text"});
  ok({"plu", "download", "--update", "--scale", "1"});
  ok({"plu", "download", "--scale", "1", "--selected", "3"});

  using V = std::vector<std::string>;
  EXPECT_EQ(listed({"--kind", "plu"}), (V{"plu 2 add", "plu plu.txt import"}));
  const std::string import = ok({"audit", "list", "--kind", "plu"}).out;
  EXPECT_NE(import.find("LINES: 3; ADDED: 2; CHANGED: 1"), std::string::npos) << import;
  const V transfers = listed({"--kind", "transfer"});  // the update, then the chosen PLU
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(listed({"--plu", "1"}), (V{"plu plu.txt import", transfers[0]}));
  EXPECT_EQ(listed({"--plu", "2"}), (V{"plu 2 add", "plu plu.txt import", transfers[0]}));
  EXPECT_EQ(listed({"--plu", "3"}), (V{"plu plu.txt import", transfers[0], transfers[1]}));
  EXPECT_EQ(listed({"--plu", "4"}), V{});

  // Scales a range adds leave their rows as the scale table's do.
  ok({"scale", "add-range", "127.0.0.250-251"});
  EXPECT_EQ(listed({"--kind", "scale"}), (V{"scale 1 add", "scale 2 add", "scale 3 add"}));
}

TEST_F(AuditCliTest, SettingsAreRecordedAndPruneKeepsEverythingUntilARetentionIsSet) {
  addScale(0);
  const CliRun forever = ok({"audit", "prune"});
  EXPECT_NE(forever.out.find("0"), std::string::npos) << describe(forever);
  ok({"settings", "set", "Audit.RetentionDays", "30"});
  const CliRun pruned = ok({"audit", "prune"});
  EXPECT_EQ(pruned.out.rfind("已删除 0 条", 0), 0u) << describe(pruned);
  EXPECT_EQ(listed({"--kind", "scale"}), (std::vector<std::string>{"scale 1 add"}));
  ok({"settings", "set", "Qty", "3"});
  const std::string settings = ok({"audit", "list", "--kind", "settings"}).out;
  EXPECT_FALSE(
      unmatched(settings, {R"(\d+ +[0-9-]+ [0-9:]+ +\S+ +cli +settings +Audit.RetentionDays +set +0 -> 30 *)",
                           R"(\d+ +[0-9-]+ [0-9:]+ +\S+ +cli +settings +Qty +set +0 -> 3 *)"}))
      << settings;
}

}  // namespace
}  // namespace steelyard::jobs
