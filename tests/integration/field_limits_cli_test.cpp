// Values no scale record can carry, typed on the command line: refused with
// the field's caption and range, and nothing stored.
#include "cli_fixture.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

class FieldLimitsCliTest : public CliTest {
 protected:
  // Every test starts with an initialised database, PLU 5, department 1 and scale 1, so the edit
  // and copy commands below find real targets and fail only on their values.
  void SetUp() override {
    CliTest::SetUp();
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"db", "init"},
                                               {"plu", "add", "--no", "5", "--name", "p", "--price", "2"},
                                               {"dept", "add", "--no", "1", "--name", "d"},
                                               {"scale", "add", "--no", "1", "--addr", "127.0.0.1"}}) {
      const CliRun r = run(args);
      ASSERT_EQ(r.exitCode, 0) << describe(r);
    }
  }
  // What the commands list, to compare before and after a refusal.
  std::string state() {
    std::string all;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"plu", "list"},
                                               {"plu", "show", "--no", "5"},
                                               {"dept", "list"},
                                               {"tax", "list"},
                                               {"promo", "list"},
                                               {"settings", "show"}}) {
      all += run(args).out;
    }
    return all;
  }
};

TEST_F(FieldLimitsCliTest, AValueTheRecordCannotCarryIsRefusedNamingTheFieldAndNothingIsStored) {
  const std::vector<std::string> promo = {"promo",  "add",        "--plu", "5",
                                          "--from", "2026-12-01", "--to",  "2026-12-31"};
  // Takes the argument list by value, so each call appends to its own copy and the shared promo
  // base stays unchanged.
  const auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  // Each message is a regular expression fragment with its dots and parentheses escaped; it must
  // match inside one line of stderr.
  const struct {
    std::vector<std::string> args;
    std::string message;  // a line of stderr
  } cases[] = {
      {{"plu", "add", "--no", "9", "--name", "x", "--price", "1", "--tare", "70000"},
       "皮重: 70000 超出 0\\.\\.65535"},
      {{"plu", "edit", "--no", "5", "--label-format", "300"}, "标签格式: 300 超出 0\\.\\.255"},
      {{"plu", "edit", "--no", "5", "--tag", "-5"}, "特征码: -5 超出 0\\.\\.99999999"},
      {{"plu", "edit", "--no", "5", "--price", "100000000"},
       "零售单价: 100000000\\.00 超出 -999999\\.99\\.\\.999999\\.99"},
      {{"plu", "edit", "--no", "5", "--unit", "9"}, "计价单位: 9 超出 0\\.\\.6"},
      {{"plu", "edit", "--no", "5", "--status", "-1"}, "状态: -1 超出 0\\.\\.4294967295"},
      {{"plu", "edit", "--no", "5", "--group", "9223372036854775808"},
       "主组号: 9223372036854775808 超出 0\\.\\.99999999"},
      {{"dept", "add", "--no", "100000000", "--name", "x"}, "部门编号: 100000000 超出 1\\.\\.99999999"},
      {{"tax", "add", "--no", "1", "--taxrate", "100", "--taxtype", "0"},
       "税率: 100\\.00 超出 -99\\.99\\.\\.99\\.99"},
      {{"tax", "add", "--no", "1", "--taxrate", "17", "--taxtype", "2"}, "税种类: 2 超出 0\\.\\.1"},
      {with(promo, {"--price", "99999999"}), "促销单价: 99999999\\.00 超出 -999999\\.99\\.\\.999999\\.99"},
      {{"settings", "set", "MarketInfo.POSNO", "-5"}, "MarketInfo\\.POSNO: -5 is outside 0\\.\\.99999999"},
      {{"settings", "set", "MediaMode", "3"}, "MediaMode: 3 is outside 0\\.\\.2"},
      {{"text", "set", "5", std::string(256, 'x')}, "文本长度 256 字节超出字段 文本05 的上限 \\(255 字节\\)"},
      {{"keys", "copy", "--scale", "1", "--to", "1,99"}, "电子秤 99 不存在"},
  };
  // Taken once after SetUp, so every case is compared against the same starting state.
  const std::string before = state();
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_NE(r.exitCode, 0) << describe(r);
    // Wraps the fragment in ".*" so it can sit anywhere in its line.
    EXPECT_EQ(unmatched(r.err, {".*" + c.message + ".*"}), std::nullopt) << describe(r);
  }
  EXPECT_EQ(state(), before);
}

// Each value is the upper end of a range that the refusal test prints, so the bounds are
// inclusive.
TEST_F(FieldLimitsCliTest, TheLimitsThemselvesAreTaken) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"plu", "edit", "--no", "5", "--tare", "65535", "--status", "4294967295", "--unit", "6", "--price",
            "999999.99", "--group", "99999999"},
           {"dept", "add", "--no", "99999999", "--name", "x"},
           {"tax", "add", "--no", "1", "--taxrate", "99.99", "--taxtype", "1"},
           {"settings", "set", "MediaMode", "2"}}) {
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
  }
  // Reads back through the show command to prove the limits were stored as given.
  EXPECT_EQ(
      unmatched(run({"plu", "show", "--no", "5"}).out, {"TARE=65535", "STATUS=4294967295", "GRPNO=99999999"}),
      std::nullopt);
}

}  // namespace
}  // namespace steelyard::jobs
