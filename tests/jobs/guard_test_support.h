#pragma once
// Network guard fixtures: quick check timing and simulated scales on port
// 2000 of their own loopback addresses that can be switched off and on.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/jobs/guard_thread.h"
#include "job_test_support.h"
#include "sim/simulator.h"

namespace steelyard::jobs::testing {

// Checks often; the station pauses 1 to 6 seconds between checks.
inline GuardTiming quickTiming() {
  using namespace std::chrono_literals;
  GuardTiming t;
  t.pingTimeout = 1000ms;
  t.minPause = 10ms;
  t.pauseSpread = 40ms;
  return t;
}

// A scale on port 2000 of one loopback address, reporting the version
// "<version> <address>"; each version record waits replyDelayMs.
class Scale2000 {
 public:
  Scale2000(std::string address, const std::string& version, int replyDelayMs = 0)
      : root_(uniqueTempDir("sy-guard-sim")) {
    options_.addresses = {address};
    options_.port = kScalePort;
    options_.root = root_;
    options_.identity.systemVersion = version + " " + address;
    options_.faults.replyDelayMs = replyDelayMs;
    switchOn();
  }
  ~Scale2000() {
    sim_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  Scale2000(const Scale2000&) = delete;
  Scale2000& operator=(const Scale2000&) = delete;

  void switchOn() {
    sim_ = std::make_unique<sim::Simulator>(options_);
    sim_->start();
  }
  void switchOff() { sim_.reset(); }
  std::size_t openConnections() const { return sim_ ? sim_->openConnections() : 0; }

 private:
  std::filesystem::path root_;
  sim::SimulatorOptions options_;
  std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace steelyard::jobs::testing
