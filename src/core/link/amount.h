#pragma once
// Fixed-point money and quantity values with four decimals, the form in which
// prices, quantities and amounts are held everywhere in the station.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace steelyard::link {

class Amount {
 public:
  static constexpr int kDecimals = 4;
  static constexpr std::int64_t kScale = 10000;  // units per whole

  constexpr Amount() = default;
  // From ten-thousandths: Amount::fromUnits(12345) is 1.2345.
  static constexpr Amount fromUnits(std::int64_t units) { return Amount(units); }
  static constexpr Amount fromWhole(std::int64_t whole) { return Amount(whole * kScale); }
  // Decimal text such as "-12.5" or "3"; more than four decimals are rounded
  // half away from zero. Empty optional for anything else or overflow.
  static std::optional<Amount> parse(std::string_view text);

  constexpr std::int64_t units() const { return units_; }
  constexpr bool negative() const { return units_ < 0; }
  double toDouble() const { return static_cast<double>(units_) / kScale; }
  // Plain decimal text with four decimals: "-1.2500".
  std::string toString() const;
  // Decimal text with `decimals` places (0..4), rounded half away from zero.
  std::string toString(int decimals) const;

  constexpr auto operator<=>(const Amount&) const = default;
  constexpr Amount operator-() const { return Amount(-units_); }
  constexpr Amount operator+(Amount o) const { return Amount(units_ + o.units_); }
  constexpr Amount operator-(Amount o) const { return Amount(units_ - o.units_); }

 private:
  constexpr explicit Amount(std::int64_t units) : units_(units) {}
  std::int64_t units_ = 0;
};

}  // namespace steelyard::link
