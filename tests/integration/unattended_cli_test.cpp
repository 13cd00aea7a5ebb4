// Runs nobody watches (a timer, cron, a script) against a scale that is
// switched off: each ends within its bound, names the scale and says so in
// its exit code, with ErrorTryCount as shipped (0, "no limit").
#include "cli_fixture.h"
#include "core/content/plu_codec.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

class UnattendedCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ok({"db", "init"});
    ok({"settings", "set", "ErrorTryInterval", "0"});
    ok({"scale", "add", "--no", "1", "--addr", off_});
    ok({"plu", "add", "--no", "1", "--price", "5.00"});
  }

  // Lines of text that match the pattern.
  static long countLines(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    std::istringstream lines(text);
    long n = 0;
    for (std::string line; std::getline(lines, line);) n += std::regex_match(line, re) ? 1 : 0;
    return n;
  }

  const std::string off_ = closedAddress();
};

TEST_F(UnattendedCliTest, EveryCommandATimerRunsEndsNamingTheScaleThatIsOff) {
  ok({"settings", "set", "Unattended.Retries", "2"});
  const std::string failed = ".*1-" + off_ + ": 网络连接失败!";
  const std::string named = ".*1 台电子秤未完成: 1-" + off_;
  // Unattended.Retries 2: three attempts, then the scale is named. A
  // receive is never retried (its next attempt would start a new read).
  const struct {
    std::vector<std::string> args;
    int exitCode;
    long attempts;
  } cases[] = {
      {{"schedule", "run"}, 1, 3},
      {{"plu", "download", "--update", "--scale", "1"}, 1, 3},
      {{"plu", "download", "--all"}, 1, 3},
      {{"sales", "collect", "--all"}, 1, 1},
      {{"fleet", "backup", "--all", "--to", (dir_ / "backups").string()}, 1, 3},
      {{"job", "run", "create-mac", "--scale", "1"}, 1, 3},
      {{"scale", "compare", "--scale", "1"}, 2, 3},
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    EXPECT_EQ(countLines(r.out, failed), c.attempts) << describe(r);
    EXPECT_EQ(unmatched(r.out, {named}), std::nullopt) << describe(r);
  }
}

TEST_F(UnattendedCliTest, RetriesAndDeadlineOfOneRunOverrideTheStations) {
  // No limit on retries: the deadline ends the run, then names the scale.
  const CliRun r = run({"plu", "download", "--all", "--retries", "0", "--deadline", "1"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(unmatched(r.out, {".*运行超过时限 1 秒, 停止所有任务", ".*1 台电子秤未完成: 1-" + off_}),
            std::nullopt)
      << describe(r);
  EXPECT_GT(countLines(r.out, ".*网络连接失败!"), 3) << describe(r);

  // Given before the command as well; a single retry is two attempts.
  const CliRun once = run({"--retries", "1", "plu", "download", "--all"});
  EXPECT_EQ(once.exitCode, 1) << describe(once);
  EXPECT_EQ(countLines(once.out, ".*网络连接失败!"), 2) << describe(once);
  // A station's ErrorTryCount other than 0 is a bound of its own.
  ok({"settings", "set", "ErrorTryCount", "4"});
  EXPECT_EQ(countLines(run({"plu", "download", "--all"}).out, ".*网络连接失败!"), 5);
}

TEST_F(UnattendedCliTest, AScaleOffAtTheRunIsCaughtUpByTheNextRunOnceItIsBack) {
  ok({"plu", "schedule", "add", "--no", "1", "--at", "2020-01-01 06:00", "--price", "9.99"});
  const CliRun missed = run({"schedule", "run"});
  EXPECT_EQ(missed.exitCode, 1) << describe(missed);
  EXPECT_EQ(unmatched(missed.out, {"计划变价 1: 商品 1 零售单价 5.00 -> 9.99",
                                   "计划变价: 已执行 1 项, 增量下传到 1 台电子秤, 其中 1 台补传此前的变更",
                                   ".*1 台电子秤未完成: 1-" + off_}),
            std::nullopt)
      << describe(missed);

  // The scale comes back at its address; nothing is due any more.
  sim::SimulatorOptions options;
  const auto colon = off_.rfind(':');
  options.addresses = {off_.substr(0, colon)};
  options.port = static_cast<std::uint16_t>(std::stoi(off_.substr(colon + 1)));
  options.root = dir_ / "sim";
  sim::Simulator back(options);
  back.start();
  const CliRun caughtUp = ok({"schedule", "run"});
  EXPECT_EQ(unmatched(caughtUp.out, {"计划变价: 已执行 0 项, 增量下传到 1 台电子秤, 其中 1 台补传此前的变更"}),
            std::nullopt)
      << describe(caughtUp);
  const auto body = back.scale(options.addresses[0]).recordBody(link::kFilePLU, 1);
  ASSERT_TRUE(body);
  EXPECT_EQ(content::decodePlu(1, *body, 20160909).SLPRC.toString(2), "9.99");
  // Up to date: the next run sends nothing.
  EXPECT_EQ(ok({"schedule", "run"}).out, "计划变价: 已执行 0 项, 增量下传到 0 台电子秤, 其中 0 台补传此前的变更\n");
}

}  // namespace
}  // namespace steelyard::jobs
