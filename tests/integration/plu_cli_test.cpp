// PLU commands as an operator runs them.
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "cli_fixture.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

class PluCliTest : public CliTest {
 protected:
  // Two simulated scales shared by the suite; tests reach them as sims_ and through ip(i) and
  // port(i).
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.58", 1, 2)); }

  // An ASSERT inside a helper returns only from the helper, so a failed command here does not stop
  // the calling test.
  void ok(const std::vector<std::string>& args) {
    const CliRun r = run(args);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
  }
};

TEST_F(PluCliTest, AScaleWithoutAWatermarkGetsEveryPluItCarries) {
  ok({"db", "init"});
  ok({"scale", "add", "--no", "1", "--addr", ip(0) + ":" + port(0)});
  for (const char* no : {"1", "2"}) ok({"plu", "add", "--no", no, "--name", "x"});
  // The --update downloads send scale 1 PLUs 1 and 2 first, then PLU 3.
  ok({"plu", "download", "--update", "--scale", "1"});
  ok({"plu", "add", "--no", "3", "--name", "y"});
  // PLU 4 is in group 5; the test expects it on no scale.
  ok({"plu", "add", "--no", "4", "--name", "not for these scales", "--group", "5"});
  ok({"plu", "download", "--update", "--scale", "1"});

  // Scale 2 comes later: the versions scale 1 moved past say nothing about it.
  ok({"scale", "add", "--no", "2", "--addr", ip(1) + ":" + port(1)});
  ok({"plu", "download", "--update", "--scale", "2"});
  // Scale 2 must get all three earlier PLUs although scale 1 had already passed them, and PLU 4 is
  // still left out.
  EXPECT_EQ(sims_->scale(1).recordCount(link::kFilePLU), 3u);
  for (const std::uint32_t no : {1u, 2u, 3u})
    EXPECT_TRUE(sims_->scale(1).recordBody(link::kFilePLU, no)) << no;
}

TEST_F(PluCliTest, ControlCharactersOfStoredTextsAreShownEscaped) {
  ok({"db", "init"});
  {
    // Writes straight to the database so texts with control characters get in without passing the
    // CLI's own input checks.
    SQLite::Database db((home() / "DB" / "MainData.db").string(), SQLite::OPEN_READWRITE);
    // The name holds ESC, BEL and code point 155 (char() in SQLite gives a Unicode code point),
    // and the item code holds a carriage return.
    db.exec(
        "insert into XBAS_PLU_MAIN (PLUNO, ITEMCODE, PLUNAME) "
        "values (6, 'A' || char(13) || 'B', char(27) || ']0;pwned' || char(7) || '苹果' || char(155) || "
        "'2J')");
  }
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"plu", "show", "--no", "6"}, {"plu", "list"}}) {
    const CliRun r = run(args);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    // Counts every byte below 0x20 except newline, so tabs and carriage returns count too.
    const auto control = [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; };
    EXPECT_EQ(std::count_if(r.out.begin(), r.out.end(), control), 0) << args[1];
    EXPECT_NE(r.out.find("\\x1b]0;pwned\\x07苹果\\u009b2J"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("A\\rB"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace steelyard::jobs
