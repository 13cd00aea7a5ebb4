// The job life cycle: events, retries, protocol version, suspend and stop.
#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <thread>

#include "core/jobs/delete_jobs.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "job_test_support.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// The text a refused or unreachable connection reports, matched against "failed:" events below.
const std::string kConnectFail = "网络连接失败!";

// A port is split off only when the text after the colon is a number that fits 16 bits. Otherwise
// the whole text stays the host and the default port (2000 here) is used, as for ":notaport" and
// ":70000".
TEST(ScaleAddress, HostAndOptionalPort) {
  struct Case {
    const char* text;
    const char* host;
    std::uint16_t port;
  } cases[] = {
      {"192.168.1.11", "192.168.1.11", 2000},
      {"127.0.0.2:40001", "127.0.0.2", 40001},
      {"scale-7", "scale-7", 2000},
      {"127.0.0.2:notaport", "127.0.0.2:notaport", 2000},
      {"127.0.0.2:70000", "127.0.0.2:70000", 2000},
  };
  for (const Case& c : cases) {
    const ScaleAddress a = splitScaleAddress(c.text, 2000);
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
  }
}

// One clean attempt gives exactly begin, connected, progress:100, done, end.
TEST(DownloadThread, SuccessfulAttemptFiresItsEventsInOrder) {
  SimScales sims(loopbackAddresses("127.0.4", 1, 1));
  sims.scale(0).putFileImage(link::kFilePLU, makeFileImage(3));
  TDeletePLUFileThread job(sims.address(0), 7, {}, {});
  EventLog log;
  runToEnd(job, fastSettings(), &log);
  EXPECT_EQ(log.events(), (std::vector<std::string>{"begin", "connected", "progress:100", "done", "end"}));
  EXPECT_EQ(log.numbers().front(), 7);  // the scale number travels with every event
  EXPECT_TRUE(job.succeeded());
  EXPECT_EQ(job.retryCount(), 0);
  // The delete job empties the three-record PLU file.
  EXPECT_EQ(sims.scale(0).recordCount(link::kFilePLU), 0u);
}

// ErrorTryCount n allows n + 1 attempts: with 3, four begin and four failed events, and retryCount
// is 4.
TEST(DownloadThread, RetriesPerErrorTryCountThenEnds) {
  // A switched-off scale: "网络连接失败!" once per attempt, ErrorTryCount + 1 attempts.
  for (int tries : {1, 3}) {
    TDeletePLUFileThread job(closedAddress(), 1, {}, {});
    EventLog log;
    JobSettings settings = fastSettings(tries);
    settings.errorTryInterval = 60ms;
    runToEnd(job, settings, &log);
    EXPECT_EQ(log.only("failed:"), std::vector<std::string>(tries + 1, "failed:" + kConnectFail));
    EXPECT_EQ(log.only("begin").size(), static_cast<std::size_t>(tries + 1));
    EXPECT_EQ(job.retryCount(), tries + 1);
    EXPECT_FALSE(job.succeeded());
    const auto failedAt = log.times("failed:");
    // Consecutive failures lie at least errorTryInterval (60 ms) apart, so the job waits between
    // attempts.
    for (std::size_t i = 1; i < failedAt.size(); ++i) EXPECT_GE(failedAt[i] - failedAt[i - 1], 60ms);
  }
}

