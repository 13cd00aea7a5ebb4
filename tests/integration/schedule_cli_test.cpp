// Scheduled PLU changes as a script runs them: prepared with plu schedule,
// applied and sent by schedule run to the simulated scales that carry them.
#include "cli_fixture.h"
#include "core/content/plu_codec.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

class ScheduleCliTest : public CliTest {
 protected:
  // Scales 0-2: each test clears what it uses.
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.59", 1, 3)); }

  void SetUp() override {
    CliTest::SetUp();
    for (std::size_t i = 0; i < 3; ++i) {
      sims_->scale(i).setFaults({});
      sims_->scale(i).putFileImage(link::kFilePLU, {});
    }
    ok({"db", "init"});
    ok({"settings", "set", "ErrorTryCount", "1"});
    ok({"settings", "set", "ErrorTryInterval", "0"});
  }

  void addScale(int no, std::size_t sim, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "scale", "add", "--no", std::to_string(no), "--addr", ip(sim) + ":" + port(sim)};
    args.insert(args.end(), extra.begin(), extra.end());
    ok(args);
  }

  // The price scale `sim` holds for the PLU; nullopt: it holds no such record.
  std::optional<std::string> priceOnScale(std::size_t sim, std::uint32_t plu) {
    const auto body = sims_->scale(sim).recordBody(link::kFilePLU, plu);
    if (!body) return std::nullopt;
    return content::decodePlu(plu, *body, 20160909).SLPRC.toString(2);
  }
};

TEST_F(ScheduleCliTest, ARunSendsTheDueChangeToTheScalesThatCarryItOnce) {
  ok({"group", "add", "--no", "5", "--name", "fruit"});
  addScale(1, 0);
  addScale(2, 1, {"--group", "5"});
  addScale(3, 2, {"--disabled"});
  ok({"plu", "add", "--no", "1", "--name", "apple", "--price", "5.00"});
  ok({"plu", "add", "--no", "2", "--name", "pear", "--price", "6.00", "--group", "7"});
  ok({"plu", "download", "--update", "--all"});
  ASSERT_EQ(priceOnScale(0, 1), "5.00");

  const CliRun added =
      ok({"plu", "schedule", "add", "--no", "1", "--at", "2020-01-01 06:00", "--price", "9.99"});
  EXPECT_EQ(added.out, "scheduled change 1: PLU 1 at 2020-01-01 06:00:00\n");
  EXPECT_FALSE(
      unmatched(ok({"plu", "schedule", "list", "--due"}).out, {"1 +1 +2020-01-01 06:00:00 +SLPRC=9.99 .*"}))
      << ok({"plu", "schedule", "list"}).out;

  const CliRun first = ok({"schedule", "run"});
  EXPECT_EQ(
      unmatched(first.out,
                {"计划变价 1: 商品 1 零售单价 5.00 -> 9.99", "计划变价: 已执行 1 项, 增量下传到 2 台电子秤, 其中 0 台补传此前的变更",
                 ".*1-.*增量下传商品 功能执行完成\\.", ".*2-.*增量下传商品 功能执行完成\\."}),
      std::nullopt)
      << describe(first);
  EXPECT_EQ(priceOnScale(0, 1), "9.99");
  EXPECT_EQ(priceOnScale(1, 1), "9.99");
  EXPECT_EQ(priceOnScale(0, 2), std::nullopt);  // group 7 is no scale's
  EXPECT_EQ(priceOnScale(2, 1), std::nullopt);  // disabled
  EXPECT_EQ(ok({"plu", "schedule", "list"}).out.find("9.99"), std::string::npos);
  // The trail shows the change as scheduled and the downloads that sent it.
  const CliRun trail = ok({"audit", "list", "--plu", "1"});
  EXPECT_EQ(unmatched(trail.out,
                      {R"(.*\bplu\s+1\s+scheduled\s+SLPRC: 5\.0000 -> 9\.9900.*)", R"(.*\btransfer\b.*)"}),
            std::nullopt)
      << describe(trail);

  // Nothing is due any more: nothing applied, nothing sent.
  sims_->scale(0).putFileImage(link::kFilePLU, {});
  const CliRun second = ok({"schedule", "run"});
  EXPECT_EQ(second.out, "计划变价: 已执行 0 项, 增量下传到 0 台电子秤, 其中 0 台补传此前的变更\n") << describe(second);
  EXPECT_EQ(sims_->scale(0).recordCount(link::kFilePLU), 0u);
}

