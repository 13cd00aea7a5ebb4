#pragma once
// Dotted IPv4 addresses as the station takes them from a person or the
// database: four decimal parts, each 0..255, leading zeros allowed.
#include <optional>
#include <string>
#include <string_view>

namespace steelyard::link {

// The plain form ("192.168.1.11" for "192.168.001.011"); nullopt for any
// other text, so that a part above 255 is never wrapped onto another
// address.
std::optional<std::string> normalizeIPv4(std::string_view text);

// The first three parts of an address with the trailing "." ("192.168.1."),
// as a /24 search takes them; raises err_scan_prefix_invalid for any other
// text ("127.0.161", "bogus.").
void requireIPv4Prefix(std::string_view prefix);

}  // namespace steelyard::link
