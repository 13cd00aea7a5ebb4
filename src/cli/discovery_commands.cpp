// steelyard-cli scan PREFIX | nettest IP... | watch [RANGE]: the scale
// search, the network test and the network guard without windows.
//   scan     found addresses on stdout, the run log and the bar on stderr
//   nettest  the run log on stdout; exit 0 only when every scale passed
//   watch    on-line changes with their counters on stdout until Ctrl-C,
//            then the final counters of every scale
#include <arpa/inet.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/run_support.h"
#include "cli/table_output.h"
#include "core/jobs/detect_thread.h"
#include "core/jobs/guard_thread.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/network_guard.h"
#include "core/jobs/network_test_thread.h"
#include "core/link/ipv4_address.h"
#include "core/store/xdb_config.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::jobs;

// Upper bound on the wait for background threads after a run; once it passes, the command returns
// even if some are still live.
constexpr auto kThreadsEndWait = std::chrono::seconds(15);

// One instance is shared by scan, nettest and watch; only the fields of the subcommand parsed are
// filled, and the optionals stay empty unless given.
struct DiscoveryOptions {
  std::string prefix;
  std::vector<std::string> addresses;
  std::string range;
  std::optional<std::string> exclude;
  std::optional<int> threadCount;
  std::optional<double> interval;
  std::optional<int> port;
};

bool isDottedAddress(const std::string& text) {
  in_addr a{};
  return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// Starts from the stored job settings (their loading messages go into notes) and overrides with
// what was given on the command line.
JobSettings settingsFor(const DiscoveryOptions& o, const Options& options, std::vector<std::string>& notes) {
  JobSettings s = loadJobSettings(options, notes);
  if (o.threadCount) s.threadCount = *o.threadCount;
  // Seconds become whole milliseconds with the fraction truncated: --interval 1.5 gives 1500 ms,
  // and 0.0004 gives 0.
  if (o.interval) s.errorTryInterval = std::chrono::milliseconds(static_cast<long long>(*o.interval * 1000));
  if (o.port) s.scalePort = static_cast<std::uint16_t>(*o.port);
  return s;
}

// Threads that outlive their search or watch end within one check; the
// process waits for them so that none is cut off mid-way at exit.
template <typename Live>
void waitForThreads(MainThreadDispatcher& dispatcher, Live live) {
  const auto deadline = std::chrono::steady_clock::now() + kThreadsEndWait;
  while (live() > 0 && std::chrono::steady_clock::now() < deadline)
    dispatcher.processEvents(std::chrono::milliseconds(20));
}

int runScan(const DiscoveryOptions& o, const Options& options) {
  // The prefix is checked before settings are loaded or any thread starts, so a bad prefix fails
  // at once.
  link::requireIPv4Prefix(o.prefix);
  std::vector<std::string> notes;
  const JobSettings settings = settingsFor(o, options, notes);
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, settings);
  ProgressView view(runner.bars());
  const std::string head = JobRunner::logText(0, TDetectThread::kSearchPlaceholder, "");
  runner.onLogLine = [&](const std::string& line) {
    std::cerr << line << '\n';
    const auto at = line.find(head);
    if (at == std::string::npos) return;
    const std::string text = line.substr(at + head.size());
    // Every line goes to stderr; only text after head that is a dotted address reaches stdout,
    // flushed per line, so a pipe reads just the addresses.
    if (isDottedAddress(text)) std::cout << text << std::endl;
  };
  // Notes are added after onLogLine is set, so they too reach stderr.
  for (const std::string& note : notes) runner.AddLogLine(note);
  // The tally expects one result, the single search entry.
  const RunTally tally(runner, 1);

  InterruptScope interrupt;
  // As the station launches it: one entry, scale number 0, the placeholder
  // address; the prefix as typed and ThreadCount as the job's values.
  runner.RunJobsOnScales(jobClass<TDetectThread>(), {{0, TDetectThread::kSearchPlaceholder}}, o.prefix,
                         settings.threadCount);
  const bool interrupted = driveRunner(runner, view, interrupt);
  // Waits for the per-address search workers, which can outlive the search job itself.
  waitForThreads(dispatcher, [] { return TDetectOneScaleThread::liveWorkers(); });
  return tally.exitCode(interrupted);
}

int runNetworkTest(const DiscoveryOptions& o, const Options& options) {
  std::vector<std::string> notes;
  const JobSettings settings = settingsFor(o, options, notes);
  QueuedDispatcher dispatcher;
  JobRunner runner(dispatcher, settings);
  ProgressView view(runner.bars());
  runner.onLogLine = [](const std::string& line) { std::cout << line << std::endl; };
  for (const std::string& note : notes) runner.AddLogLine(note);
  store::ScaleList scales;
  // Each address becomes an entry with scale number 0; per the option help it may carry ":PORT".
  for (const std::string& address : o.addresses) scales.push_back({0, address});
  // One result is expected per address, so the exit code reflects every scale.
  const RunTally tally(runner, scales.size());

  InterruptScope interrupt;
  runner.RunJobsOnScales(jobClass<TNetworkTestThread>(), scales, {}, {});
  return tally.exitCode(driveRunner(runner, view, interrupt));
}

