// steelyard-cli's PLU import and export, languages and the SQL client as a
// user runs them.
#include "cli_fixture.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

TEST_F(CliTest, PluImportExportAndLanguageChoice) {
  const fs::path source = dir_ / "plu.txt";
  std::ofstream(source, std::ios::binary) << "1001,Apples,0,5.5\r\n1002,\"Ham, smoked\",1,12.9\r\n";
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"ImportConfig.PLU.Sequence", "0"},
           {"ImportConfig.PLUNAME.Sequence", "1"},
           {"ImportConfig.WGHFlag.Sequence", "2"},
           {"ImportConfig.PRICE.Sequence", "3"}}) {
    ASSERT_EQ(run({"settings", "set", name, value}).exitCode, 0);
  }
  CliRun r = run({"plu", "import", source.string(), "--mode", "text"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "商品导入功能执行完成.\n");

  const fs::path csv = dir_ / "plu.csv";
  r = run({"plu", "export", csv.string(), "--format", "csv"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::string text = readAll(csv);
  EXPECT_NE(text.find("\r\n0,1002,1,,\"Ham, smoked\","), std::string::npos) << text;

  r = run({"plu", "import", (dir_ / "missing.txt").string(), "--mode", "text"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "源文件不存在。\n");

  r = run({"language", "list"});
  EXPECT_EQ(unmatched(r.out, {"[ *] zh\t中文", "[ *] en\tEnglish"}), std::nullopt) << describe(r);
  r = run({"language", "set", "English"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_NE(run({"language", "list"}).out.find("* en\tEnglish"), std::string::npos);
  r = run({"plu", "export", (dir_ / "plu.xml").string(), "--format", "xml"});
  EXPECT_EQ(r.out, "Function executed.\n") << describe(r);
}

TEST_F(CliTest, SqlStatementPrintsTheRowsAsATable) {
  CliRun r = run({"sql", ip(3), "SELECT PLUNO, NAME, PRICE FROM PLU WHERE PLUNO >= 4001", "--port", port(3)});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(unmatched(r.out, {"PLUNO\\s+NAME\\s+PRICE", "4001\\s+茶叶蛋\\s+1\\.5"}), std::nullopt) << describe(r);
  r = run({"sql", ip(3), "SELECT * FROM NOTHING", "--port", port(3)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("NOTHING"), std::string::npos) << describe(r);
}

}  // namespace
}  // namespace steelyard::jobs
