// The command line refuses what it cannot do as asked, in the station's own
// words, before any scale is reached; a simulated scale keeps the records a
// partial download does not carry.
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "cli_fixture.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// Subclasses inherit CliTest's home, run helpers and TearDownTestSuite. Because sims_ is one
// static member, each suite's own SetUpTestSuite replaces the simulators in turn.
class CommandsCliTest : public CliTest {
 protected:
  // This suite gets three simulated scales, 0 to 2, at addresses separate from the ones CliTest
  // uses.
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.81", 1, 3)); }

  // Errors of a command on stderr, failed jobs in the run log on stdout.
  CliRun refused(const std::vector<std::string>& args, const std::string& message) {
    CliRun r = run(args);
    EXPECT_NE(r.exitCode, 0) << describe(r);
    // The message may be on stdout or stderr, because failed jobs report in the run log. Any
    // nonzero exit code passes.
    EXPECT_NE((r.err + r.out).find(message), std::string::npos) << describe(r);
    return r;
  }
  static std::vector<std::uint32_t> records(const sim::Scale& scale, std::uint8_t file) {
    // The record numbers come back in image order. An empty image gives an empty list.
    const auto image = scale.fileImage(file);
    link::ByteReader r(image);
    std::vector<std::uint32_t> out;
    while (!r.atEnd()) out.push_back(link::ReadRecordImage(r).recordNo);
    return out;
  }
  static bool bodyHolds(const sim::Scale& scale, std::uint32_t plu, const std::string& text) {
    // The check is false when record plu is missing. Otherwise it looks for the text's bytes
    // anywhere in the record body.
    const auto body = scale.recordBody(link::kFilePLU, plu);
    return body && std::search(body->begin(), body->end(), text.begin(), text.end()) != body->end();
  }
};

TEST_F(CommandsCliTest, RangesThatRunBackwardsAreRefusedBeforeAnythingIsDone) {
  addScale(0);
  ok({"plu", "add", "--no", "5", "--name", "苹果"});
  // The counter is read after setup, so the final comparison counts only the commands the refused
  // runs might send.
  const std::uint64_t served = sims_->scale(0).servedCommands();
  // from falls two days after to. Each command below gets both options appended.
  const std::string from = "2024-03-06", to = "2024-03-04";
  const std::vector<std::vector<std::string>> commands = {
      {"sales", "delete"},
      {"sales", "journal"},
      {"sales", "by-scale"},
      {"sales", "by-clerk"},
      {"sales", "by-plu"},
      {"sales", "export", "by-clerk", (dir_ / "out.csv").string()},
      {"sales", "recollect", "--scale", "1"},
      {"promo", "add", "--plu", "5", "--discount", "10"},
  };
  // args is a copy, so appending the range does not change the command list.
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[1]);
    args.insert(args.end(), {"--from", from, "--to", to});
    refused(args, "范围无效: 开始 \"2024-03-06\" 晚于结束 \"2024-03-04\"");
  }
  // One day as a range is not backwards.
  ok({"sales", "delete", "--from", to, "--to", to});
  // The count is checked after the one-day delete too, so none of these commands touched the
  // scale.
  EXPECT_EQ(sims_->scale(0).servedCommands(), served) << "recollect reached the scale";
  // No promotion with March 2024 dates exists, so the refused promo add stored nothing.
  EXPECT_EQ(ok({"promo", "list"}).out.find("2024-03"), std::string::npos);
}