// "a.b.c.d-a.b.c.e", "a.b.c.d-e" or one address.
std::pair<std::string, std::string> splitRange(const std::string& range) {
  const auto dash = range.find('-');
  if (dash == std::string::npos) return {range, range};
  std::string start = range.substr(0, dash);
  std::string end = range.substr(dash + 1);
  if (end.find('.') == std::string::npos) {
    const auto dot = start.rfind('.');
    end = (dot == std::string::npos ? std::string() : start.substr(0, dot + 1)) + end;
  }
  return {start, end};
}

std::string clockText() {
  // localtime_r fills a caller-owned struct; 16 bytes hold "HH:MM:SS" and its terminator.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// The address is padded to 15 characters, the longest dotted IPv4 text, and the state to 8, so
// columns line up from line to line.
std::string viewLine(const GuardScaleView& s) {
  return fmt::format("{:<15} {:<8} Ver:{} ok={} fail={}", s.address, s.online ? "on line" : "off line",
                     printableText(s.versionText), s.okCount, s.failCount);
}

int runWatch(const DiscoveryOptions& o, const Options& options) {
  store::TXDBConfig config;
  std::string startAddr;
  std::string endAddr;
  std::string notInclude;
  // Without a range, start, end and exclusions come from the station settings. With a range, it is
  // split and the exclusions stay empty unless --exclude is given.
  if (o.range.empty()) {
    loadStationConfig(options, config);
    startAddr = config.StartAddr;
    endAddr = config.EndAddr;
    notInclude = config.NotInclude;
  } else {
    std::tie(startAddr, endAddr) = splitRange(o.range);
  }
  // --exclude overrides the exclusions from either source.
  if (o.exclude) notInclude = *o.exclude;

  GuardTiming timing;
  if (o.port) timing.port = static_cast<std::uint16_t>(*o.port);
  QueuedDispatcher dispatcher;
  NetworkGuard guard(&dispatcher, "watch", timing);
  // What was last printed per button: a line is printed when a scale's
  // on-line state changes (and for its first check).
  std::vector<std::optional<bool>> shown;
  // Indexes grow the vector as they appear. A new slot is empty, which never equals a bool, so a
  // scale's first check always prints; afterwards only a change of on-line state prints.
  guard.OnScaleChanged = [&](std::size_t index, const GuardScaleView& view) {
    if (index >= shown.size()) shown.resize(index + 1);
    if (shown[index] == view.online) return;
    shown[index] = view.online;
    std::cout << clockText() << ' ' << viewLine(view) << std::endl;
  };

  InterruptScope interrupt;
  guard.startRange(startAddr, endAddr, notInclude);
  std::cerr << fmt::format("watching {} scale(s) ({}); Ctrl-C stops", guard.threadCount(), guard.caption())
            << std::endl;
  // With nothing to watch the command ends at once instead of waiting for Ctrl-C.
  if (guard.threadCount() == 0) return 0;
  while (!interrupt.requested()) dispatcher.processEvents(std::chrono::milliseconds(100));

  // The counters are copied before stop, so the final table shows the state as the watch ended.
  const auto final = guard.scales();
  guard.stop();
  std::cerr << "stopping..." << std::endl;
  waitForThreads(dispatcher, [] { return TGuardThread::liveThreads(); });
  for (const auto& s : final) std::cout << viewLine(s) << '\n';
  std::cout << std::flush;
  return 0;
}

}  // namespace

void registerDiscoveryCommands(CLI::App& app, Options& options) {
  // The network test is also a job of the catalog ("job run network-test").
  addDiscoveryJobs(jobRegistry());

  // One shared options struct serves all three subcommands; the shared_ptr keeps it alive for the
  // callbacks after registration returns.
  auto o = std::make_shared<DiscoveryOptions>();

  CLI::App* scan = app.add_subcommand("scan", "Search a /24 network for scales (ping, then port 2000)");
  scan->add_option("prefix", o->prefix, "First three parts of the address with the trailing \".\", e.g. 192.168.1.")
      ->required();
  scan->add_option("--thread-count", o->threadCount, "Worker count basis (ThreadCount; at least 5 workers)")
      ->check(CLI::Range(1, 1000));
  scan->add_option("--port", o->port, "Scale port to probe (2000)")->check(CLI::Range(1, 65535));
  // CLI11 callbacks return nothing, so the run's exit code is stored in options.exitCode.
  scan->callback([o, &options] { options.exitCode = runScan(*o, options); });

  CLI::App* nettest = app.add_subcommand("nettest", "Read a scale's record 1 of file 19 a hundred times");
  nettest->add_option("address", o->addresses, "Scale address, IP or IP:PORT")->required();
  nettest->add_option("--thread-count", o->threadCount, "Most tests running at once (ThreadCount)")
      ->check(CLI::Range(1, 1000));
  nettest->add_option("--interval", o->interval, "Seconds between attempts (ErrorTryInterval)")
      ->check(CLI::Range(0.0, 86400.0));
  nettest->callback([o, &options] { options.exitCode = runNetworkTest(*o, options); });

  CLI::App* watch = app.add_subcommand("watch", "Watch scales on line until Ctrl-C (network guard)");
  watch->add_option("range", o->range,
                    "START-END (127.0.1.1-127.0.1.20 or 127.0.1.1-20); default: the settings' StartAddr, "
                    "EndAddr and NotInclude");
  watch->add_option("--exclude", o->exclude, "Host numbers not to watch, comma-separated (NotInclude)");
  watch->add_option("--port", o->port, "Scale port (2000)")->check(CLI::Range(1, 65535));
  watch->callback([o, &options] { options.exitCode = runWatch(*o, options); });
}

}  // namespace steelyard::cli
