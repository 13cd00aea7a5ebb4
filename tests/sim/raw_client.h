/*
 * Helpers that build the simulator's byte messages, a blocking TCP station that sends and reads
 * them raw, and a gtest fixture that runs a simulator over a temporary folder. cat, bcd4, le16,
 * le32 and recordImage compose the request bytes that tests pass to RawClient. RawClient's
 * receive, closedByPeer and silent wait on poll under a timeout. SimFixture starts the simulator
 * on port 0 under TempDir's folder in SetUp and counts the connections it opens.
 * awaitSessionsEnded then lets a test wait until the simulator has taken and finished all of them
 * before it inspects the scale's state.
 */
#pragma once
// A tiny raw-socket station for the simulator tests, plus a fixture that
// runs a simulator on an ephemeral port over a temporary folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/simulator.h"

namespace steelyard::sim::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Packs v as eight decimal digits, two per byte, most significant first: 12345 gives 00 01 23 45.
// Digits above the eighth are dropped.
inline Bytes bcd4(std::uint32_t v) {
  Bytes out(4);
  for (int i = 3; i >= 0; --i) {
    const unsigned two = v % 100;
    v /= 100;
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(((two / 10) << 4) | (two % 10));
  }
  return out;
}

// Little-endian: le16(0x1234) gives 34 12, and le32 continues the same order over four bytes.
inline Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
inline Bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}
inline const Bytes kVersion = le32(20160909);

// A record in the form the tests send it: BCD number, little-endian body length, then the body.
// recordImage(12345, {1, 2, 3}) is 00 01 23 45 03 00 01 02 03, nine bytes. A body over 65535 bytes
// has its length cut to 16 bits.
inline Bytes recordImage(std::uint32_t record, const Bytes& body) {
  return cat({bcd4(record), le16(static_cast<std::uint16_t>(body.size())), body});
}
inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

class RawClient {
 public:
  RawClient(const std::string& address, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    // The descriptor is closed before throwing because a constructor that throws never reaches the
    // destructor.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot connect to " + address);
    }
    // Nagle is turned off so each small request leaves at once instead of being held back to be
    // merged with later bytes.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // fd_ becomes -1, so a second call does nothing; the destructor relies on this after an explicit
  // close.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a closed peer an
      // error return rather than a SIGPIPE that would end the test process.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      done += static_cast<std::size_t>(n);
    }
  }

  // Exactly n bytes; throws when they do not arrive within timeoutMs or the
  // peer closes first.
  Bytes receive(std::size_t n, int timeoutMs = 5000) {
    Bytes out(n);
    std::size_t done = 0;
    while (done < n) {
      pollfd p{fd_, POLLIN, 0};
      // The timeout covers each wait separately, so a reply that trickles in may take longer than
      // timeoutMs in total.
      if (::poll(&p, 1, timeoutMs) != 1) throw std::runtime_error("receive timed out");
      const ssize_t got = ::recv(fd_, out.data() + done, n - done, 0);
      if (got <= 0) throw std::runtime_error("connection closed");
      done += static_cast<std::size_t>(got);
    }
    return out;
  }
  std::uint8_t receiveByte() { return receive(1)[0]; }
  Bytes exchange(const Bytes& request, std::size_t replySize) {
    send(request);
    return receive(replySize);
  }

  // True when the peer closes the connection within timeoutMs without
  // sending anything.
  bool closedByPeer(int timeoutMs = 3000) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout or a poll error counts as not closed.
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    std::uint8_t b;
    // If data was waiting, one byte of it is consumed and the result is false.
    return ::recv(fd_, &b, 1, 0) <= 0;
  }
  // True when nothing arrives within timeoutMs.
  bool silent(int timeoutMs = 200) {
    pollfd p{fd_, POLLIN, 0};
    // A close by the peer also wakes poll, so silent returns false for that as well as for
    // arriving data.
    return ::poll(&p, 1, timeoutMs) == 0;
  }

 private:
  int fd_ = -1;
};

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Two random draws go into the folder name so that concurrent test processes get separate
    // folders.
    path_ = std::filesystem::temp_directory_path() / ("sy-sim-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One scale at 127.0.0.2 on an ephemeral port.
class SimFixture : public ::testing::Test {
 protected:
  static constexpr const char* kAddress = "127.0.0.2";

  SimulatorOptions options(std::vector<std::string> addresses = {kAddress}) const {
    SimulatorOptions o;
    o.addresses = std::move(addresses);
    // With port 0 the simulator picks an ephemeral port, which tests read back through port().
    o.port = 0;
    o.root = dir_.path();
    return o;
  }
  void SetUp() override { startSim(options()); }
  void startSim(SimulatorOptions o) {
    // The old simulator is destroyed first, so it is gone before the new one starts on the same
    // addresses and folder.
    sim_.reset();
    sim_ = std::make_unique<Simulator>(std::move(o));
    sim_->start();
    // The count is compared with the new simulator's acceptedConnections, so it starts again at
    // zero.
    connectionsMade_ = 0;
  }
  // Returns only the scale at kAddress; tests that use other addresses call sim_->scale with them.
  Scale& scale() { return sim_->scale(kAddress); }
  std::unique_ptr<RawClient> connect() {
    auto client = std::make_unique<RawClient>(kAddress, sim_->port());
    ++connectionsMade_;
    return client;
  }
  // Waits until the simulator has taken every connection made so far and
  // each one's session has ended (a connection still in the listen queue
  // is not open yet).
  void awaitSessionsEnded() {
    // Polls up to 300 times at 10 ms, about three seconds, then asserts, so a session that never
    // ends fails the test instead of hanging it.
    const auto settled = [&] { return sim_->acceptedConnections() >= connectionsMade_ && sim_->openConnections() == 0; };
    for (int i = 0; i < 300 && !settled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(sim_->acceptedConnections(), connectionsMade_);
    ASSERT_EQ(sim_->openConnections(), 0u);
  }

  // Declared before sim_, and members are destroyed in reverse order, so the simulator is
  // destroyed before the folder is removed.
  TempDir dir_;
  std::unique_ptr<Simulator> sim_;
  std::uint64_t connectionsMade_ = 0;
};

}  // namespace steelyard::sim::test
