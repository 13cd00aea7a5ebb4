// One 1,000-record file sent to 250 simulated scales (127.0.1.1-250) through
// the job runner with ThreadCount 1, 20 and 250: total time, records per
// second, the station's peak memory and the speed-up over ThreadCount 1.
// The simulator runs as a separate process (steelyard-sim next to this
// build) so that the memory figure is the station's own; when the program
// is missing it runs in-process.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "core/jobs/file_name_jobs.h"
#include "core/jobs/job_runner.h"
#include "core/link/codec.h"
#include "sim/simulator.h"

namespace {

namespace fs = std::filesystem;
using namespace steelyard;

constexpr int kScales = 250;
constexpr int kRecords = 1000;

// Peak resident memory of this process in KiB (VmHWM).
long peakRssKiB() {
  // /proc/self/status holds a line like "VmHWM:   123456 kB"; stol skips the spaces and stops at "
  // kB". Returns 0 when the line is absent.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
// Lets VmHWM start again from the current size.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

class Station {
 public:
  Station() {
    std::random_device rd;
    // A random suffix and port (30000 to 49999) let separate runs share the machine.
    dir_ = fs::temp_directory_path() / ("sy-jobs-bench-" + std::to_string(rd()));
    fs::create_directories(dir_);
    port_ = static_cast<std::uint16_t>(30000 + rd() % 20000);
    writeFileImage();
    // The simulator is looked for at ../src/sim/steelyard-sim relative to this executable's
    // directory.
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / ".." / "src" / "sim" / "steelyard-sim";
    if (fs::exists(program)) {
      startProcess(program);
    } else {
      sim::SimulatorOptions o;
      o.addresses = sim::parseAddresses("127.0.1.1-250");
      o.port = port_;
      o.root = dir_ / "sim";
      inProcess_ = std::make_unique<sim::Simulator>(o);
      inProcess_->start();
    }
  }
  // Stops and reaps the child, or stops the in-process simulator, then removes the folder. The
  // error_code keeps a failed removal from throwing.
  ~Station() {
    if (child_ > 0) {
      ::kill(child_, SIGTERM);
      ::waitpid(child_, nullptr, 0);
    }
    inProcess_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  store::ScaleList scales() const {
    store::ScaleList list;
    // Scale i is paired with "127.0.1.i:port".
    for (int i = 1; i <= kScales; ++i) list.push_back({i, "127.0.1." + std::to_string(i) + ":" + std::to_string(port_)});
    return list;
  }
  std::string image() const { return (dir_ / "plu.img").string(); }
  bool separateProcess() const { return child_ > 0; }

 private:
  void writeFileImage() {
    link::MemoryStream s;
    std::vector<std::uint8_t> body(60);
    for (int r = 1; r <= kRecords; ++r) {
      // Byte k of record r is r × 31 + k cut to 8 bits; for example, r = 9 and k = 0 gives 279,
      // which becomes 23.
      for (std::size_t k = 0; k < body.size(); ++k) body[k] = static_cast<std::uint8_t>(r * 31 + k);
      link::WriteRecordImage(s, static_cast<std::uint32_t>(r), body);
    }
    s.saveToFile((dir_ / "plu.img").string());
  }
  void startProcess(const fs::path& program) {
    const std::string port = std::to_string(port_);
    const std::string root = (dir_ / "sim").string();
    child_ = ::fork();
    if (child_ == 0) {
      ::execl(program.c_str(), program.c_str(), "--listen", "127.0.1.1-250", "--port", port.c_str(), "--root",
              root.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready when the last scale accepts a connection.
    for (int i = 0; i < 200; ++i) {
      // Up to 200 tries, 25 ms apart, about 5 s in all. If none connects, it returns anyway.
      link::TTCPClient probe;
      probe.SetRemote("127.0.1.250", port_);
      probe.Connect();
      if (probe.Connected()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  fs::path dir_;
  std::uint16_t port_ = 0;
  // Above 0 only in the parent after fork() succeeds; -1 for the in-process simulator.
  pid_t child_ = -1;
  std::unique_ptr<sim::Simulator> inProcess_;
};

// One static Station is shared by all three thread counts, so the simulator is started once.
Station& station() {
  static Station s;
  return s;
}

// Set by the ThreadCount 1 run. If that run has not happened, for example when it is filtered out,
// speedup_vs_1 is reported as 0.
double baselineSeconds = 0;

void BM_SendFileTo250Scales(benchmark::State& state) {
  const int threadCount = static_cast<int>(state.range(0));
  Station& s = station();
  double seconds = 0;
  long peakKiB = 0;
  int failed = 0;
  for (auto _ : state) {
    jobs::QueuedDispatcher dispatcher;
    jobs::JobSettings settings;
    settings.threadCount = threadCount;
    settings.errorTryCount = 1;
    settings.logWithTime = false;
    // Resetting before each run makes the peak cover this run only, starting from the current
    // size.
    resetPeakRss();
    const auto start = std::chrono::steady_clock::now();
    {
      jobs::JobRunner runner(dispatcher, settings);
      // Failures add up across iterations and are reported as failed_jobs.
      runner.onJobEnded = [&](const jobs::JobOutcome& o) { failed += o.succeeded ? 0 : 1; };
      runner.RunJobsOnScales(jobs::jobClass<jobs::TDownloadPLUFileNameThread>(), s.scales(), s.image(), {});
      runner.waitForAll({}, std::chrono::milliseconds(20));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakKiB = peakRssKiB();
    state.SetIterationTime(seconds);
  }
  if (threadCount == 1) baselineSeconds = seconds;
  state.counters["total_s"] = seconds;
  // For example, 250 × 1,000 = 250,000 records in 10 s gives 25,000 records per second.
  state.counters["records_per_s"] = kScales * kRecords / seconds;
  state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["speedup_vs_1"] = baselineSeconds > 0 ? baselineSeconds / seconds : 0;
  state.counters["failed_jobs"] = failed;
  state.SetLabel(s.separateProcess() ? "simulator in its own process" : "simulator in-process");
}

// Each thread count gets one iteration, timed in seconds by the clock above.
BENCHMARK(BM_SendFileTo250Scales)->Arg(1)->Arg(20)->Arg(250)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
