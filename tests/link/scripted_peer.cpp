/*
 * Implements the loopback peer for the tests. The constructor binds a listening socket, the
 * builder calls queue steps, and a thread accepts one connection, plays the steps in order and
 * records the first mismatch as text. start launches the thread and finish joins it and returns
 * that text. Every expect, reply, pause, close and expectEnd call must therefore come before
 * start. The byte helpers hex, toHex and concat that the tests use to write sequences also live
 * here.
 */
#include "scripted_peer.h"

#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace steelyard::link::testing {

// Pairs digits high nibble first and skips spaces anywhere, so "C2 25" and "C225" give the same
// two bytes. A non-hex character or a dangling digit throws std::invalid_argument.
Bytes hex(std::string_view text) {
  Bytes out;
  int hi = -1;
  for (char c : text) {
    if (c == ' ') continue;
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) throw std::invalid_argument("bad hex");
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  if (hi >= 0) throw std::invalid_argument("odd hex");
  return out;
}

// Gives upper-case pairs separated by spaces, such as "C2 05", the form the failure messages
// quote.
std::string toHex(const Bytes& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += d[bytes[i] >> 4];
    s += d[bytes[i] & 15];
  }
  return s;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// sin_port is left zero, so bind takes a free port, which getsockname then reads back into port_.
ScriptedPeer::ScriptedPeer(std::string address) : address_(std::move(address)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 4) != 0)
    throw std::runtime_error("scripted peer cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

// shutdown comes before the join and close only after it, so run never works on a closed
// descriptor.
ScriptedPeer::~ScriptedPeer() {
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

ScriptedPeer& ScriptedPeer::expect(Bytes bytes) {
  steps_.push_back({Step::Expect, std::move(bytes)});
  return *this;
}
ScriptedPeer& ScriptedPeer::reply(Bytes bytes) {
  steps_.push_back({Step::Reply, std::move(bytes)});
  return *this;
}
ScriptedPeer& ScriptedPeer::pause(std::chrono::milliseconds ms) {
  steps_.push_back({Step::Pause, {}, ms});
  return *this;
}
ScriptedPeer& ScriptedPeer::close() {
  steps_.push_back({Step::Close, {}});
  return *this;
}
ScriptedPeer& ScriptedPeer::expectEnd() {
  steps_.push_back({Step::End, {}});
  return *this;
}

// run reads steps_ and writes failure_ without locking, so the script must be complete before this
// call.
void ScriptedPeer::start() {
  thread_ = std::thread([this] { run(); });
}

// The join is what makes failure_ safe to read here.
std::string ScriptedPeer::finish() {
  if (thread_.joinable()) thread_.join();
  return failure_;
}

namespace {
// Reads exactly n bytes within 10 s; false on close or time-out.
bool readExact(int fd, std::uint8_t* out, std::size_t n, std::size_t& got) {
  // got reports how many bytes arrived even when the read fails, so a mismatch message can show
  // the partial data.
  got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    // Each wait is up to 10 s, so data trickling in with shorter gaps still completes.
    if (::poll(&p, 1, 10000) <= 0) return false;
    const ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}
}  // namespace

void ScriptedPeer::run() {
  pollfd lp{listenFd_, POLLIN, 0};
  if (::poll(&lp, 1, 10000) <= 0) {
    failure_ = "no connection";
    return;
  }
  const int fd = ::accept(listenFd_, nullptr, nullptr);
  if (fd < 0) {
    failure_ = "accept failed";
    return;
  }
  bool closed = false;
  // Play stops at the first failure, so later steps neither read nor send.
  for (std::size_t i = 0; i < steps_.size() && failure_.empty(); ++i) {
    const Step& s = steps_[i];
    switch (s.kind) {
      case Step::Expect: {
        // Exactly the expected count is read. Any surplus stays for the next step or for the
        // trailing check.
        Bytes got(s.bytes.size());
        std::size_t n = 0;
        const bool ok = readExact(fd, got.data(), got.size(), n);
        got.resize(n);
        if (!ok || got != s.bytes)
          failure_ =
              "step " + std::to_string(i) + ": expected [" + toHex(s.bytes) + "] got [" + toHex(got) + "]";
        break;
      }
      case Step::Reply:
        // MSG_NOSIGNAL stops a station that already closed from raising SIGPIPE in the test
        // process. A short send counts as failure.
        if (::send(fd, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.bytes.size()))
          failure_ = "step " + std::to_string(i) + ": reply not sent";
        break;
      case Step::Pause:
        std::this_thread::sleep_for(s.ms);
        break;
      case Step::Close:
        // The flag is set before the descriptor closes, so a client that sees the close can
        // already read closed() as true.
        closed_ = true;
        ::close(fd);
        closed = true;
        break;
      case Step::End: {
        std::uint8_t b = 0;
        std::size_t n = 0;
        // The step passes only when the one-byte read brings nothing. A byte that arrives is
        // reported.
        if (readExact(fd, &b, 1, n) || n != 0)
          failure_ =
              "step " + std::to_string(i) + ": expected the end of stream, got [" + toHex(Bytes{b}) + "]";
        break;
      }
    }
    if (closed) break;
  }
  // Without a close step, the peer drains until the station closes or 10 s pass in silence.
  if (!closed) {
    // Anything the station sends after the script is a fault.
    Bytes extra;
    std::uint8_t buf[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r <= 0) break;
      extra.insert(extra.end(), buf, buf + r);
    }
    // A failure recorded earlier is kept in preference to the trailing bytes.
    if (failure_.empty() && !extra.empty())
      failure_ = "unexpected bytes after the script: [" + toHex(extra) + "]";
    ::close(fd);
  }
}

}  // namespace steelyard::link::testing
