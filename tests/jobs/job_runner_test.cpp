// The runner: ThreadCount, the job list, suspend/resume/stop, modal runs,
// the bars and the run log.
#include <gtest/gtest.h>

#include <regex>

#include "core/jobs/delete_jobs.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/upload_jobs.h"
#include "core/link/scale_files.h"
#include "job_test_support.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

struct RunnerProbe {
  explicit RunnerProbe(JobRunner& runner) {
    runner.onLogLine = [this](const std::string& line) { log.push_back(line); };
    runner.onJobStarted = [this, &runner](const TDownloadThread&) {
      ++started;
      // Sampled only as a job starts, so maxRunning is the largest running count seen at any
      // start. The tests use it to check the ThreadCount limit.
      maxRunning = std::max(maxRunning, runner.runningCount());
    };
    runner.onJobEnded = [this](const JobOutcome& o) { outcomes.push_back(o); };
    runner.onJobButtonsEnabled = [this](bool on) { buttons = on; };
  }
  std::vector<std::string> log;
  std::vector<JobOutcome> outcomes;
  int started = 0;
  int maxRunning = 0;
  bool buttons = false;
};

// Built on fastSettings(0), so errorTryCount is 0, which these tests treat as no retry limit, and
// retries come 20 ms apart. Without the time prefix, log lines compare as plain text. Tests that
// want a prefix or a retry limit override the settings afterwards.
JobSettings runnerSettings(int threadCount) {
  JobSettings s = fastSettings(0);
  s.threadCount = threadCount;
  s.logWithTime = false;
  return s;
}

TEST(JobRunner, ThirtyScalesWithTwentyThreadsStartTwentyAndTheRestAsJobsEnd) {
  SimScales sims(loopbackAddresses("127.0.6", 1, 30));
  sim::Faults slow;
  // A 40 ms delay on replies keeps the first twenty jobs busy, so the check below sees the limit
  // reached before any job can end.
  slow.replyDelayMs = 40;
  sims.sim().setFaults(slow);
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, runnerSettings(20));
  RunnerProbe probe(runner);
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), sims.scaleList(), {}, {});
  // No job can end before the main thread takes its end notification.
  EXPECT_EQ(runner.runningCount(), 20);
  EXPECT_EQ(probe.started, 20);
  EXPECT_EQ(runner.jobCount(), 30u);
  EXPECT_EQ(runner.bars().bars().size(), 30u);
  EXPECT_TRUE(probe.buttons);
  // Ends are taken here, and each one starts a waiting job. That is how all 30 start while the
  // peak stays at 20.
  runner.waitForAll();
  EXPECT_EQ(probe.started, 30);
  EXPECT_EQ(probe.maxRunning, 20);
  EXPECT_EQ(runner.runningCount(), 0);
  EXPECT_FALSE(probe.buttons);
  ASSERT_EQ(probe.outcomes.size(), 30u);
  for (const auto& o : probe.outcomes) EXPECT_TRUE(o.succeeded) << o.scaleNo;
  // Each successful job writes exactly one log line.
  EXPECT_EQ(probe.log.size(), 30u);
}

TEST(JobRunner, EntriesWithoutAddressMakeNoJobAndNoBar) {
  SimScales sims(loopbackAddresses("127.0.6", 40, 1));
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, runnerSettings(20));
  RunnerProbe probe(runner);
  // Only scale 2 has an address, so only it gets a job and a bar. The bar's title is the scale
  // number as text, and its caption is the job's name.
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), {{1, ""}, {2, sims.address(0)}, {3, ""}}, {}, {});
  EXPECT_EQ(runner.jobCount(), 1u);
  ASSERT_EQ(runner.bars().bars().size(), 1u);
  EXPECT_EQ(runner.bars().bars().front().title, "2");
  EXPECT_EQ(runner.bars().bars().front().caption, "删除商品档");
  runner.waitForAll();
  // A done line has the form "<scaleNo>-<address>: <caption>" followed by the completion text.
  EXPECT_EQ(probe.log, std::vector<std::string>{"2-" + sims.address(0) + ": 删除商品档 功能执行完成."});
}

TEST(JobRunner, KnowsTheAddressesItsJobsServeUntilTheyLeaveTheList) {
  // The desktop's schedule timer sends no second job to a scale still served.
  QueuedDispatcher dispatcher;
  // Under that setting the job on the closed port keeps retrying, so it stays in the list until
  // stopped.
  JobRunner runner(dispatcher, runnerSettings(20));  // no limit on retries: it stays
  const std::string off = closedAddress();
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), {{1, off}}, {}, {});
  EXPECT_TRUE(runner.hasJobOn(off));
  // The match is on the whole "address:port" text, so another port on the same host does not
  // count.
  EXPECT_FALSE(runner.hasJobOn("127.0.0.1:1"));
  runner.StopAllJobs();
  // StopAllJobs takes the job off the list at once, before waitForAll has seen it end.
  EXPECT_FALSE(runner.hasJobOn(off));
  runner.waitForAll();
}

