// ICMP echo: replies on loopback, addresses that never pass, the choice of
// the way at run time (ping socket, raw socket, none) and the time-out. The
// cases that change the process's rights or network settings run in a
// forked child inside a network namespace of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "core/jobs/ping.h"

namespace steelyard::jobs {
namespace {

using namespace std::chrono_literals;

// Runs body in a forked child and returns its exit code (-1 when it did
// not exit normally).
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writeFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A private network namespace with its loopback up: nothing sent there
// leaves this child.
bool enterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::strcpy(ifr.ifr_name, "lo");
  bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  if (fd >= 0) ::close(fd);
  return up;
}

// Whether this test process may create network namespaces at all.
bool namespacesAvailable() {
  return inChild([] { return enterPrivateNetwork() ? 0 : 1; }) == 0;
}

constexpr int kSetupFailed = 90;

TEST(Ping, LoopbackAddressesAnswer) {
  if (pingMethod() == PingMethod::None) GTEST_SKIP() << "this process may not send ICMP echo";
  for (const char* address : {"127.0.0.1", "127.0.61.77", "127.255.1.254"})
    EXPECT_EQ(ping(address, 1000ms), PingResult::Reply) << address;
}

TEST(Ping, AddressesThatCannotBeFormedNeverPass) {
  if (pingMethod() == PingMethod::None) GTEST_SKIP() << "this process may not send ICMP echo";
  // Three parts are not widened to an address ("127.0.31" is not 127.0.0.31),
  // so a prefix typed without its last "." finds nothing.
  for (const char* address : {"", "127.0.31", "127.0.3254", "127.0.0.1.5", "127..0.1"})
    EXPECT_EQ(ping(address, 300ms), PingResult::NoReply) << address;
}

TEST(Ping, WithoutAnyWayTheAnswerIsUnavailable) {
  EXPECT_EQ(ping("127.0.0.1", 300ms, PingMethod::None), PingResult::Unavailable);
}

TEST(Ping, MethodIsTheFirstThisProcessMayOpen) {
  // Whatever this machine allows, the cached choice is what a probe finds.
  EXPECT_EQ(pingMethod(), probePingMethod());
  if (::geteuid() == 0) {
    EXPECT_NE(pingMethod(), PingMethod::None);
  }
}

TEST(Ping, PingSocketIsPreferredWhereTheGroupRangeAllowsIt) {
  if (!namespacesAvailable()) GTEST_SKIP() << "needs network namespaces";
  const int code = inChild([] {
    if (!enterPrivateNetwork()) return kSetupFailed;
    // The group range is a setting of each network namespace.
    if (!writeFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) return kSetupFailed;
    if (probePingMethod() != PingMethod::Datagram) return 1;
    if (ping("127.0.0.1", 1000ms, PingMethod::Datagram) != PingResult::Reply) return 2;
    if (ping("127.0.9.9", 1000ms, PingMethod::Datagram) != PingResult::Reply) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(Ping, WithoutRightsNeitherWayOpens) {
  if (::geteuid() != 0 || !namespacesAvailable()) GTEST_SKIP() << "needs root to drop rights";
  const int code = inChild([] {
    if (!enterPrivateNetwork()) return kSetupFailed;
    if (!writeFile("/proc/sys/net/ipv4/ping_group_range", "1 0")) return kSetupFailed;
    // An ordinary user: no raw sockets, no group in the ping range.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return kSetupFailed;
    if (probePingMethod() != PingMethod::None) return 1;
    if (ping("127.0.0.1", 300ms, PingMethod::Raw) != PingResult::Unavailable) return 2;
    if (ping("127.0.0.1", 300ms, PingMethod::Datagram) != PingResult::Unavailable) return 3;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(Ping, OnlyAnEchoReplyCountsAndTheWaitEndsAtTheTimeOut) {
  if (::geteuid() != 0 || !namespacesAvailable()) GTEST_SKIP() << "needs root and network namespaces";
  const int code = inChild([] {
    if (!enterPrivateNetwork()) return kSetupFailed;
    if (!writeFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) return kSetupFailed;
    // The host stops answering echo. A raw socket on loopback still sees our
    // own request (same identifier and sequence): it must not pass for a reply.
    if (!writeFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) return kSetupFailed;
    int failure = 0;
    for (PingMethod method : {PingMethod::Raw, PingMethod::Datagram}) {
      ++failure;
      const auto begun = std::chrono::steady_clock::now();
      if (ping("127.0.0.1", 300ms, method) != PingResult::NoReply) return failure;
      if (std::chrono::steady_clock::now() - begun < 300ms) return 10 + failure;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace steelyard::jobs
