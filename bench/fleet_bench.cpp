// A chain's morning: 10,000 PLUs to 1,000 simulated scales (steelyard-sim in
// a process of its own on 127.0.1.1-127.0.4.232, protocol 20160909) through
// the job runner, as the station runs it:
//   (a) the full download in block mode, (b) the same in record mode,
//   (c) the incremental download of 500 changed PLUs.
// Each beside the parallel loopback floor of the same run: as many 150-byte
// request / 1-byte acknowledge round trips over as many connections, at the
// same ThreadCount, against a bare acknowledger, with no station logic.
// Counters: records/s, ratio to the floor, the station's peak RSS and CPU
// seconds, the simulator's CPU seconds and its resident memory per scale.
//
// Goals on a 2-core machine: (a) < 20 s, (b) >= 0.85 of the floor,
// (c) < 5 s, station RSS < 150 MB.
// STEELYARD_FLEET_THREADS sets ThreadCount (default 20).
//
// Seen on the 2-core machine, quiet before each run (ThreadCount 20; 250):
// (a) 3.8 s; 3.75 s. (b) 0.87-0.89 of the floor; 0.84, the station
// spending 1.14 (1.22) times the CPU of the floor's bare client per round
// trip and the simulator 1.13-1.17 (1.16) times the bare server's. (c) in block
// mode 1.2 s; 1.3 s; in record mode 7.5-8.0 s, 0.56-0.74 of its floor;
// 8.6 s, 0.84 (500 round trips per scale: record mode cannot reach 5 s).
// Station peak RSS 18-22 MB; 64-67 MB. Simulator 2.2 MB per scale holding
// 10,000 PLUs.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/content/plu_jobs.h"
#include "core/content/plu_table.h"
#include "core/content/station_config.h"
#include "core/jobs/job_runner.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"
#include "core/link/tcp_client.h"
#include "core/store/scale_table.h"
#include "core/store/transaction_guard.h"

namespace {

using namespace steelyard;
namespace fs = std::filesystem;

constexpr int kScales = 1000;
constexpr int kPlus = 10000;
constexpr int kChanged = 500;
constexpr std::size_t kFloorRequest = 150;

int threadCount() {
  const char* text = std::getenv("STEELYARD_FLEET_THREADS");
  return text ? std::max(1, std::atoi(text)) : 20;
}

// A memory figure of /proc/<pid>/status in KiB ("VmHWM:" the peak, "VmRSS:" now).
long statusKiB(const std::string& pid, const std::string& field) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return 0;
}
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double cpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double selfCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return cpuSeconds(u);
}
// utime + stime of another process.
double processCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The floor's server: a thread per connection reading requests and answering
// each with one byte, in a process of its own (forked before any thread).
[[noreturn]] void acknowledge(int listener) {
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd] {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::uint8_t buffer[kFloorRequest];
      const std::uint8_t ack = 0x06;
      for (;;) {
        std::size_t got = 0;
        while (got < kFloorRequest) {
          const ssize_t n = ::recv(fd, buffer + got, kFloorRequest - got, 0);
          if (n <= 0) {
            ::close(fd);
            return;
          }
          got += static_cast<std::size_t>(n);
        }
        if (::send(fd, &ack, 1, MSG_NOSIGNAL) != 1) break;
      }
      ::close(fd);
    }).detach();
  }
}

