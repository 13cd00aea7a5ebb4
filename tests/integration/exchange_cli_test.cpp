// steelyard-cli's PLU import and export, languages and the SQL client as a
// user runs them.
#include "cli_fixture.h"
#include "core/i18n/codepage.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// The four columns PLU, name, weighed flag and price, in that order.
class ImportCliTest : public CliTest {
 protected:
  // Numbers each import column by its position in the source line, so every test reads PLU, name,
  // weighed flag and price from fields 0 to 3; a failed setting stops the test before any import
  // runs.
  void SetUp() override {
    CliTest::SetUp();
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"ImportConfig.PLU.Sequence", "0"},
                                                          {"ImportConfig.PLUNAME.Sequence", "1"},
                                                          {"ImportConfig.WGHFlag.Sequence", "2"},
                                                          {"ImportConfig.PRICE.Sequence", "3"}}) {
      ASSERT_EQ(run({"settings", "set", name, value}).exitCode, 0);
    }
  }
  // Opens in binary mode so CRLF pairs and non-UTF-8 bytes reach the file exactly as given; the
  // temporary stream is closed at the end of its statement, so the file is complete before the
  // path is returned.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(ImportCliTest, PluImportExportAndLanguageChoice) {
  // The second line's name holds a comma inside quotes and must stay one field.
  const fs::path source = write("plu.txt", "1001,Apples,0,5.5\r\n1002,\"Ham, smoked\",1,12.9\r\n");
  CliRun r = run({"plu", "import", source.string(), "--mode", "text"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "商品导入功能执行完成.\n");

  const fs::path csv = dir_ / "plu.csv";
  r = run({"plu", "export", csv.string(), "--format", "csv"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::string text = readAll(csv);
  // The leading "\r\n" makes the match start a line after an earlier one, and the quotes show the
  // comma-bearing name is written back as a single CSV field.
  EXPECT_NE(text.find("\r\n0,1002,1,,\"Ham, smoked\","), std::string::npos) << text;

  // A path that does not exist fails with exit code 1 and a message on stderr only.
  r = run({"plu", "import", (dir_ / "missing.txt").string(), "--mode", "text"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "源文件不存在。\n");

  r = run({"language", "list"});
  // The patterns are regular expressions: "[ *]" takes either marker, so both languages must be
  // listed whichever is current.
  EXPECT_EQ(unmatched(r.out, {"[ *] zh\t中文", "[ *] en\tEnglish"}), std::nullopt) << describe(r);
  r = run({"language", "set", "English"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_NE(run({"language", "list"}).out.find("* en\tEnglish"), std::string::npos);
  // After the switch the same success message comes out in English.
  r = run({"plu", "export", (dir_ / "plu.xml").string(), "--format", "xml"});
  EXPECT_EQ(r.out, "Function executed.\n") << describe(r);
}

// Each refused import here is checked against the PLU list taken after the first good import, so a
// failure must leave the stored PLUs unchanged.
TEST_F(ImportCliTest, AFolderOrUnclosedQuoteFailsAndLeavesThePlus) {
  CliRun r = run({"plu", "import", write("plu.txt", "1001,Apples,0,5.5\n").string(), "--mode", "text"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::string before = run({"plu", "list"}).out;
  ASSERT_NE(before.find("Apples"), std::string::npos) << before;

  const fs::path folder = dir_ / "exports";
  fs::create_directories(folder);
  r = run({"plu", "import", folder.string(), "--mode", "text"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.err, "源文件 \"" + folder.string() + "\" 是文件夹, 不是文件。\n");

  // The quote opened before the name never closes before the newline, and the error gives the line
  // number counted from 1.
  r = run({"plu", "import", write("quote.txt", "6002,\"12 inch pizza,1,9.90\n").string(), "--mode", "text"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.err, "第 1 行: 双引号没有闭合\n");
  EXPECT_EQ(run({"plu", "list"}).out, before);
}

TEST_F(ImportCliTest, ImportAndCsvExportFollowTheStationCodePage) {
  // The expected messages name UTF-8 as the locale's code page, so on any other locale the test
  // cannot hold and is skipped.
  if (i18n::localeCodePage() != "UTF-8") GTEST_SKIP() << "locale code page " << i18n::localeCodePage();
  const fs::path gbk = write("gbk.txt", i18n::convert("1001,苹果,0,5.5\r\n", "UTF-8", "GBK"));
  CliRun r = run({"plu", "import", gbk.string(), "--mode", "text"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.err, "第 1 行: 文本无法按代码页 UTF-8 读取 (字节位置 7).\n");
  EXPECT_EQ(run({"codepage", "show"}).out, "UTF-8 (locale)\n");

  r = run({"codepage", "set", "NO-SUCH-CODEPAGE"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "不支持的代码页: NO-SUCH-CODEPAGE\n");
  ASSERT_EQ(run({"codepage", "set", "GBK"}).exitCode, 0);
  EXPECT_EQ(run({"codepage", "show"}).out, "GBK\n");
  r = run({"plu", "import", gbk.string(), "--mode", "text"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_NE(run({"plu", "show", "--no", "1001"}).out.find("苹果"), std::string::npos);

  const fs::path csv = dir_ / "plu.csv";
  ASSERT_EQ(run({"plu", "export", csv.string(), "--format", "csv"}).exitCode, 0);
  EXPECT_NE(readAll(csv).find(i18n::convert(",苹果,", "UTF-8", "GBK")), std::string::npos);

  // Byte 0x81 sits at offset 7 counted from 0 ("1002," takes 0 to 4, "ab" 5 and 6); the byte after
  // it, a space, cannot complete a GBK pair, so decoding fails there.
  r = run({"plu", "import", write("bad.txt", "1002,ab\x81\x20,0,1\r\n").string(), "--mode", "text"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.err, "第 1 行: 文本无法按代码页 GBK 读取 (字节位置 7).\n");

  // Unsetting falls back to the locale's code page.
  ASSERT_EQ(run({"codepage", "unset"}).exitCode, 0);
  EXPECT_EQ(run({"codepage", "show"}).out, "UTF-8 (locale)\n");
}

TEST_F(ImportCliTest, MillionsOfBlankLinesNeedNoMemoryPerLine) {
#if defined(__SANITIZE_ADDRESS__)
  // GCC defines this macro under the address sanitizer.
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a data limit";
#endif
  // 3 million blank lines: a list of them alone would take 48 MB and more.
  {
    // The inner scope closes the stream, so all 3,000,000 newline bytes are flushed before the
    // import opens the file.
    std::ofstream out(dir_ / "blank.txt", std::ios::binary);
    const std::string block(1000000, '\n');
    for (int i = 0; i < 3; ++i) out << block;
  }
  // The data limit is 40 << 20 bytes (40 MiB), below the 48 MB that a per-line list would need, so
  // the import exits 0 only if it does not hold every line at once.
  runAs_ = {"/usr/bin/prlimit", "--data=" + std::to_string(40 << 20)};
  const CliRun r = run({"plu", "import", (dir_ / "blank.txt").string(), "--mode", "text"});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
}

TEST_F(CliTest, SqlStatementPrintsTheRowsAsATable) {
  // Only rows with PLUNO from 4001 up are asked for; the patterns then need the header line and
  // the 4001 row with columns separated by whitespace.
  CliRun r = run({"sql", ip(3), "SELECT PLUNO, NAME, PRICE FROM PLU WHERE PLUNO >= 4001", "--port", port(3)});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(unmatched(r.out, {"PLUNO\\s+NAME\\s+PRICE", "4001\\s+茶叶蛋\\s+1\\.5"}), std::nullopt)
      << describe(r);
  // A query on an unknown table must fail with exit 1 and name the table on stderr.
  r = run({"sql", ip(3), "SELECT * FROM NOTHING", "--port", port(3)});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("NOTHING"), std::string::npos) << describe(r);
}

}  // namespace
}  // namespace steelyard::jobs
