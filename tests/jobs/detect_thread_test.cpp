// The scale search and the network test against simulated scales on
// loopback. The search always uses port 2000, so each test has a /24 of
// 127.0.x of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/jobs/detect_thread.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/network_test_thread.h"
#include "core/jobs/ping.h"
#include "core/link/scale_files.h"
#include "job_test_support.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

const std::string kPlaceholder = "127.0.0.1";  // never contacted; shown in the log lines

// Simulated scales on the scale port itself, as the search expects them.
class ScalesOnPort2000 {
 public:
  explicit ScalesOnPort2000(std::vector<std::string> addresses) : root_(uniqueTempDir("sy-detect-sim")) {
    sim::SimulatorOptions o;
    o.addresses = std::move(addresses);
    o.port = kScalePort;
    o.root = root_;
    sim_ = std::make_unique<sim::Simulator>(o);
    sim_->start();
  }
  ~ScalesOnPort2000() {
    sim_->stop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::filesystem::path root_;
  std::unique_ptr<sim::Simulator> sim_;
};

// A port-2000 listener whose accept queue is full: a connect there gets no
// answer until the client's own time-out, so a worker is held for seconds.
class StalledListener {
 public:
  explicit StalledListener(const std::string& address) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kScalePort);
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 0) != 0)
      throw std::runtime_error("cannot listen on " + address);
    for (int& filler : fillers_) {  // never accepted
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    std::this_thread::sleep_for(50ms);  // let the handshakes settle into the queue
  }
  ~StalledListener() {
    for (int filler : fillers_) ::close(filler);
    ::close(listener_);
  }

 private:
  int listener_ = -1;
  int fillers_[3] = {-1, -1, -1};
};

// Runs one search through the runner on a queued (real main-loop) dispatcher.
struct SearchRun {
  QueuedDispatcher dispatcher;
  std::vector<std::string> log;
  std::vector<int> progress;
  std::unique_ptr<JobRunner> runner;
  TDetectThread* job = nullptr;

  explicit SearchRun(int threadCount = 20) {
    JobSettings settings;
    settings.logWithTime = false;
    settings.threadCount = threadCount;
    runner = std::make_unique<JobRunner>(dispatcher, settings);
    runner->onLogLine = [this](const std::string& line) { log.push_back(line); };
    runner->onJobStarted = [this](const TDownloadThread& started) {
      job = const_cast<TDetectThread*>(dynamic_cast<const TDetectThread*>(&started));
    };
  }
  void launch(const std::string& prefix) {
    runner->RunJobsOnScales(jobClass<TDetectThread>(), {{0, kPlaceholder}}, prefix, runner->settings().threadCount);
  }
  // The addresses the run log reports as found.
  std::vector<std::string> found() const {
    const std::string head = "0-" + kPlaceholder + ": ";
    std::vector<std::string> out;
    for (const auto& line : log)
      if (line.rfind(head, 0) == 0 && line.find(' ', head.size()) == std::string::npos)
        out.push_back(line.substr(head.size()));
    std::sort(out.begin(), out.end());
    return out;
  }
  bool anyLineWith(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
  }
};

