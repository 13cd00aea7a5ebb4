// Texts, formats, references and secrets as an operator types them: what a
// scale cannot carry is refused where it is typed, in the station's words,
// and nothing is stored; what fits goes out whole.
#include <SQLiteCpp/SQLiteCpp.h>

#include "cli_fixture.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

class ValuesCliTest : public CliTest {
 protected:
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.27", 1, 1)); }

  // Scale 1 is the simulated scale, scale 2 a second one of the station;
  // PLU 5, department 1.
  void SetUp() override {
    CliTest::SetUp();
    addScale(0);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"scale", "add", "--no", "2", "--addr", "127.0.0.2"},
                                               {"plu", "add", "--no", "5", "--name", "p", "--price", "2"},
                                               {"dept", "add", "--no", "1", "--name", "d"}})
      ok(args);
  }

  // What the commands list, to compare before and after a refusal.
  std::string state() {
    std::string all;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"plu", "show", "--no", "5"},
                                               {"plu", "schedule", "list"},
                                               {"dept", "list"},
                                               {"group", "list"},
                                               {"tax", "list"},
                                               {"origin", "list"},
                                               {"brand", "list"},
                                               {"promo", "list"},
                                               {"clerk", "list"},
                                               {"settings", "show"}})
      all += run(args).out;
    return all;
  }

  void refusedAndNothingStored(const std::vector<std::string>& args, const std::string& message) {
    const std::string before = state();
    const CliRun r = run(args);
    EXPECT_NE(r.exitCode, 0) << describe(r);
    EXPECT_EQ(unmatched(r.err, {".*" + message + ".*"}), std::nullopt) << describe(r);
    EXPECT_EQ(state(), before) << args.front() << ' ' << args.at(1);
  }

  std::string folderBytesBut(const std::string& skipped) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(home()))
      if (entry.is_regular_file() && entry.path().filename() != skipped) all += readAll(entry.path());
    return all;
  }
};

// The text in the place of "T".
std::vector<std::string> withText(std::vector<std::string> args, const std::string& text) {
  for (std::string& a : args)
    if (a == "T") a = text;
  return args;
}

TEST_F(ValuesCliTest, ATextBeyondItsRecordIsRefusedWithItsCaptionAndOneThatFitsIsSentWhole) {
  const struct {
    std::vector<std::string> args;  // "T": the text
    std::string caption;
  } cases[] = {
      {{"dept", "add", "--no", "6", "--name", "T"}, "部门名称"},
      {{"dept", "edit", "--no", "1", "--name", "T"}, "部门名称"},
      {{"group", "add", "--no", "3", "--name", "T"}, "主组名称"},
      {{"origin", "add", "--no", "1", "--code", "T", "--addr", "a"}, "产地编码"},
      {{"origin", "add", "--no", "2", "--code", "c", "--addr", "T"}, "产地名称"},
      {{"brand", "add", "--no", "1", "--code", "T", "--name", "b"}, "品牌编码"},
      {{"brand", "add", "--no", "2", "--code", "c", "--name", "T"}, "品牌名称"},
      {{"clerk", "add", "--id", "7", "--name", "T"}, "姓名"},
      {{"clerk", "add", "--id", "8", "--jobno", "T"}, "工号"},
      {{"scrollmsg", "set", "3", "T"}, "滚动消息03"},
      {{"shopname", "set", "2", "T"}, "店名02"},
      {{"settings", "set", "ShopNameConfig.ShopName04.Context", "T"}, "店名04"},
      {{"settings", "set", "MarketInfo.MarketName", "T"}, "市场名称"},
      {{"plu", "edit", "--no", "5", "--name", "T"}, "品名"},
      {{"plu", "schedule", "add", "--no", "5", "--at", "2099-01-01 08:00", "--name", "T"}, "品名"},
  };
  const std::string fits(255, 'x');
  for (const auto& c : cases) {
    refusedAndNothingStored(withText(c.args, fits + "y"),
                            "文本长度 256 字节超出字段 " + c.caption + " 的上限 \\(255 字节\\)");
    ok(withText(c.args, fits));
  }
  refusedAndNothingStored({"plu", "edit", "--no", "5", "--f1f2", "ABC"},
                          "文本长度 3 字节超出字段 F1F2 的上限 \\(2 字节\\)");

  // 255 bytes go out whole: the department's record, and the PLU as the
  // scale gives it back.
  ok({"dept", "download", "--scale", "1"});
  std::vector<std::uint8_t> record{0xFF};
  record.insert(record.end(), fits.begin(), fits.end());
  EXPECT_EQ(sims_->scale(0).recordBody(link::kFileDepartment, 6), record);
  ok({"plu", "download", "--scale", "1"});
  ok({"plu", "edit", "--no", "5", "--name", "short"});
  ok({"plu", "receive", "--scale", "1"});
  EXPECT_EQ(unmatched(ok({"plu", "show", "--no", "5"}).out, {"PLUNAME=" + fits}), std::nullopt);
}

