// Address lists of the --listen option (declared in simulator.h).
#include <arpa/inet.h>

#include <set>
#include <stdexcept>
#include <string>

#include "sim/simulator.h"

namespace steelyard::sim {

namespace {

// A host-order address whose top octet is 127.
bool isLoopback(std::uint32_t host) { return (host >> 24) == 127; }

// A loopback address, or one of this computer's LAN addresses named
// explicitly (a shop training on its own network); never a wildcard,
// broadcast or multicast address.
std::uint32_t listenAddress(std::string_view text) {
  in_addr addr{};
  const std::string s(text);
  if (inet_pton(AF_INET, s.c_str(), &addr) != 1) {
    throw std::invalid_argument("'" + s + "' is not an IPv4 address");
  }
  const std::uint32_t host = ntohl(addr.s_addr);
  if (host == 0 || host == 0xFFFFFFFFu || (host >> 28) == 0xE) {
    throw std::invalid_argument("'" + s + "' is not the address of one host");
  }
  return host;
}

// Turns a host-order address back into dotted text, the reverse of listenAddress.
std::string format(std::uint32_t host) {
  return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
         std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> parseAddresses(std::string_view text) {
  constexpr std::uint32_t kMaxScales = 4096;
  std::vector<std::string> addresses;
  std::set<std::uint32_t> seen;
  const auto add = [&](std::uint32_t host) {
    if (!seen.insert(host).second) throw std::invalid_argument(format(host) + " is listed twice");
    if (seen.size() > kMaxScales) throw std::invalid_argument("too many addresses");
    addresses.push_back(format(host));
  };
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view part = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (part.empty()) continue;
    const auto dash = part.find('-');
    if (dash == std::string_view::npos) {
      add(listenAddress(part));
      continue;
    }
    const std::string_view firstText = trim(part.substr(0, dash));
    std::string lastText(trim(part.substr(dash + 1)));
    // "127.0.1.1-250": the end names only the last part.
    if (lastText.find('.') == std::string::npos) {
      lastText = std::string(firstText.substr(0, firstText.rfind('.') + 1)) + lastText;
    }
    const std::uint32_t first = listenAddress(firstText);
    const std::uint32_t last = listenAddress(lastText);
    if (isLoopback(first) != isLoopback(last)) {
      throw std::invalid_argument("range '" + std::string(part) + "' mixes loopback and LAN addresses");
    }
    if (last < first) throw std::invalid_argument("range '" + std::string(part) + "' runs backwards");
    if (last - first >= kMaxScales) throw std::invalid_argument("too many addresses");
    for (std::uint32_t host = first; host <= last; ++host) add(host);
  }
  if (addresses.empty()) throw std::invalid_argument("no address given");
  return addresses;
}

}  // namespace steelyard::sim