// Lets the workers of earlier searches end before the next test.
void waitForWorkersToEnd() {
  for (int i = 0; i < 1000 && TDetectOneScaleThread::liveWorkers() > 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(TDetectOneScaleThread::liveWorkers(), 0);
}

TEST(DetectThread, TakesPrefixAndWorkerCountOfAtLeastFive) {
  struct Case {
    JobValue param;
    int workers;
  } cases[] = {{20, 20}, {1, 5}, {5, 5}, {0, 5}, {JobValue(), 5}, {300, 300}};
  for (const Case& c : cases) {
    TDetectThread job(TDetectThread::kSearchPlaceholder, 0, "192.168.1.", c.param);
    EXPECT_EQ(job.addressPrefix(), "192.168.1.");
    EXPECT_EQ(job.workerCount(), c.workers);
  }
  EXPECT_EQ(TDetectThread::JobCaption(), "自动搜索网络中的电子秤");
  EXPECT_EQ(TNetworkTestThread::JobCaption(), "测试电子秤的网络通讯");
}

TEST(DetectThread, BatchesAddressesPerWorker) {
  // worker count -> batch sizes, in order
  struct Case {
    int workers;
    std::vector<std::size_t> sizes;
  };
  const auto repeat = [](std::size_t n, std::size_t size) { return std::vector<std::size_t>(n, size); };
  auto with = [](std::vector<std::size_t> v, std::size_t last) {
    v.push_back(last);
    return v;
  };
  const Case cases[] = {
      {20, with(repeat(21, 12), 2)},   // the default ThreadCount: 22 workers
      {5, with(repeat(5, 50), 4)},     // ThreadCount 1 is raised to 5
      {100, repeat(127, 2)},
      {254, repeat(254, 1)},
      {1000, repeat(254, 1)},          // never an empty batch
  };
  for (const Case& c : cases) {
    const auto batches = TDetectThread::addressBatches("10.1.2.", c.workers);
    std::vector<std::size_t> sizes;
    std::vector<std::string> all;
    for (const auto& b : batches) {
      sizes.push_back(b.size());
      all.insert(all.end(), b.begin(), b.end());
    }
    EXPECT_EQ(sizes, c.sizes) << c.workers;
    ASSERT_EQ(all.size(), 254u);
    for (int host = 1; host <= 254; ++host) EXPECT_EQ(all[host - 1], "10.1.2." + std::to_string(host));
  }
}

TEST(DetectThread, FindsExactlyTheScalesOnPort2000) {
  ScalesOnPort2000 scales({"127.0.60.10", "127.0.60.20", "127.0.60.30"});
  // 127.0.60.40 answers ping and serves the protocol, but not on port 2000;
  // every other host of the /24 answers ping and refuses the port.
  SimScales elsewhere({"127.0.60.40"});
  SearchRun run;
  run.launch("127.0.60.");
  run.runner->waitForAll();

  EXPECT_EQ(run.found(), (std::vector<std::string>{"127.0.60.10", "127.0.60.20", "127.0.60.30"}));
  EXPECT_TRUE(run.anyLineWith("自动搜索网络中的电子秤 功能执行完成."));
  EXPECT_EQ(run.log.size(), 4u + (pingMethod() == PingMethod::None ? 1u : 0u)) << "no failure lines";
  ASSERT_EQ(run.runner->bars().bars().size(), 1u);
  EXPECT_EQ(run.runner->bars().bars().front().percent, 100);
  EXPECT_EQ(run.runner->bars().bars().front().state, BarState::Normal);
  waitForWorkersToEnd();
}

TEST(DetectThread, PrefixWithoutItsDotEndsAfter254AddressesFindingNothing) {
  // "127.0.61" + "1" = "127.0.611": never an address. Read loosely,
  // "127.0.611" would be 127.0.2.99; a scale waits there to catch that.
  ScalesOnPort2000 decoy({"127.0.2.99"});
  TDetectThread job(kPlaceholder, 0, "127.0.61", 20);
  std::vector<std::string> messages;
  job.OnMessage = [&](TDownloadThread&, const std::string&, int, const std::string& text) {
    messages.push_back(text);
  };
  runToEnd(job, fastSettings());
  EXPECT_EQ(job.doneCount(), 254);
  EXPECT_TRUE(job.succeeded());
  if (pingMethod() == PingMethod::None) {
    EXPECT_EQ(messages, std::vector<std::string>{TDetectThread::pingUnavailableText()});
  } else {
    EXPECT_TRUE(messages.empty());
  }
  waitForWorkersToEnd();
}

TEST(DetectThread, StopWhileWorkersRunEndsWithoutAnErrorLine) {
  // Hosts .1 and .13 (first addresses of the first two workers) hold their
  // workers for the client's connect time-out; the rest of the /24 is quick.
  StalledListener first("127.0.62.1");
  StalledListener second("127.0.62.13");
  ScalesOnPort2000 scale({"127.0.62.200"});
  SearchRun run;
  run.launch("127.0.62.");
  // Wait until the quick workers have reported their part of the /24, the
  // scale among it (its line may come after the count has passed 200).
  const auto quickPartDone = [&] { return run.job && run.job->doneCount() >= 200 && !run.found().empty(); };
  ASSERT_TRUE(pumpUntil(run.dispatcher, quickPartDone, 500));
  ASSERT_LT(run.job->doneCount(), 254);
  run.runner->StopAllJobs();
  run.runner->waitForAll();

  // The job ended (and was freed) while the held workers still run.
  EXPECT_GT(TDetectOneScaleThread::liveWorkers(), 0);
  EXPECT_FALSE(run.runner->jobsAlive());
  EXPECT_EQ(run.found(), std::vector<std::string>{"127.0.62.200"});
  for (const auto& line : run.log)
    EXPECT_TRUE(line.find("127.0.62.200") != std::string::npos || line.find("功能执行完成") != std::string::npos ||
                line == "0-" + kPlaceholder + ": " + TDetectThread::pingUnavailableText())
        << line;
  // The released workers end on their own, touching nothing of the job.
  waitForWorkersToEnd();
}

// In a fresh process (the test binary run again) inside a network namespace
// of its own, as an ordinary user without the ping group: no ICMP echo at
// all. The search says so once and still finds the scale by its port.
int searchWithoutIcmpRights() {
  if (::unshare(CLONE_NEWNET) != 0) return 90;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::strcpy(ifr.ifr_name, "lo");
  if (::ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) return 91;
  ifr.ifr_flags |= IFF_UP;
  if (::ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) return 92;
  ::close(fd);
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "1 0";
  ScalesOnPort2000 scale({"127.0.0.10"});  // bound while still root
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 93;
  if (pingMethod() != PingMethod::None) return 1;
  TDetectThread job(kPlaceholder, 0, "127.0.0.", 20);
  std::vector<std::string> messages;
  job.OnMessage = [&](TDownloadThread&, const std::string&, int, const std::string& text) {
    messages.push_back(text);
  };
  runToEnd(job, fastSettings());
  if (messages != std::vector<std::string>{TDetectThread::pingUnavailableText(), "127.0.0.10"}) return 2;
  return job.succeeded() && job.doneCount() == 254 ? 0 : 3;
}

TEST(DetectThreadDeathTest, WithoutIcmpRightsProbesThePortDirectly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a namespace and drop rights";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(::_exit(searchWithoutIcmpRights()), ::testing::ExitedWithCode(0), "");
}

TEST(DetectOneScaleThread, ReportsEachAddressInOrder) {
  ScalesOnPort2000 scale({"127.0.63.2"});
  auto worker = TDetectOneScaleThread::Create({"127.0.63.1", "127.0.63.2", "127.0.63", "127.0.63.3"}, kScalePort);
  std::mutex lock;
  std::vector<std::pair<std::string, bool>> reports;
  std::atomic<bool> ended{false};
  worker->OnScaleChecked = [&](TDetectOneScaleThread&, const std::string& address, bool found) {
    std::lock_guard guard(lock);
    reports.emplace_back(address, found);
  };
  worker->OnTerminate = [&](TDetectOneScaleThread&) { ended = true; };
  worker->start();
  for (int i = 0; i < 500 && !ended; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(ended);
  const std::vector<std::pair<std::string, bool>> expected{
      {"127.0.63.1", false}, {"127.0.63.2", true}, {"127.0.63", false}, {"127.0.63.3", false}};
  std::lock_guard guard(lock);
  EXPECT_EQ(reports, expected);
  waitForWorkersToEnd();
}

TEST(NetworkTestThread, ReadsRecordOneOfFile19AHundredTimes) {
  SimScales sims(loopbackAddresses("127.0.64", 1, 1));
  TNetworkTestThread job(sims.address(0), 3, {}, {});
  EventLog log;
  const auto before = sims.scale(0).servedCommands(link::CMD_READ_RECORD);
  runToEnd(job, fastSettings(), &log);
  EXPECT_TRUE(job.succeeded());
  std::vector<std::string> expected{"begin", "connected"};
  for (int i = 1; i <= 100; ++i) expected.push_back("progress:" + std::to_string(i));
  expected.insert(expected.end(), {"done", "end"});
  EXPECT_EQ(log.events(), expected);
  // 100 reads, and the one that learnt the protocol version.
  EXPECT_EQ(sims.scale(0).servedCommands(link::CMD_READ_RECORD) - before, 101u);
}

TEST(NetworkTestThread, ScaleWithoutRecordOneFailsOnTheFirstRead) {
  SimScales sims(loopbackAddresses("127.0.64", 2, 1));
  sim::Faults faults;
  faults.statusRules.push_back({link::kFileSystemInfo, 1u, 0xE1});
  sims.scale(0).setFaults(faults);
  TNetworkTestThread job(sims.address(0), 4, {}, {});
  EventLog log;
  runToEnd(job, fastSettings(1), &log);
  EXPECT_FALSE(job.succeeded());
  // The file shown in hexadecimal (13), the record (1) and the scale's code.
  const std::string message = Exception::formatCatalog(mainconsts::Id::err_read_record, 0x13, 1, 0xE1);
  EXPECT_NE(message.find("(13)"), std::string::npos);
  EXPECT_NE(message.find("(1)"), std::string::npos);
  EXPECT_EQ(log.only("failed:"), (std::vector<std::string>{"failed:" + message, "failed:" + message}));  // one retry
  EXPECT_EQ(log.only("progress:"), std::vector<std::string>{"progress:1"});
  EXPECT_TRUE(log.only("done").empty());
}

}  // namespace
}  // namespace steelyard::jobs
