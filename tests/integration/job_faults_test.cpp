// Jobs against faulty simulated scales: what the run log shows and how often
// the runner retries, per ErrorTryCount.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../jobs/job_test_support.h"
#include "core/jobs/file_name_jobs.h"
#include "core/jobs/job_runner.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

struct FaultRun {
  std::vector<std::string> log;
  std::vector<JobOutcome> outcomes;
};

// Sends a 20-record PLU file image by name to one scale through the runner.
// onLogLine(n) runs (on the main thread, the job waiting) after the n-th log line.
FaultRun sendPluFile(const std::string& address, int errorTryCount,
                     const std::function<void(std::size_t)>& onLogLine = {}) {
  const auto dir = uniqueTempDir("sy-jobs-faults");
  const auto path = dir / "plu.img";
  const auto image = makeFileImage(20);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

  QueuedDispatcher dispatcher;
  JobSettings settings;
  settings.errorTryCount = errorTryCount;
  settings.errorTryInterval = std::chrono::milliseconds(20);
  settings.logWithTime = false;
  JobRunner runner(dispatcher, settings);
  FaultRun run;
  runner.onLogLine = [&](const std::string& line) {
    run.log.push_back(line);
    if (onLogLine) onLogLine(run.log.size());
  };
  runner.onJobEnded = [&](const JobOutcome& o) { run.outcomes.push_back(o); };
  runner.RunJobsOnScales(jobClass<TDownloadPLUFileNameThread>(), {{9, address}}, path.string(), {});
  runner.waitForAll();
  std::filesystem::remove_all(dir);
  return run;
}

TEST(JobFaults, EachFaultGivesItsLogLinesAndRetriesPerErrorTryCount) {
  SimScales sims(loopbackAddresses("127.0.7", 1, 3));
  sim::Faults closeMidFile;
  closeMidFile.closeAfterRecords = 5;
  sims.scale(0).setFaults(closeMidFile);
  sim::Faults errorStatus;
  errorStatus.statusRules.push_back({link::kFilePLU, std::nullopt, 0xE3});
  sims.scale(1).setFaults(errorStatus);

  struct Case {
    const char* name;
    std::string address;
    std::string message;
  } cases[] = {
      {"switched off", closedAddress(), "网络连接失败!"},
      {"closes mid-file", sims.address(0), "TCP/IP Socket error 10054: Connection reset by peer"},
      {"error status", sims.address(1), "写文件 (25) 发生错误. 错误代码是: E3"},
  };
  for (const Case& c : cases) {
    const FaultRun run = sendPluFile(c.address, 2);
    EXPECT_EQ(run.log, std::vector<std::string>(3, "9-" + c.address + ": " + c.message)) << c.name;
    ASSERT_EQ(run.outcomes.size(), 1u) << c.name;
    EXPECT_FALSE(run.outcomes[0].succeeded) << c.name;
    EXPECT_EQ(run.outcomes[0].retryCount, 3) << c.name;
  }
  EXPECT_EQ(sims.scale(0).recordCount(link::kFilePLU), 0u);  // never a partial file
}

TEST(JobFaults, AStalledScaleTimesOutAndTheRetrySucceeds) {
  SimScales sims(loopbackAddresses("127.0.7", 10, 1));
  sim::Faults closing;
  closing.closeAfterRecords = 3;  // attempt 1 learns the version, then breaks off
  sims.scale(0).setFaults(closing);
  const FaultRun run = sendPluFile(sims.address(0), 2, [&](std::size_t line) {
    sim::Faults next;
    if (line == 1) next.replyDelayMs = 3500;  // attempt 2 stalls past the 3-second wait
    sims.scale(0).setFaults(next);
  });
  const std::string who = "9-" + sims.address(0) + ": ";
  EXPECT_EQ(run.log, (std::vector<std::string>{who + "TCP/IP Socket error 10054: Connection reset by peer",
                                               who + "TCP/IP Socket error 10060: Connection timed out",
                                               who + "下传商品档源文件 功能执行完成."}));
  ASSERT_EQ(run.outcomes.size(), 1u);
  EXPECT_TRUE(run.outcomes[0].succeeded);
  EXPECT_EQ(run.outcomes[0].retryCount, 2);
  EXPECT_EQ(sims.scale(0).fileImage(link::kFilePLU), makeFileImage(20));
}

TEST(JobFaults, AVersionReadThatTimesOutIsSwallowedOnAFreshConnection) {
  // The late answer to the version read must not be taken for the answer
  // to the first record.
  SimScales sims(loopbackAddresses("127.0.7", 11, 1), 20130301);
  sim::Faults stall;
  stall.replyDelayMs = 3500;
  sims.scale(0).setFaults(stall);
  std::thread calm([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the version read is under way
    sims.scale(0).setFaults({});
  });
  const FaultRun run = sendPluFile(sims.address(0), 1);
  calm.join();
  EXPECT_EQ(run.log, std::vector<std::string>{"9-" + sims.address(0) + ": 下传商品档源文件 功能执行完成."});
  EXPECT_EQ(sims.scale(0).fileImage(link::kFilePLU), makeFileImage(20));
}

}  // namespace
}  // namespace steelyard::jobs
