#pragma once
// A loopback TCP peer that plays a script against the station: it expects
// exact bytes, replies with scripted bytes, pauses or closes. After the
// script it reads until the station closes and reports any byte the script
// did not expect.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace steelyard::link::testing {

using Bytes = std::vector<std::uint8_t>;

// "C2 25 FF" -> {0xC2, 0x25, 0xFF}; spaces are ignored.
Bytes hex(std::string_view text);
std::string toHex(const Bytes& bytes);
Bytes concat(std::initializer_list<Bytes> parts);

class ScriptedPeer {
 public:
  // Listens on an ephemeral port of `address` (127.0.0.0/8).
  explicit ScriptedPeer(std::string address = "127.0.0.1");
  ~ScriptedPeer();

  ScriptedPeer& expect(Bytes bytes);
  ScriptedPeer& expect(std::string_view hexText) { return expect(hex(hexText)); }
  ScriptedPeer& reply(Bytes bytes);
  ScriptedPeer& reply(std::string_view hexText) { return reply(hex(hexText)); }
  ScriptedPeer& pause(std::chrono::milliseconds ms);
  ScriptedPeer& close();      // closes the connection at this point of the script
  ScriptedPeer& expectEnd();  // the station's end of stream, with nothing before it

  // Accepts one connection and plays the script on a thread of its own.
  void start();
  std::uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  // The script's close step has run.
  bool closed() const { return closed_.load(); }

  // Waits for the script to end (and, unless the script closed, for the
  // station to close); returns "" or what went wrong.
  std::string finish();

 private:
  struct Step {
    enum Kind { Expect, Reply, Pause, Close, End } kind;
    Bytes bytes;
    std::chrono::milliseconds ms{0};
  };
  void run();

  std::string address_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<Step> steps_;
  std::thread thread_;
  std::string failure_;
  std::atomic<bool> closed_{false};
};

}  // namespace steelyard::link::testing