TEST(JobRunner, LogLinesCarryTheTimePrefixWhenAsked) {
  SimScales sims(loopbackAddresses("127.0.6", 41, 1));
  QueuedDispatcher dispatcher;
  JobSettings settings = runnerSettings(20);
  settings.logWithTime = true;
  // With errorTryCount 1, the closed scale fails twice before giving up. Together with scale 5's
  // done line, that makes three lines.
  settings.errorTryCount = 1;
  JobRunner runner(dispatcher, settings);
  RunnerProbe probe(runner);
  runner.RunJobsOnScales(jobClass<TDeleteFileThread>(), {{5, sims.address(0)}, {6, closedAddress()}}, 0x30, {});
  runner.waitForAll();
  ASSERT_EQ(probe.log.size(), 3u);  // one done, two failed attempts
  const std::regex prefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\|)");
  for (const auto& line : probe.log) EXPECT_TRUE(std::regex_search(line, prefix)) << line;
  std::vector<std::string> bodies;
  // The prefix "YYYY-MM-DD HH:MM:SS|" is 10 + 1 + 8 + 1 = 20 characters, so substr(20) leaves the
  // body.
  for (const auto& line : probe.log) bodies.push_back(line.substr(20));
  // Jobs finish in any order. After sorting, the "5-" line comes before the two "6-" lines.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies[0], "5-" + sims.address(0) + ": 通用删除文件 功能执行完成.");
  // The closed port changes from run to run, so only the start and end of the line are checked.
  // The equality below shows that both attempts log the same text.
  EXPECT_TRUE(bodies[1].starts_with("6-127.0.0.1:") && bodies[1].ends_with(": 网络连接失败!")) << bodies[1];
  EXPECT_EQ(bodies[1], bodies[2]);
}

TEST(JobRunner, BarsFollowTheJobStates) {
  SimScales sims(loopbackAddresses("127.0.6", 42, 1));
  QueuedDispatcher dispatcher;
  JobSettings settings = runnerSettings(20);
  settings.errorTryCount = 1;
  JobRunner runner(dispatcher, settings);
  std::map<int, std::vector<BarState>> states;
  runner.bars().addListener([&](BarChange change, const ProgressBar* bar) {
    // A state is recorded when a bar is added, and on an update only if it differs from the last
    // one recorded. Repeated progress updates therefore collapse into one entry.
    if (change == BarChange::Added || (change == BarChange::Updated &&
                                       (states[bar->id].empty() || states[bar->id].back() != bar->state)))
      states[bar->id].push_back(bar->state);
  });
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), {{1, sims.address(0)}, {2, closedAddress()}}, {}, {});
  runner.waitForAll();
  const auto& bars = runner.bars().bars();
  ASSERT_EQ(bars.size(), 2u);
  const ProgressBar& answered = bars.front();
  EXPECT_EQ(states[answered.id],
            (std::vector<BarState>{BarState::Waiting, BarState::Testing, BarState::Normal}));
  // Each of the two attempts allowed by errorTryCount 1 passes through Testing and then Error.
  EXPECT_EQ(states[bars.back().id], (std::vector<BarState>{BarState::Waiting, BarState::Testing, BarState::Error,
                                                           BarState::Testing, BarState::Error}));
  EXPECT_EQ(answered.percent, 100);
  EXPECT_EQ(answered.job, nullptr);  // cleared when the job ended; the bar stays
  // Both jobs have ended, so the runner is idle and every bar goes.
  runner.clearBarsIfIdle();
  EXPECT_TRUE(runner.bars().bars().empty());
}

TEST(ProgressBarModel, PercentIsClampedAndUnknownJobsHaveNoBar) {
  ProgressBarModel model;
  ProgressBar& bar = model.add("1", "caption", nullptr);
  // setPercent clamps to 0..100, so 150 becomes 100 and -5 becomes 0.
  model.setPercent(bar, 150);
  EXPECT_EQ(bar.percent, 100);
  model.setPercent(bar, -5);
  EXPECT_EQ(bar.percent, 0);
  EXPECT_EQ(bar.hint, "caption");
  // The bar was added with a null job, yet find(nullptr) still returns no bar.
  EXPECT_EQ(model.find(nullptr), nullptr);
}

