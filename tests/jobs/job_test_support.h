#pragma once
// Small fixtures for job tests: an in-process simulator on loopback
// addresses (ports chosen by the system), a recorder of job events and
// helpers to build file images.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/jobs/download_thread.h"
#include "core/jobs/main_thread_dispatcher.h"
#include "core/link/codec.h"
#include "core/store/scale_list.h"
#include "sim/simulator.h"

namespace steelyard::jobs::testing {

using namespace std::chrono_literals;

inline std::filesystem::path uniqueTempDir(const std::string& stem) {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

// "prefix.N" for N = first .. first+count-1.
inline std::vector<std::string> loopbackAddresses(const std::string& prefix, int first, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(prefix + "." + std::to_string(first + i));
  return out;
}

// A loopback address and port where nothing listens (connection refused).
inline std::string closedAddress() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(0x7F000001);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound, never listened: the port refuses
  return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

class SimScales {
 public:
  explicit SimScales(std::vector<std::string> addresses, std::uint32_t protocolVersion = 20160909)
      : root_(uniqueTempDir("sy-jobs-sim")), sim_(options(std::move(addresses), protocolVersion)) {
    sim_.start();
  }
  ~SimScales() {
    sim_.stop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // "127.x.y.z:port" of scale i (0-based), the form jobs take.
  std::string address(std::size_t i) const {
    const std::string& a = sim_.addresses().at(i);
    return a + ":" + std::to_string(sim_.port(a));
  }
  sim::Scale& scale(std::size_t i) { return sim_.scale(sim_.addresses().at(i)); }
  sim::Simulator& sim() { return sim_; }
  std::size_t size() const { return sim_.addresses().size(); }
  // Scale numbers 1..n.
  store::ScaleList scaleList() const {
    store::ScaleList list;
    for (std::size_t i = 0; i < size(); ++i) list.push_back({static_cast<int>(i + 1), address(i)});
    return list;
  }

 private:
  sim::SimulatorOptions options(std::vector<std::string> addresses, std::uint32_t version) const {
    sim::SimulatorOptions o;
    o.addresses = std::move(addresses);
    o.port = 0;
    o.root = root_;
    o.identity.protocolVersion = version;
    return o;
  }

  std::filesystem::path root_;
  sim::Simulator sim_;
};

// A file image of `count` records numbered 1..count with bodies of `bodySize`
// bytes (byte k of record r is (r + k) & 0xFF).
inline std::vector<std::uint8_t> makeFileImage(int count, std::size_t bodySize = 20) {
  link::MemoryStream s;
  std::vector<std::uint8_t> body(bodySize);
  for (int r = 1; r <= count; ++r) {
    for (std::size_t k = 0; k < bodySize; ++k) body[k] = static_cast<std::uint8_t>(r + k);
    link::WriteRecordImage(s, static_cast<std::uint32_t>(r), body);
  }
  return s.release();
}

// Records every event of a job as a text ("begin", "connected",
// "failed:<msg>", "progress:<n>", "done", "end").
class EventLog {
 public:
  void attach(TDownloadThread& job) {
    job.OnBegin = [this](TDownloadThread&, const std::string&, int n) { add("begin", n); };
    job.OnConnected = [this](TDownloadThread&, const std::string&, int n) { add("connected", n); };
    job.OnFailed = [this](TDownloadThread&, const std::string&, int n, const std::string& m) {
      add("failed:" + m, n);
    };
    job.OnProgress = [this](TDownloadThread&, const std::string&, int n, int p) {
      add("progress:" + std::to_string(p), n);
    };
    job.OnDone = [this](TDownloadThread&, const std::string&, int n) { add("done", n); };
    job.OnTerminate = [this](TDownloadThread&) { add("end", -1); };
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> numbers() const {
    std::lock_guard lock(mutex_);
    return numbers_;
  }
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  std::vector<std::chrono::steady_clock::time_point> times(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (std::size_t i = 0; i < events_.size(); ++i)
      if (events_[i].rfind(prefix, 0) == 0) out.push_back(times_[i]);
    return out;
  }

 private:
  void add(std::string e, int n) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    numbers_.push_back(n);
    times_.push_back(std::chrono::steady_clock::now());
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<int> numbers_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

// Runs a job to its end with events on its own thread (DirectDispatcher).
inline void runToEnd(TDownloadThread& job, const JobSettings& settings, EventLog* log = nullptr) {
  static DirectDispatcher direct;
  if (log) log->attach(job);
  job.setDispatcher(&direct);
  job.setSettings(std::make_shared<const JobSettings>(settings));
  job.start();
  job.waitFor();
}

// Starts a job with events on its own thread (DirectDispatcher), recorded in
// `log`; the job suspends itself as it begins, so it stops at its next gate,
// before connecting.
inline void startSuspended(TDownloadThread& job, EventLog& log) {
  static DirectDispatcher direct;
  log.attach(job);
  job.OnBegin = [begin = job.OnBegin](TDownloadThread& s, const std::string& ip, int n) {
    begin(s, ip, n);
    s.suspend();
  };
  job.setDispatcher(&direct);
  job.start();
}

inline JobSettings fastSettings(int errorTryCount = 0) {
  JobSettings s;
  s.errorTryInterval = 20ms;
  s.errorTryCount = errorTryCount;
  return s;
}

// Pumps the dispatcher until pred holds or `rounds` rounds of 10 ms passed.
template <typename Pred>
bool pumpUntil(QueuedDispatcher& dispatcher, Pred pred, int rounds = 1000) {
  for (int i = 0; i < rounds; ++i) {
    if (pred()) return true;
    dispatcher.processEvents(10ms);
  }
  return pred();
}

}  // namespace steelyard::jobs::testing
