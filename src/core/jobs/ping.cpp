/*
 * Sends one ICMP echo request to an IPv4 address and waits for the matching reply. Which socket
 * kind to use is probed once per process, ping socket first, then raw. ping() builds the request
 * with an identifier and a per-process sequence number. It then reads replies until one matches
 * source, identifier and sequence, or the time-out passes. Each socket is opened per call and
 * closed by SocketGuard on every return path.
 */
#include "core/jobs/ping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "core/link/tcp_client.h"

namespace steelyard::jobs {
namespace {

constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::size_t kIcmpHeadSize = 8;

// Every echo of the process gets its own sequence number, so that concurrent
// pings (one per worker or guard thread) never take each other's replies.
std::atomic<std::uint16_t> nextSequence{1};

int openIcmpSocket(PingMethod method) {
  const int type = method == PingMethod::Datagram ? SOCK_DGRAM : SOCK_RAW;
  return ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

// These errors mean the process may not open such a socket at all, as opposed to a passing
// failure.
bool deniedError(int err) { return err == EACCES || err == EPERM || err == EPROTONOSUPPORT; }

std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  // Sums 16-bit big-endian words; an odd last byte counts as the high byte of a word padded with
  // zero.
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (size % 2) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

// The address as the TCP client would form it: a leading digit means a
// dotted address (four decimal parts, normalised), anything else a name.
// "192.168.11" is neither (it is not widened to 192.168.0.11).
bool resolve(std::string_view address, in_addr& out) {
  if (address.empty()) return false;
  const std::string host = link::TIpSocket::NormalizeHost(address);
  // A dotted address must parse whole; a name goes through the resolver and takes its first IPv4
  // result.
  if (host[0] >= '0' && host[0] <= '9') return ::inet_pton(AF_INET, host.c_str(), &out) == 1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return true;
}

class SocketGuard {
 public:
  explicit SocketGuard(int fd) : fd_(fd) {}
  ~SocketGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

PingMethod probePingMethod() {
  // The first kind that opens wins; the socket is closed at once, as only the permission is
  // tested.
  for (PingMethod method : {PingMethod::Datagram, PingMethod::Raw}) {
    const int fd = openIcmpSocket(method);
    if (fd >= 0) {
      ::close(fd);
      return method;
    }
  }
  return PingMethod::None;
}

PingMethod pingMethod() {
  static std::once_flag once;
  static PingMethod method = PingMethod::None;
  // call_once makes the probe run once even when threads ping at the same time; later calls reuse
  // the result.
  std::call_once(once, [] { method = probePingMethod(); });
  return method;
}

std::string_view pingMethodName(PingMethod method) {
  switch (method) {
    case PingMethod::Datagram: return "ping socket";
    case PingMethod::Raw: return "raw socket";
    case PingMethod::None: break;
  }
  return "none";
}

PingResult ping(std::string_view address, std::chrono::milliseconds timeout) {
  return ping(address, timeout, pingMethod());
}

PingResult ping(std::string_view address, std::chrono::milliseconds timeout, PingMethod method) {
  if (method == PingMethod::None) return PingResult::Unavailable;
  in_addr target{};
  // A name or address that does not resolve counts as no reply, not as unavailable.
  if (!resolve(address, target)) return PingResult::NoReply;

  SocketGuard sock(openIcmpSocket(method));
  if (sock.fd() < 0) return deniedError(errno) ? PingResult::Unavailable : PingResult::NoReply;
  const int ttl = kPingTimeToLive;
  ::setsockopt(sock.fd(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = target;

  // A ping socket gets its identifier from the kernel (its local "port");
  // binding first lets us read it back and match it.
  std::uint16_t ident = 0;
  if (method == PingMethod::Datagram) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding the zeroed address to port 0 lets the kernel choose the identifier, which
    // getsockname then reads back.
    if (::bind(sock.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return PingResult::NoReply;
    socklen_t len = sizeof local;
    if (::getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return PingResult::NoReply;
    ident = ntohs(local.sin_port);
  } else {
    // A raw socket sees every echo reply on the host, so the process id, cut to 16 bits, serves as
    // identifier.
    ident = static_cast<std::uint16_t>(::getpid());
  }
  const std::uint16_t sequence = nextSequence.fetch_add(1);

  std::array<std::uint8_t, kIcmpHeadSize + kPingDataSize> request{};
  request[0] = kEchoRequest;
  request[1] = 0;
  request[4] = static_cast<std::uint8_t>(ident >> 8);
  request[5] = static_cast<std::uint8_t>(ident);
  request[6] = static_cast<std::uint8_t>(sequence >> 8);
  request[7] = static_cast<std::uint8_t>(sequence);
  std::memset(request.data() + kIcmpHeadSize, kPingDataByte, kPingDataSize);
  // The checksum is computed with its own two bytes still zero, then stored big-endian.
  const std::uint16_t sum = internetChecksum(request.data(), request.size());
  request[2] = static_cast<std::uint8_t>(sum >> 8);
  request[3] = static_cast<std::uint8_t>(sum);

  if (::sendto(sock.fd(), request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
               sizeof to) != static_cast<ssize_t>(request.size()))
    return PingResult::NoReply;

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  std::array<std::uint8_t, 1500> buffer{};
  for (;;) {
    // Rounded up, so that the wait never ends before the time-out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return PingResult::NoReply;
    pollfd pfd{sock.fd(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    // A signal interrupting the wait restarts it with the time left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return PingResult::NoReply;

    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t got = ::recvfrom(sock.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                   &fromLen);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return PingResult::NoReply;
    }
    // Packets from other hosts are skipped, not treated as failure, and the loop waits on for the
    // remaining time.
    if (from.sin_addr.s_addr != target.s_addr) continue;

    // A raw socket hands over the IP header too (and every ICMP packet of
    // the host, our own request on loopback among them).
    std::size_t offset = 0;
    if (method == PingMethod::Raw) {
      if (got < 20) continue;
      // The low four bits of the first byte give the IP header length in 32-bit words, e.g. 5
      // means 20 bytes.
      offset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
    }
    if (static_cast<std::size_t>(got) < offset + kIcmpHeadSize) continue;
    const std::uint8_t* icmp = buffer.data() + offset;
    const std::uint16_t replyIdent = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
    const std::uint16_t replySequence = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
    // Our own request seen on loopback has the request type, not the reply type, and so is skipped
    // here.
    if (icmp[0] == kEchoReply && icmp[1] == 0 && replyIdent == ident && replySequence == sequence)
      return PingResult::Reply;
  }
}

}  // namespace steelyard::jobs