class Fleet {
 public:
  Fleet() {
    startFloorServer();
    content::setStationConfig(std::make_shared<store::TXDBConfig>());
    port_ = static_cast<std::uint16_t>(20000 + std::random_device{}() % 20000);
    fillStation();
    startSimulator();
  }
  ~Fleet() {
    for (pid_t pid : {sim_, floor_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Runs one PLU job per scale under the runner; the run's wall seconds.
  template <typename Job>
  double download(bool blocks) {
    jobs::QueuedDispatcher dispatcher;
    jobs::JobSettings settings;
    settings.threadCount = threadCount();
    settings.errorTryCount = 1;
    settings.batchWriteRecord = blocks;
    jobs::JobRunner runner(dispatcher, settings);
    int failed = 0;
    std::string lastError;
    runner.onJobEnded = [&](const jobs::JobOutcome& o) {
      if (!o.succeeded) {
        ++failed;
        lastError = o.lastError;
      }
    };
    const auto start = std::chrono::steady_clock::now();
    runner.RunJobsOnScales(jobs::jobClass<Job>(), scales_, jobs::JobValue(station_.database), {});
    runner.waitForAll();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) throw std::runtime_error(std::to_string(failed) + " jobs failed: " + lastError);
    return seconds;
  }

  // Every scale holds `expected` PLUs.
  void check(std::uint32_t expected) {
    for (const auto& s : scales_) {
      link::TTCPClient client;
      const jobs::ScaleAddress a = jobs::splitScaleAddress(s.address);
      client.SetRemote(a.host, a.port);
      client.Connect();
      const std::uint32_t held = link::ScaleCountRecords(client, link::kFilePLU, link::kSelectorGeneric);
      if (held != expected)
        throw std::runtime_error(s.address + " holds " + std::to_string(held) + " PLUs, not " +
                                 std::to_string(expected));
    }
  }

  // The floor: `perConnection` round trips on each of kScales connections,
  // ThreadCount connections at a time. Wall seconds.
  double floor(int perConnection) {
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threadCount(); ++t) {
      workers.emplace_back([&] {
        std::uint8_t request[kFloorRequest] = {};
        while (next.fetch_add(1) < kScales) {
          const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
          const int one = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          sockaddr_in addr{};
          addr.sin_family = AF_INET;
          addr.sin_port = htons(floorPort_);
          addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("the floor's server does not answer");
          for (int i = 0; i < perConnection; ++i) {
            std::uint8_t ack = 0;
            if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request) ||
                ::recv(fd, &ack, 1, MSG_WAITALL) != 1)
              throw std::runtime_error("the floor's connection broke");
          }
          ::close(fd);
        }
      });
    }
    for (auto& w : workers) w.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // 500 PLUs change price and move above every scale's watermark (each
  // round above the last).
  void changePlus() {
    store::Connection& c = station_.database->mainConnection();
    store::TransactionGuard tx(c);
    ++changeRound_;
    for (int n = 1; n <= kChanged; ++n) {
      content::PluRecord p = plu(n * (kPlus / kChanged));
      p.SLPRC = link::Amount::fromUnits(99999 + changeRound_);
      p.RVER = kPlus * changeRound_ + n;
      content::replacePlu(c, p);
    }
    tx.commit();
  }

  pid_t simulator() const { return sim_; }
  pid_t floorServer() const { return floor_; }

 private:
  static content::PluRecord plu(int n) {
    content::PluRecord p;
    p.PLUNO = n;
    p.RVER = n;
    p.F1F2 = "02";
    p.INGRE = "水, 糖, 盐";
    p.ITEMCODE = std::to_string(100000 + n);
    p.PLUNAME = "商品 " + std::to_string(n);
    p.SLPRC = link::Amount::fromUnits(12345 + n);
    p.CSPRC = link::Amount::fromUnits(9876 + n);
    p.barcodes = {"69" + std::to_string(10000000000 + n)};
    return p;
  }