TEST(DownloadThread, WithoutLimitRetriesUntilStoppedAndSleepsWakeOnStop) {
  TDeletePLUFileThread job(closedAddress(), 1, {}, {});
  EventLog log;
  // ErrorTryCount 0 sets no limit, so only terminate ends this job.
  JobSettings settings = fastSettings(0);
  settings.errorTryInterval = 30s;  // the stop must not wait for this
  std::atomic<int> failures{0};
  log.attach(job);
  // Wraps the logging handler so the log still records the failure while the counter counts it.
  auto failed = job.OnFailed;
  job.OnFailed = [&](TDownloadThread& s, const std::string& ip, int n, const std::string& m) {
    failed(s, ip, n, m);
    ++failures;
  };
  // Handlers run on the job's own thread, so nothing has to pump while the test waits.
  DirectDispatcher direct;
  job.setDispatcher(&direct);
  job.setSettings(std::make_shared<const JobSettings>(settings));
  job.start();
  while (failures.load() < 1) std::this_thread::sleep_for(5ms);
  const auto stopAt = std::chrono::steady_clock::now();
  job.terminate();
  job.waitFor();
  // terminate must cut short the 30 s wait between attempts; a 5 s bound proves it did.
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 5s);
  EXPECT_EQ(log.events().back(), "end");
}

// Connects like every job, then fails its work with the given failure.
class FailingJob : public TDownloadThread {
 public:
  FailingJob(std::string ip, std::function<void()> fail)
      : TDownloadThread(std::move(ip), 1, {}, {}), fail_(fail) {}
  std::string caption() const override { return "failing"; }

 protected:
  // Runs after the connection is made; whatever fail_ throws becomes the failure of the attempt.
  void Work() override { fail_(); }

 private:
  std::function<void()> fail_;
};