TEST_F(ScheduleCliTest, AFailingScaleFailsTheRunAndTheNextRunCatchesItUp) {
  addScale(1, 0);
  addScale(2, 1);
  ok({"plu", "add", "--no", "1", "--price", "5.00"});
  ok({"plu", "schedule", "add", "--no", "1", "--at", "2020-01-01 06:00", "--price", "9.99", "--name",
      "apple"});
  sims_->scale(1).setFault("error=37:E3");

  const CliRun run = this->run({"schedule", "run", "--now", "2020-01-01 06:00:00"});
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_EQ(priceOnScale(0, 1), "9.99");
  EXPECT_EQ(priceOnScale(1, 1), std::nullopt);
  EXPECT_FALSE(unmatched(ok({"plu", "show", "--no", "1"}).out, {"SLPRC=9.9900", "PLUNAME=apple"}));

  // Applied once: the run after applies nothing and catches the scale up.
  sims_->scale(1).setFaults({});
  const CliRun next = ok({"schedule", "run", "--now", "2020-01-01 06:00:00"});
  EXPECT_EQ(unmatched(next.out, {"计划变价: 已执行 0 项, 增量下传到 1 台电子秤, 其中 1 台补传此前的变更",
                                 ".*2-.*增量下传商品 功能执行完成\\."}),
            std::nullopt)
      << describe(next);
  EXPECT_EQ(priceOnScale(1, 1), "9.99");
}

TEST_F(ScheduleCliTest, AChangeThatNoLongerFitsIsRefusedWithItsReasonAndTheOthersApply) {
  addScale(1, 0);
  ok({"plu", "add", "--no", "1", "--price", "5.00"});
  ok({"plu", "add", "--no", "2", "--price", "6.00"});
  ok({"plu", "download", "--update", "--all"});
  // Fits the retail price at two places when scheduled, not at four.
  ok({"plu", "schedule", "add", "--no", "1", "--at", "2020-01-01 06:00", "--price", "50000"});
  ok({"plu", "schedule", "add", "--no", "2", "--at", "2020-01-01 06:00", "--price", "7.00"});
  ok({"settings", "set", "Environment.SlprcFormat", "0.0000"});

  const CliRun run = this->run({"schedule", "run"});
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_EQ(unmatched(run.out, {"计划变价 1 \\(商品 1\\) 被拒绝: 零售单价: .*",
                                "计划变价 2: 商品 2 零售单价 6.00 -> 7.00",
                                "计划变价: 已执行 1 项, 增量下传到 1 台电子秤, 其中 0 台补传此前的变更"}),
            std::nullopt)
      << describe(run);
  EXPECT_EQ(priceOnScale(0, 1), "5.00");
  // Shown with its reason; it blocks no later run.
  const CliRun list = ok({"plu", "schedule", "list"});
  EXPECT_EQ(unmatched(list.out, {"1 +1 +2020-01-01 06:00:00 +SLPRC=50000.00 .* 零售单价: .*"}), std::nullopt)
      << describe(list);
  EXPECT_EQ(ok({"schedule", "run"}).out, "计划变价: 已执行 0 项, 增量下传到 0 台电子秤, 其中 0 台补传此前的变更\n");
}