TEST_F(ValuesCliTest, FormatsReferencesAndNumbersAreCheckedWhereTypedInTheStationsWords) {
  const fs::path empty = dir_ / "empty.txt";
  writeBytes(empty, bytesOf("  \nno comma\n"));
  const fs::path notAPicture = dir_ / "5.png";
  writeBytes(notAPicture, bytesOf("no picture at all"));
  std::vector<std::string> udf = {"udf", "set", "1"};
  for (int i = 0; i < 256; ++i) udf.insert(udf.end(), {"--block", "edsWeight:5"});
  const std::vector<std::string> promo = {"promo", "add",    "--plu",      "777",  "--discount",
                                          "10",    "--from", "2026-12-01", "--to", "2026-12-31"};
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {udf, "数据段: 256 超出 0\\.\\.255"},
      {{"settings", "set", "Environment.TaxFormat", "abc"},
       "税率格式: \"abc\" 不是有效的格式 \\(例如 \"0\\.00\"\\)"},
      {{"settings", "set", "Environment.TaxFormat", "0.0000000"},
       "税率格式: \"0\\.0000000\" 有 7 位小数, 该字段最多保留 3 位"},
      {{"settings", "set", "Environment.SlprcFormat", "0.00000"},
       "零售单价格式: \"0\\.00000\" 有 5 位小数, 该字段最多保留 4 位"},
      {{"settings", "set", "Environment.DateFormat", "MM-DD"}, "日期格式: \"MM-DD\" 不是有效的格式 .*"},
      {promo, "商品 777 不存在"},
      {{"tax", "add", "--no", "1", "--taxrate", "12.345", "--taxtype", "0"},
       "税率: 12\\.345 的小数位多于 2 位"},
      {{"keys", "copy", "--scale", "1", "--to", "2"}, "电子秤 1 没有键盘设置, 无可复制"},
      {{"origin", "import", empty.string()}, "文件 \".*empty\\.txt\" 中没有可导入的行, XBAS_ADDR 未改变"},
      {{"image", "put", "5", notAPicture.string()}, "无法识别的图片格式 \\(支持 PNG, JPEG, BMP, GIF\\)"},
      {{"clerk", "add", "--id", "0"}, "登录账号: 0 超出 1\\.\\.99999999"},
      {{"clerk", "add", "--id", "99999999999999999999"},
       "登录账号: 99999999999999999999 超出 1\\.\\.99999999"},
      {{"plu", "edit", "--no", "5", "--price", "1e999"}, "零售单价: '1e999' 不是有效的数字"},
      {{"dept", "add", "--no", "8306077A", "--name", "x"}, "--no: '8306077A' 不是有效的数字"},
      {{"scan", "127.0.161"}, "网段无效: \"127\\.0\\.161\" .*"},
      {{"scan", "bogus."}, "网段无效: \"bogus\\.\" .*"},
  };
  for (const auto& c : cases) refusedAndNothingStored(c.args, c.message);
  EXPECT_EQ(run({"settings", "show"}).exitCode, 0);

  // Dates and times are stored in their one form; a scale named twice is
  // copied to once; an empty import empties the table only when asked.
  ok({"promo", "add", "--plu", "5", "--discount", "10", "--from", "2026-1-1", "--to", "2026-12-31", "--begin",
      "9:5", "--end", "18:00"});
  EXPECT_EQ(unmatched(ok({"promo", "list"}).out, {".*2026-01-01.*09:05:00.*18:00:00.*"}), std::nullopt);
  ok({"keys", "assign", "--scale", "1", "--layer", "2", "--key", "7", "--plu", "5"});
  EXPECT_EQ(unmatched(ok({"keys", "copy", "--scale", "1", "--to", "2,2"}).out, {".*\\(1\\)"}), std::nullopt);
  ok({"origin", "add", "--no", "1", "--code", "c", "--addr", "a"});
  ok({"origin", "import", "--allow-empty", empty.string()});
  EXPECT_EQ(ok({"origin", "list"}).out, "RECNO  CODE  ADDR\n");
}

TEST_F(ValuesCliTest, APasswordInTheHeadOfficeUrlLivesOnlyInTheCredentialsFile) {
  ok({"settings", "set", "HeadOffice.URL", "postgresql://admin:SECRET@host/hq"});
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"settings", "show"},
                                             {"settings", "get", "HeadOffice.URL"},
                                             {"sync", "status"},
                                             {"audit", "list"},
                                             {"audit", "export", (dir_ / "trail.csv").string()}}) {
    const CliRun r = ok(args);
    EXPECT_EQ((r.out + r.err).find("SECRET"), std::string::npos) << describe(r);
  }
  EXPECT_EQ(readAll(dir_ / "trail.csv").find("SECRET"), std::string::npos);
  EXPECT_EQ(unmatched(ok({"settings", "get", "HeadOffice.URL"}).out, {".*host.*"}), std::nullopt);
  EXPECT_EQ(folderBytesBut("credentials.dat").find("SECRET"), std::string::npos);
  EXPECT_NE(readAll(home() / "credentials.dat").find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace steelyard::jobs