  void startFloorServer() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("the floor's server cannot listen");
    floorPort_ = ntohs(addr.sin_port);
    floor_ = ::fork();
    if (floor_ == 0) acknowledge(listener);
    ::close(listener);
  }

  void fillStation() {
    store::Connection& c = station_.database->mainConnection();
    store::TransactionGuard tx(c);
    for (int n = 1; n <= kPlus; ++n) content::replacePlu(c, plu(n));
    for (int i = 0; i < kScales; ++i) {
      const std::uint32_t host = (127u << 24) + (1u << 8) + 1 + static_cast<std::uint32_t>(i);
      const std::string address = std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) +
                                  "." + std::to_string((host >> 8) & 0xFF) + "." +
                                  std::to_string(host & 0xFF) + ":" + std::to_string(port_);
      store::addScale(c, store::ScaleRecord{i + 1, address, {}, true, {}});
      scales_.push_back({i + 1, address});
    }
    tx.commit();
  }

  void startSimulator() {
    const fs::path program =
        fs::read_symlink("/proc/self/exe").parent_path() / ".." / "src" / "sim" / "steelyard-sim";
    if (!fs::exists(program)) throw std::runtime_error("build steelyard-sim first");
    const std::string root = (station_.root / "sim").string();
    const std::string port = std::to_string(port_);
    sim_ = ::fork();
    if (sim_ == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::execl(program.c_str(), "steelyard-sim", "--listen", "127.0.1.1-127.0.4.232", "--port", port.c_str(),
              "--root", root.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Ready when the last scale answers.
    for (int i = 0; i < 600; ++i) {
      link::TTCPClient client;
      client.SetRemote("127.0.4.232", port_);
      try {
        client.Connect();
        if (client.Connected()) return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("steelyard-sim did not start");
  }

  bench::BenchStation station_{"sy-fleet-bench"};
  store::ScaleList scales_;
  std::uint16_t port_ = 0;
  std::uint16_t floorPort_ = 0;
  pid_t sim_ = -1;
  pid_t floor_ = -1;
  int changeRound_ = 0;
};

Fleet& fleet() {
  static Fleet f;
  return f;
}

double floorRate = 0;  // round trips per second of the last floor

void BM_Floor(benchmark::State& state) {
  const int perConnection = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double cpu = selfCpuSeconds();
    const double serverCpu = processCpuSeconds(fleet().floorServer());
    const double seconds = fleet().floor(perConnection);
    state.SetIterationTime(seconds);
    floorRate = static_cast<double>(kScales) * perConnection / seconds;
    // What the bare round trips cost each side, beside the station's and
    // the simulator's CPU seconds for as many records.
    state.counters["client_cpu_s"] = selfCpuSeconds() - cpu;
    state.counters["server_cpu_s"] = processCpuSeconds(fleet().floorServer()) - serverCpu;
  }
  state.counters["round_trips_per_s"] = floorRate;
}

template <typename Job>
void runDownload(benchmark::State& state, bool blocks, int recordsPerScale, std::uint32_t held) {
  Fleet& f = fleet();
  for (auto _ : state) {
    resetPeakRss();
    const double cpu = selfCpuSeconds();
    const double simCpu = processCpuSeconds(f.simulator());
    const double seconds = f.download<Job>(blocks);
    state.SetIterationTime(seconds);
    const double rate = static_cast<double>(kScales) * recordsPerScale / seconds;
    state.counters["wall_s"] = seconds;
    state.counters["records_per_s"] = rate;
    state.counters["vs_floor"] = floorRate > 0 ? rate / floorRate : 0;
    state.counters["station_peak_rss_MB"] = static_cast<double>(statusKiB("self", "VmHWM:")) / 1024;
    state.counters["station_cpu_s"] = selfCpuSeconds() - cpu;
    state.counters["sim_cpu_s"] = processCpuSeconds(f.simulator()) - simCpu;
    // What each scale costs the simulator, holding its PLUs.
    state.counters["sim_rss_KiB_per_scale"] =
        static_cast<double>(statusKiB(std::to_string(f.simulator()), "VmRSS:")) / kScales;
    f.check(held);
  }
}

void BM_FullBlockMode(benchmark::State& state) {
  runDownload<content::TDownloadPLUAllThread>(state, true, kPlus, kPlus);
}
void BM_FullRecordMode(benchmark::State& state) {
  runDownload<content::TDownloadPLUAllThread>(state, false, kPlus, kPlus);
}
void BM_IncrementalRecordMode(benchmark::State& state) {
  fleet().changePlus();
  runDownload<content::TDownloadPLUUpdateThread>(state, false, kChanged, kPlus);
}
void BM_IncrementalBlockMode(benchmark::State& state) {
  fleet().changePlus();
  runDownload<content::TDownloadPLUUpdateThread>(state, true, kChanged, kPlus);
}

// In this order: each download after its floor; the incremental one finds
// the watermarks the full ones left.
BENCHMARK(BM_Floor)->Arg(kPlus)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FullBlockMode)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FullRecordMode)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Floor)->Arg(kChanged)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IncrementalRecordMode)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IncrementalBlockMode)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