TEST_F(CommandsCliTest, ReportsOfferOnlyTheFiltersTheirQueryApplies) {
  const struct {
    const char* report;
    std::vector<std::string> offered, absent;
  } cases[] = {
      {"journal", {"--serial", "--machine", "--clerk"}, {"--plu", "--group", "--dept"}},
      {"by-scale", {"--serial", "--machine"}, {"--clerk", "--plu", "--group", "--dept"}},
      {"by-clerk", {"--serial", "--clerk"}, {"--machine", "--plu", "--group", "--dept"}},
      {"by-plu", {"--serial", "--machine", "--plu", "--group", "--dept"}, {"--clerk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    // Each report's --help must list the filters its query uses and leave out the rest.
    const std::string help = ok({"sales", c.report, "--help"}).out;
    for (const std::string& option : c.offered)
      EXPECT_NE(help.find(option + " "), std::string::npos) << option;
    for (const std::string& option : c.absent)
      EXPECT_EQ(help.find(option + " "), std::string::npos) << option;
    // export takes every filter, and refuses one its report does not apply.
    const CliRun r = run({"sales", "export", c.report, "--from", "2024-03-01", "--to", "2024-03-02",
                          c.absent.front(), "3", "--format", "xml", (dir_ / "out.xml").string()});
    EXPECT_NE(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.err.find(c.absent.front()), std::string::npos) << describe(r);
    // When the command is refused, no output file is written.
    EXPECT_FALSE(fs::exists(dir_ / "out.xml"));
  }
}

TEST_F(CommandsCliTest, SingleScaleCommandsTakeIpOrIpPortAndRefuseOtherAddresses) {
  const CliRun sql = ok({"sql", ip(1) + ":" + port(1), "select 7 as SEVEN"});
  // The sql output must contain a header line with SEVEN and a line with 7.
  EXPECT_EQ(unmatched(sql.out, {"\\s*SEVEN\\s*", "\\s*7\\s*"}), std::nullopt) << describe(sql);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"sql", "999.1.1.1", "select 1"},
                                             {"count", "999.1.1.1", "37"},
                                             {"sql", "scale-one", "select 1"},
                                             {"sql", ip(1) + ":99999", "select 1"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // The message quotes the address exactly as it was given.
    refused(args, "电子秤地址无效: \"" + args[1] + "\"");
  }
}

TEST_F(CommandsCliTest, DuplicateNumbersAndCodesGetTheStationsMessage) {
  // Scale 1 must already exist so that the "scale add --no 1" case is a duplicate.
  addScale(1);
  const struct {
    std::vector<std::string> first, second;
    std::string message;
  } cases[] = {
      {{"tax", "add", "--no", "3", "--taxrate", "5", "--taxtype", "0"},
       {"tax", "add", "--no", "3", "--taxrate", "6", "--taxtype", "1"},
       "税率 3 已存在"},
      {{"origin", "add", "--no", "2", "--code", "BJ", "--addr", "北京"},
       {"origin", "add", "--no", "2", "--code", "SH", "--addr", "上海"},
       "产地 2 已存在"},
      {{}, {"origin", "add", "--no", "4", "--code", "BJ", "--addr", "北京郊区"}, "产地编码 \"BJ\" 已存在"},
      {{"brand", "add", "--no", "8", "--code", "ACME", "--name", "Acme"},
       {"brand", "add", "--no", "8", "--code", "OTHER", "--name", "Other"},
       "品牌 8 已存在"},
      {{}, {"brand", "add", "--no", "9", "--code", "ACME", "--name", "Acme 2"}, "品牌编码 \"ACME\" 已存在"},
      {{"dept", "add", "--no", "4", "--name", "果蔬"},
       {"dept", "add", "--no", "4", "--name", "x"},
       "部门 4 已存在"},
      {{"group", "add", "--no", "6", "--name", "水果"},
       {"group", "add", "--no", "6", "--name", "x"},
       "主组 6 已存在"},
      {{}, {"scale", "add", "--no", "1", "--addr", "10.0.0.9"}, "电子秤 1 已存在"},
      {{"plu", "add", "--no", "12", "--name", "梨"},
       {"plu", "add", "--no", "12", "--name", "x"},
       "商品 12 已存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Cases with an empty first step rely on the row an earlier case added, so the order of the
    // cases matters. For example, code BJ comes from origin 2.
    if (!c.first.empty()) ok(c.first);
    const CliRun r = refused(c.second, c.message);
    // Stderr must not mention "constraint", so the raw database error is not shown.
    EXPECT_EQ(r.err.find("constraint"), std::string::npos) << describe(r);
  }
  // The first rows are as they were.
  EXPECT_EQ(unmatched(ok({"tax", "list"}).out, {"3\\s+5(\\.0+)?\\s+0\\s*"}), std::nullopt);
  EXPECT_EQ(unmatched(ok({"origin", "list"}).out, {"2\\s+BJ\\s+北京\\s*"}), std::nullopt);
}

TEST_F(CommandsCliTest, AFolderIsNotTakenForAPictureAndAShortRecordIsNamed) {
  addScale(2);
  ok({"plu", "add", "--no", "5", "--name", "苹果"});
  const fs::path folder = dir_ / "pictures";
  fs::create_directories(folder);
  // The folder is refused by name before anything is sent.
  refused({"image", "put", "5", folder.string()}, "\"" + folder.string() + "\" 是文件夹, 不是文件");

  // Record 7 of the scale's PLU file holds 3 bytes: no PLU layout is that short.
  link::MemoryStream image;
  // Record 7 carries a three-byte body.
  link::WriteRecordImage(image, 7, std::vector<std::uint8_t>{1, 2, 3});
  // Scale 2's PLU file now holds only this short record.
  sims_->scale(2).putFileImage(link::kFilePLU, image.bytes());
  refused({"plu", "receive", "--scale", "1"}, "文件 (25) 的记录 (7) 比其格式短, 无法读取");
  // The failed receive leaves the local PLU 5 in place.
  EXPECT_EQ(unmatched(ok({"plu", "list"}).out, {"5\\s.*苹果"}), std::nullopt);
}

TEST_F(CommandsCliTest, SelectedPlusMustExistAndAScaleNamedTwiceGetsOneJob) {
  addScale(0);
  // The scale's PLU file starts empty, so the record check below sees only what this download
  // wrote.
  sims_->scale(0).putFileImage(link::kFilePLU, {});
  ok({"plu", "add", "--no", "6", "--name", "苹果"});
  const std::uint64_t served = sims_->scale(0).servedCommands();
  // 6 exists while 777 and 3 do not. The message lists the missing numbers in the order given, and
  // nothing reaches the scale.
  refused({"plu", "download", "--scale", "1", "--selected", "6,777,3"}, "选中的商品不存在: 777,3");
  EXPECT_EQ(sims_->scale(0).servedCommands(), served);

  // Both write commands are counted, so the check holds whichever one the download uses.
  const auto writes = [] {
    return sims_->scale(0).servedCommands(link::CMD_WRITE_FILE) +
           sims_->scale(0).servedCommands(link::CMD_WRITE_FILE_BLOCK);
  };
  const std::uint64_t before = writes();
  const CliRun r = ok({"plu", "download", "--scale", "1", "--scale", "1", "--all"});
  // Naming scale 1 twice gives one job, so exactly one write.
  EXPECT_EQ(writes() - before, 1u) << describe(r);
  // Only PLU 6 exists locally, so the scale's file holds record 6 alone.
  EXPECT_EQ(records(sims_->scale(0), link::kFilePLU), std::vector<std::uint32_t>{6});

  // The same for an address named twice, and for the address of a chosen scale.
  const std::string address = ip(0) + ":" + port(0);
  const std::uint64_t deletes = sims_->scale(0).servedCommands(link::CMD_DELETE_FILE);
  // The same address is named twice, and scale 1 also has that address. All three name one scale,
  // so one delete is expected.
  ok({"job", "run", "delete-file", "--file", "80", "--addr", address, "--addr", address, "--scale", "1"});
  EXPECT_EQ(sims_->scale(0).servedCommands(link::CMD_DELETE_FILE) - deletes, 1u);
}

// The simulated scale keeps a keyed file: a partial download adds or
// replaces the records it carries and leaves the others.
TEST_F(CommandsCliTest, APartialDownloadLeavesTheScalesOtherPlus) {
  // Each mode runs on a fresh home and an empty PLU file on scale 1.
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{"--selected", "2"}, {"--update"}}) {
    SCOPED_TRACE(mode.front());
    fs::remove_all(home());
    sims_->scale(1).putFileImage(link::kFilePLU, {});
    addScale(1);
    for (const char* no : {"1", "2", "3"}) ok({"plu", "add", "--no", no, "--name", std::string("PLU-") + no});
    // A full download first puts records 1, 2 and 3 on the scale.
    ok({"plu", "download", "--scale", "1"});
    ASSERT_EQ(records(sims_->scale(1), link::kFilePLU), (std::vector<std::uint32_t>{1, 2, 3}));

    // Only PLU 2 changes before the partial download.
    ok({"plu", "edit", "--no", "2", "--name", "PLU-2-new"});
    std::vector<std::string> args = {"plu", "download", "--scale", "1"};
    args.insert(args.end(), mode.begin(), mode.end());
    ok(args);
    // After the partial download, records 1 and 3 are still on the scale, and record 2 carries the
    // new name.
    EXPECT_EQ(records(sims_->scale(1), link::kFilePLU), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(bodyHolds(sims_->scale(1), 2, "PLU-2-new"));
    EXPECT_TRUE(bodyHolds(sims_->scale(1), 1, "PLU-1"));
    EXPECT_TRUE(bodyHolds(sims_->scale(1), 3, "PLU-3"));
  }
}

}  // namespace
}  // namespace steelyard::jobs