TEST_F(ScheduleCliTest, ImportKeepsAFileOfChangesWholeOrNamesItsBadLine) {
  ok({"plu", "add", "--no", "1", "--price", "5.00"});
  ok({"plu", "add", "--no", "2", "--price", "6.00"});
  const fs::path good = dir_ / "good.txt";
  writeBytes(good, bytesOf("1,2020-01-01 06:00,SLPRC=7.50,PLUNAME=apple\n\n2,2030-01-01 06:00:30,VIPPRC=5\n"));
  EXPECT_EQ(ok({"plu", "schedule", "import", good.string()}).out, "导入计划变价 2 项\n");
  EXPECT_EQ(unmatched(ok({"plu", "schedule", "list"}).out,
                      {"1 +1 +2020-01-01 06:00:00 +SLPRC=7.50 PLUNAME=apple .*",
                       "2 +2 +2030-01-01 06:00:30 +VIPPRC=5.00 .*"}),
            std::nullopt);

  const struct {
    std::string text;
    std::string err;
  } bad[] = {
      {"1,2020-01-01 07:00,SLPRC=1\n2,2020-01-01 07:00,PRICE=1\n", "第 2 行: 计划变价没有字段 \"PRICE\" .*"},
      {"1,2020-01-01 07:00,SLPRC=1\n3,2020-01-01 07:00,SLPRC=1\n", "第 2 行: 商品 3 不存在"},
      {"1,tomorrow,SLPRC=1\n", "第 1 行: 时间无效: \"tomorrow\" .*"},
      {"x,2020-01-01 07:00,SLPRC=1\n", "第 1 行: .*'x'.*"},
      {"1,2020-01-01 07:00\n", "第 1 行: 计划变价须至少给出一个新值"},
  };
  for (const auto& c : bad) {
    const fs::path file = dir_ / "bad.txt";
    writeBytes(file, bytesOf(c.text));
    const CliRun r = run({"plu", "schedule", "import", file.string()});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(unmatched(r.err, {c.err}), std::nullopt) << describe(r);
  }
  // None of a refused file's lines was kept.
  EXPECT_EQ(ok({"plu", "schedule", "list"}).out.find("07:00"), std::string::npos);
}

TEST_F(ScheduleCliTest, CommandsRefuseWhatCannotBeScheduled) {
  ok({"plu", "add", "--no", "1"});
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // whole line pattern
  } cases[] = {
      {{"plu", "schedule", "add", "--no", "1", "--at", "2020-02-30 06:00", "--price", "1"},
       1,
       "时间无效: \"2020-02-30 06:00\" .*"},
      {{"plu", "schedule", "add", "--no", "1", "--at", "2020-01-01 06:00"}, 1, "计划变价须至少给出一个新值"},
      {{"plu", "schedule", "add", "--no", "2", "--at", "2020-01-01 06:00", "--price", "1"},
       1,
       "商品 2 不存在"},
      {{"plu", "schedule", "add", "--no", "1", "--at", "2020-01-01 06:00", "--price", "x"},
       1,
       "零售单价: 'x' 不是有效的数字"},
      {{"plu", "schedule", "add", "--no", "1", "--at", "2020-01-01 06:00", "--cost-price", "10000"},
       1,
       "成本单价: 10000.0000 超出 -9999.9999..9999.9999"},
      {{"plu", "schedule", "cancel", "4"}, 1, "没有编号为 4 的待执行计划变价"},
      {{"schedule", "run", "--now", "soon"}, 1, "时间无效: \"soon\" .*"},
      {{"plu", "schedule", "add", "--no", "1", "--price", "1"}, 2, ".*--at.*"},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    EXPECT_EQ(unmatched(r.err, {c.err}), std::nullopt) << describe(r);
  }
  EXPECT_EQ(ok({"plu", "schedule", "list"}).out.find("2020"), std::string::npos);

  // A change whose PLU was deleted meanwhile is reported, dropped, and
  // counts as a skipped record of the run.
  ok({"plu", "add", "--no", "3"});
  ok({"plu", "schedule", "add", "--no", "3", "--at", "2020-01-01 06:00", "--name", "gone"});
  ok({"plu", "delete", "--no", "3"});
  const CliRun dropped = run({"schedule", "run"});
  EXPECT_EQ(dropped.exitCode, 3) << describe(dropped);
  EXPECT_EQ(dropped.out,
            "计划变价 1: 商品 3 已不存在, 未执行\n计划变价: 已执行 0 项, 增量下传到 0 台电子秤, 其中 0 台补传此前的变更\n");
  EXPECT_EQ(ok({"schedule", "run"}).out, "计划变价: 已执行 0 项, 增量下传到 0 台电子秤, 其中 0 台补传此前的变更\n");
}

}  // namespace
}  // namespace steelyard::jobs