// Only connection failures and error statuses from the scale are retried (kTries 3 gives 4
// attempts). Bad values, database errors and invalid addresses are reported once.
TEST(DownloadThread, OnlyFailuresOfTheLinkAreTriedAgain) {
  SimScales sims(loopbackAddresses("127.0.4", 12, 1));
  constexpr int kTries = 3;
  struct Case {
    const char* name;
    std::string address;
    std::function<void()> fail;
    std::string message;
    int attempts;
  } cases[] = {
      {"a value", sims.address(0), [] { link::raiseValueOutOfRange("-1", "POSNO"); }, "failed:.*-1.*POSNO.*",
       1},
      {"the database", sims.address(0),
       [] { throw SQLite::Exception("attempt to write a readonly database"); },
       "failed:attempt to write a readonly database", 1},
      {"an address", "abc", [] {}, "failed:电子秤地址无效: \"abc\".*", 1},
      {"a scale's error status", sims.address(0),
       [] { throw ELinkFailure::fromCatalog(mainconsts::Id::err_write_file, 0x25, 0xE3); },
       "failed:写文件 \\(25\\) 发生错误\\. 错误代码是: E3", kTries + 1},
      {"no connection", closedAddress(), [] {}, "failed:" + kConnectFail, kTries + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingJob job(c.address, c.fail);
    EventLog log;
    runToEnd(job, fastSettings(kTries), &log);
    const auto failures = log.only("failed:");
    EXPECT_EQ(failures.size(), static_cast<std::size_t>(c.attempts));
    // Each expected message is a regex, so the parentheses and dot in the scale-status case are
    // escaped.
    for (const std::string& f : failures) EXPECT_TRUE(std::regex_match(f, std::regex(c.message))) << f;
    EXPECT_FALSE(job.succeeded());
  }
}

// A version the station knows is used as reported. In these cases a higher one (20170101) falls
// back to 20160909.
TEST(DownloadThread, LearnsTheProtocolVersionOfTheScale) {
  struct Case {
    std::uint32_t reported;
    std::uint32_t used;
  } cases[] = {{20130301, 20130301}, {20160909, 20160909}, {20170101, 20160909}};
  for (const Case& c : cases) {
    SimScales sims(loopbackAddresses("127.0.4", 10, 1), c.reported);
    TDeletePLUFileThread job(sims.address(0), 1, {}, {});
    runToEnd(job, fastSettings());
    EXPECT_EQ(job.scaleVersion(), c.used) << c.reported;
  }
}

TEST(DownloadThread, UnreadableVersionRecordMeansTheStationVersion) {
  SimScales sims(loopbackAddresses("127.0.4", 11, 1), 20130301);
  sim::Faults faults;
  // E1 on record 1 of the system-info file makes the version read fail. The job still succeeds and
  // uses 20160909.
  faults.statusRules.push_back({link::kFileSystemInfo, 1, 0xE1});
  sims.scale(0).setFaults(faults);
  TDeletePLUFileThread job(sims.address(0), 1, {}, {});
  runToEnd(job, fastSettings());
  EXPECT_TRUE(job.succeeded());  // the failed read is swallowed
  EXPECT_EQ(job.scaleVersion(), 20160909u);
}

TEST(DownloadThread, SuspendedJobWaitsAtTheNextStepAndGoesOnWhenResumed) {
  SimScales sims(loopbackAddresses("127.0.4", 12, 1));
  TDeletePLUFileThread job(sims.address(0), 1, {}, {});
  EventLog log;
  // Across 200 ms only "begin" fires and the scale serves no command, so the suspended job holds
  // before connecting.
  startSuspended(job, log);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(log.events(), std::vector<std::string>{"begin"});
  EXPECT_EQ(sims.sim().servedCommands(), 0u);
  job.resume();
  job.waitFor();
  EXPECT_EQ(log.events().back(), "end");
  EXPECT_TRUE(job.succeeded());
}

TEST(DownloadThread, DetachCutsTheEventsAndReleasesASuspendedJob) {
  SimScales sims(loopbackAddresses("127.0.4", 13, 1));
  TDeletePLUFileThread job(sims.address(0), 1, {}, {});
  EventLog log;
  startSuspended(job, log);
  while (log.events().empty()) std::this_thread::sleep_for(5ms);
  // After Detach no further event reaches the log, yet the job is released and runs to success.
  job.Detach();
  job.waitFor();
  EXPECT_EQ(log.events(), std::vector<std::string>{"begin"});
  EXPECT_TRUE(job.succeeded());
}

// A job that reports 10, 20 and 30 percent once told to go, notes that it
// got past them, and ends when told to.
class SteppingJob : public TDownloadThread {
 public:
  using TDownloadThread::TDownloadThread;
  std::string caption() const override { return "stepping"; }
  std::atomic<bool> go{false}, past{false}, finish{false};

 protected:
  // Spins until go, reports three percentages, sets past, then waits for finish so the job stays
  // alive.
  void Work() override {
    while (!go) std::this_thread::sleep_for(1ms);
    for (int p : {10, 20, 30}) SetProgress(p);
    past = true;
    while (!finish) std::this_thread::sleep_for(1ms);
  }
};

TEST(DownloadThread, ProgressGoesOnWithoutWaitingForTheMainThreadWhichShowsTheLatestValue) {
  SimScales sims(loopbackAddresses("127.0.4", 14, 1));
  QueuedDispatcher dispatcher;
  SteppingJob job(sims.address(0), 5, {}, {});
  EventLog log;
  log.attach(job);
  job.setDispatcher(&dispatcher);
  job.setSettings(std::make_shared<const JobSettings>(fastSettings()));
  job.start();
  ASSERT_TRUE(pumpUntil(dispatcher, [&] { return !log.only("connected").empty(); }));
  // From here on nobody pumps until past is set, so SetProgress must not wait for the main thread.
  job.go = true;  // the main thread pumps no more meanwhile
  for (int i = 0; i < 500 && !job.past; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(job.past) << "the job waited for the main thread to show its progress";
  ASSERT_TRUE(pumpUntil(dispatcher, [&] { return !log.only("progress:").empty(); }));
  job.finish = true;
  ASSERT_TRUE(pumpUntil(dispatcher, [&] { return !log.only("end").empty(); }));
  job.waitFor();
  // progress:10 and progress:20 never appear: the unpumped progress is replaced by the latest
  // value, 30, before the main thread shows it.
  EXPECT_EQ(log.events(),
            (std::vector<std::string>{"begin", "connected", "progress:30", "progress:100", "done", "end"}));
}

}  // namespace
}  // namespace steelyard::jobs