TEST(JobRunner, ResumeAllStartsWaitingJobsAndStopAllEndsEveryJob) {
  SimScales sims(loopbackAddresses("127.0.6", 50, 3));
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, runnerSettings(1));
  // With ThreadCount 1, only scale 1 starts, and the other two wait.
  RunnerProbe probe(runner);
  // Unreachable scales with no retry limit: the jobs run until stopped.
  store::ScaleList offline = {{1, closedAddress()}, {2, closedAddress()}, {3, closedAddress()}};
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), offline, {}, {});
  EXPECT_EQ(runner.runningCount(), 1);
  runner.SetAllJobsSuspended(true);
  // Resuming starts every waiting job, not just as many as the limit allows. So three run with
  // ThreadCount 1.
  runner.SetAllJobsSuspended(false);
  EXPECT_EQ(runner.runningCount(), 3);
  EXPECT_EQ(probe.started, 3);
  runner.StopAllJobs();
  // The list is emptied at once, and the buttons go off even before the jobs have ended.
  EXPECT_EQ(runner.jobCount(), 0u);
  EXPECT_FALSE(probe.buttons);
  runner.waitForAll();
  EXPECT_EQ(runner.runningCount(), 0);
  ASSERT_EQ(probe.outcomes.size(), 3u);
  for (const auto& o : probe.outcomes) EXPECT_FALSE(o.succeeded);
}

// A finished job's bar can go while another job still retries; the
// retrying job's bar cannot, and the others keep their place.
TEST(JobRunner, AnEndedJobsBarLeavesWhileAnotherRetries) {
  SimScales sims(loopbackAddresses("127.0.6", 100, 1));
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, runnerSettings(20));  // no limit on retries
  RunnerProbe probe(runner);
  std::vector<int> removed;
  runner.bars().addListener([&](BarChange change, const ProgressBar* bar) {
    if (change == BarChange::Removed) removed.push_back(bar->id);
  });
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), {{1, sims.address(0)}, {2, closedAddress()}}, {}, {});
  // This reference into the model is checked again after the other bar is removed. The test thus
  // requires removals to leave the remaining bars where they are.
  const ProgressBar& retrying = runner.bars().bars().back();
  // Waits until scale 1 has ended and scale 2 has retried at least twice. This proves the second
  // job is still running.
  ASSERT_TRUE(pumpUntil(dispatcher, [&] { return probe.outcomes.size() == 1 && retrying.retry >= 2; }));
  const int answeredId = runner.bars().bars().front().id;
  EXPECT_EQ(probe.outcomes.front().scaleNo, 1);

  // Has no effect while this bar's job still runs. Only the answered bar is removed, and the
  // second removal of it reports nothing.
  runner.removeEndedBar(retrying.id);
  runner.removeEndedBar(answeredId);
  runner.removeEndedBar(answeredId);  // already gone
  EXPECT_EQ(removed, std::vector<int>{answeredId});
  ASSERT_EQ(runner.bars().bars().size(), 1u);
  EXPECT_EQ(&runner.bars().bars().front(), &retrying);
  EXPECT_EQ(retrying.title, "2");
  EXPECT_EQ(runner.jobCount(), 1u);

  runner.StopAllJobs();
  runner.waitForAll();
}

// 全部暂停 holds the waiting jobs too: the job that ends during the pause
// starts none of them; 全部继续 starts them all.
TEST(JobRunner, PauseAllHoldsWaitingJobsUntilResumeAll) {
  SimScales sims(loopbackAddresses("127.0.6", 80, 5));
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, runnerSettings(1));
  RunnerProbe probe(runner);
  // Paused as job 1 ends: its done line comes just before its end.
  runner.onLogLine = [&](const std::string& line) {
    probe.log.push_back(line);
    if (probe.log.size() == 1) runner.SetAllJobsSuspended(true);
  };
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), sims.scaleList(), {}, {});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Pumps events until job 1 leaves the list, or for at most 10 seconds.
  while (runner.jobCount() == 5 && std::chrono::steady_clock::now() < deadline)
    dispatcher.processEvents(std::chrono::milliseconds(10));
  ASSERT_EQ(runner.jobCount(), 4u);
  EXPECT_EQ(probe.started, 1);
  EXPECT_EQ(runner.runningCount(), 0);
  // Another 100 ms of events confirms that the paused jobs stay waiting.
  dispatcher.processEvents(std::chrono::milliseconds(100));
  EXPECT_EQ(probe.started, 1);

  runner.SetAllJobsSuspended(false);
  // Resuming starts all four waiting jobs at once.
  EXPECT_EQ(probe.started, 5);
  runner.waitForAll();
  ASSERT_EQ(probe.outcomes.size(), 5u);
  for (const auto& o : probe.outcomes) EXPECT_TRUE(o.succeeded) << o.scaleNo << ": " << o.lastError;
}

