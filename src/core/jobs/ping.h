#pragma once
// ICMP echo for the scale search and the network guard: a request of 40
// data bytes of 0xAA with time-to-live 64, answered only by an echo reply
// that carries our identifier and sequence number.
//
// Linux offers two ways to send an echo: ping sockets (SOCK_DGRAM /
// IPPROTO_ICMP, allowed to the groups in net.ipv4.ping_group_range) and raw
// sockets (root or CAP_NET_RAW). The way is chosen at run time, the first
// that this process may open; when neither may be opened, ping() answers
// Unavailable and callers probe the scale port directly instead.
#include <chrono>
#include <string>
#include <string_view>

namespace steelyard::jobs {

enum class PingMethod {
  Datagram,  // ping socket: the kernel sets the identifier and filters replies
  Raw,       // raw socket: we see every ICMP packet and filter ourselves
  None,      // neither may be opened by this process
};

enum class PingResult {
  Reply,        // an echo reply to this very request arrived in time
  NoReply,      // time-out, unreachable, or an address that cannot be formed
  Unavailable,  // this process may not send ICMP echo at all
};

inline constexpr std::size_t kPingDataSize = 40;
inline constexpr unsigned char kPingDataByte = 0xAA;
inline constexpr int kPingTimeToLive = 64;

// Tries the two ways now, in order, by opening (and closing) a socket of
// each kind. Not cached: for tests that change the process's rights.
PingMethod probePingMethod();

// The way this process uses: probePingMethod() once, at the first call.
PingMethod pingMethod();

std::string_view pingMethodName(PingMethod method);

// One echo to address (a dotted IPv4 address, normalised as the TCP client
// does, or a host name), waiting at most timeout for its reply.
PingResult ping(std::string_view address, std::chrono::milliseconds timeout);

// ping() with an explicit way (tests, and ping() itself).
PingResult ping(std::string_view address, std::chrono::milliseconds timeout, PingMethod method);

}  // namespace steelyard::jobs
