/*
 * Converts between decimal text and Amount's count of ten-thousandths. Parsing accumulates in
 * 128-bit integers so overflow is seen before narrowing to int64, and formatting rounds the
 * magnitude before splitting off the sign.
 */
#include "core/link/amount.h"

#include <charconv>
#include <cstdlib>

#include "core/link/wide_int.h"

namespace steelyard::link {

std::optional<Amount> Amount::parse(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  Int128 units = 0;
  int decimals = -1;  // -1: before the point
  bool digits = false;
  bool roundUp = false;
  for (char c : text) {
    if (c == '.') {
      if (decimals >= 0) return std::nullopt;
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits = true;
    // Digits past the fourth decimal are not added to units; only the fifth one decides rounding,
    // so "1.23456" gives 12345 plus one, 12346, while "1.234549" stays 12345.
    if (decimals >= kDecimals) {
      if (decimals == kDecimals) roundUp = c >= '5';
      ++decimals;
      continue;
    }
    units = units * 10 + (c - '0');
    // Checked after every digit, so the 128-bit value never grows far past int64 while the loop
    // runs.
    if (units > INT64_MAX) return std::nullopt;
    if (decimals >= 0) ++decimals;
  }
  if (!digits) return std::nullopt;
  // Pads to four decimals: "12.5" holds 125 with one decimal, and three multiplications by ten
  // give 125000.
  for (int d = decimals < 0 ? 0 : decimals; d < kDecimals; ++d) units *= 10;
  if (roundUp) ++units;
  if (units > INT64_MAX) return std::nullopt;
  return Amount(neg ? -static_cast<std::int64_t>(units) : static_cast<std::int64_t>(units));
}

std::string Amount::toString() const { return toString(kDecimals); }

std::string Amount::toString(int decimals) const {
  if (decimals < 0) decimals = 0;
  if (decimals > kDecimals) decimals = kDecimals;
  // Negating through Int128 keeps INT64_MIN from overflowing.
  UInt128 mag = units_ < 0 ? static_cast<UInt128>(-static_cast<Int128>(units_))
                                     : static_cast<UInt128>(units_);
  UInt128 div = 1;
  for (int i = decimals; i < kDecimals; ++i) div *= 10;
  // For units 12345 and two decimals, div is 100 and (12345 + 50) / 100 = 123, giving "1.23".
  mag = (mag + div / 2) / div;  // half away from zero
  UInt128 scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const auto whole = static_cast<std::uint64_t>(mag / scale);
  auto frac = static_cast<std::uint64_t>(mag % scale);
  // The sign depends on the rounded magnitude: units -4 at zero decimals rounds to 0 and prints
  // "0", not "-0".
  std::string out = (units_ < 0 && mag != 0) ? "-" : "";
  out += std::to_string(whole);
  if (decimals > 0) {
    std::string f = std::to_string(frac);
    out += '.';
    out.append(static_cast<std::size_t>(decimals) - f.size(), '0');
    out += f;
  }
  return out;
}

}  // namespace steelyard::link
