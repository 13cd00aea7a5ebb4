#pragma once
// The scale simulator: serves the scale side of the command protocol and
// the SQL service on one or many loopback addresses, each address a scale
// of its own (see Scale).
//
//   steelyard::sim::SimulatorOptions options;
//   options.addresses = {"127.0.0.2"};
//   options.port = 0;                       // ephemeral, for tests
//   options.root = tempDir;
//   steelyard::sim::Simulator sim(options);
//   sim.start();
//   connect to sim.addresses()[0] : sim.port() ...
//   sim.scale("127.0.0.2").setFaults(...);
//   sim.scale("127.0.0.2").fileImage(37);
//   sim.stop();
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/faults.h"
#include "sim/scale.h"

namespace steelyard::sim {

struct SimulatorOptions {
  // Addresses, one scale each: loopback by default, a LAN address of this
  // computer when named. See parseAddresses.
  std::vector<std::string> addresses{"127.0.0.2"};
  // 2000 for real use; 0 picks a free port per address (tests).
  std::uint16_t port = 2000;
  // Each scale keeps its files in root/<address>/.
  std::filesystem::path root = "steelyard-sim-data";
  ScaleIdentity identity;
  Faults faults;  // the initial faults of every scale
  bool seed = false;
  bool seedOddSales = false;  // also add the records of oddSales to file 48
  // Receives one line per served command (and per connection event); none = quiet.
  std::function<void(std::string_view line)> log;
};

// Expands "127.0.1.1-127.0.1.250", "127.0.1.1-250" and comma-separated lists
// of these into addresses; a LAN address ("192.168.1.50") is taken when
// named. Throws std::invalid_argument for anything that is not one host's
// IPv4 address, for ranges that run backwards or mix loopback and LAN
// addresses, and for duplicates.
std::vector<std::string> parseAddresses(std::string_view text);

class Simulator {
 public:
  explicit Simulator(SimulatorOptions options);
  ~Simulator();  // stops
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The constructor creates the scales (loading their files from the root
  // folder), so scale() works before start().
  // Binds every address and starts serving; throws std::runtime_error when
  // an address cannot be bound. Seeds the scales when the options say so.
  void start();
  // Closes the listeners and every connection, joins all threads and writes
  // the scales' files. Idempotent.
  void stop();
  bool running() const { return running_.load(); }

  // The port of the first address (all share it unless options.port is 0).
  std::uint16_t port() const;
  std::uint16_t port(const std::string& address) const;
  const std::vector<std::string>& addresses() const { return options_.addresses; }

  // Throws std::out_of_range for an address the simulator does not serve.
  Scale& scale(const std::string& address);
  // Sets the faults of every scale.
  void setFaults(const Faults& faults);

  std::uint64_t servedCommands() const;
  std::size_t openConnections() const;
  // Connections taken from the listeners since start, ended ones included.
  std::uint64_t acceptedConnections() const { return accepted_.load(); }

 private:
  struct Listener;
  struct Connection;
  // The epoll set of the wake-up pipe (tag 0) and the listeners (tag i + 1).
  void watchForConnections();
  void acceptLoop();
  void closeWakeUps();  // the pipe and the epoll set
  void accept(Listener& listener);
  void reapFinished();

  SimulatorOptions options_;
  std::map<std::string, std::unique_ptr<Scale>> scales_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  int wakePipe_[2] = {-1, -1};
  int acceptSet_ = -1;
  static constexpr std::uint64_t kWakeTag = 0;
  std::thread acceptThread_;
  std::thread flushThread_;
  std::atomic<bool> running_{false};

  mutable std::mutex connectionsMutex_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::atomic<std::uint64_t> accepted_{0};

  std::mutex flushWaitMutex_;
  std::condition_variable flushWake_;
  std::atomic<bool> stopping_{false};
};

}  // namespace steelyard::sim
