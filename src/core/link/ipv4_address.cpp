/*
 * Checks dotted IPv4 text part by part and rebuilds it in plain decimal; the prefix check reuses
 * that by completing the prefix into a whole address.
 */
#include "core/link/ipv4_address.h"

#include <charconv>

#include <fmt/format.h>

#include "core/i18n/error.h"

namespace steelyard::link {

std::optional<std::string> normalizeIPv4(std::string_view text) {
  unsigned parts[4];
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = text.find('.');
    // Exactly three dots: parts 0 to 2 must each end at one, and part 3 must not.
    if ((i == 3) != (dot == std::string_view::npos)) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
    if (part.empty() || part[0] == '+' || ec != std::errc() || end != part.data() + part.size() || parts[i] > 255)
      return std::nullopt;
    text = i == 3 ? std::string_view() : text.substr(dot + 1);
  }
  return fmt::format("{}.{}.{}.{}", parts[0], parts[1], parts[2], parts[3]);
}

void requireIPv4Prefix(std::string_view prefix) {
  // Appending "1" turns "192.168.1." into a whole address, so only a prefix of three valid parts
  // passes.
  if (prefix.empty() || prefix.back() != '.' || !normalizeIPv4(std::string(prefix) + "1"))
    throw Exception::fromCatalog(mainconsts::Id::err_scan_prefix_invalid, std::string(prefix));
}

}  // namespace steelyard::link