// A ThreadCount below 1 never leaves the jobs waiting for ever.
TEST(JobRunner, ThreadCountBelowOneStillRunsTheJobs) {
  SimScales sims(loopbackAddresses("127.0.6", 90, 2));
  QueuedDispatcher dispatcher;
  // A ThreadCount of 0 still runs the jobs, one at a time, so the peak running count is 1.
  JobRunner runner(dispatcher, runnerSettings(0));
  RunnerProbe probe(runner);
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), sims.scaleList(), {}, {});
  runner.waitForAll();
  EXPECT_EQ(probe.started, 2);
  EXPECT_EQ(probe.maxRunning, 1);
}

// A listener that fails is reported in the run log, and the runner has
// already started the next waiting job: nothing is left waiting unseen.
TEST(JobRunner, AFailingEndListenerIsLoggedAndTheWaitingJobsStillRun) {
  SimScales sims(loopbackAddresses("127.0.6", 95, 3));
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, runnerSettings(1));
  RunnerProbe probe(runner);
  // Throws on every end. The runner must log each failure and still start the next job.
  runner.onJobEnded = [&](const JobOutcome& o) {
    probe.outcomes.push_back(o);
    throw std::runtime_error("listener broke");
  };
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), sims.scaleList(), {}, {});
  runner.waitForAll();
  EXPECT_EQ(probe.started, 3);
  ASSERT_EQ(probe.outcomes.size(), 3u);
  for (const auto& o : probe.outcomes) EXPECT_TRUE(o.succeeded) << o.scaleNo;
  EXPECT_EQ(std::count_if(probe.log.begin(), probe.log.end(),
                          [](const std::string& line) { return line.find("listener broke") != std::string::npos; }),
            3);
  EXPECT_FALSE(probe.buttons) << "the emptied list still turns the buttons off";
}

TEST(JobRunner, StopAllNeverStartsWaitingJobs) {
  SimScales sims(loopbackAddresses("127.0.6", 60, 3));
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, runnerSettings(1));
  RunnerProbe probe(runner);
  // The closed scale holds the only thread, with no retry limit, so scales 2 and 3 are still
  // waiting when the stop comes.
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), {{1, closedAddress()}, {2, sims.address(1)},
                                                            {3, sims.address(2)}}, {}, {});
  runner.StopAllJobs();
  runner.waitForAll();
  EXPECT_EQ(probe.started, 1);
  EXPECT_EQ(sims.sim().servedCommands(), 0u);  // the waiting scales were never contacted
  ASSERT_EQ(probe.outcomes.size(), 3u);
  // The two waiting jobs end with started false.
  EXPECT_EQ(std::count_if(probe.outcomes.begin(), probe.outcomes.end(),
                          [](const JobOutcome& o) { return !o.started; }),
            2);
}

TEST(JobRunner, ModalRunStartsAtOnceBeyondTheLimitAndWaits) {
  SimScales sims(loopbackAddresses("127.0.6", 70, 1));
  sims.scale(0).putFileImage(0x46, makeFileImage(4));
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, runnerSettings(1));
  RunnerProbe probe(runner);
  // Fills the only thread with a job that retries without end.
  runner.RunJobsOnScales(jobClass<TDeletePLUFileThread>(), {{1, closedAddress()}}, {}, {});
  ASSERT_EQ(runner.runningCount(), 1);
  auto target = std::make_shared<link::MemoryStream>();
  // Runs beyond the ThreadCount limit and returns only when the job has finished. The peak becomes
  // 2, and the count is back to 1 afterwards.
  const JobOutcome outcome =
      runner.RunJobOnOneScale(jobClass<TUploadFileToStreamThread>(), sims.address(0), 0x46, target, {});
  EXPECT_TRUE(outcome.succeeded) << outcome.lastError;
  EXPECT_EQ(probe.maxRunning, 2);
  EXPECT_EQ(target->vector(), makeFileImage(4));
  EXPECT_EQ(runner.runningCount(), 1);
  // The modal run's bar has no scale number, so its title is empty.
  EXPECT_EQ(runner.bars().bars().back().title, "");
  // An empty address raises Exception instead of starting a job.
  EXPECT_THROW(runner.RunJobOnOneScale(jobClass<TUploadFileToStreamThread>(), "", 0x46, target, {}), Exception);
  runner.StopAllJobs();
  runner.waitForAll();
}

}  // namespace
}  // namespace steelyard::jobs
