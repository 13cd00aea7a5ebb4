#include "core/store/field_limits.h"

#include <charconv>

#include "core/i18n/error.h"
#include "core/link/codec.h"

namespace steelyard::store {

namespace {

// 10^n for the few exponents a decimal field can have; beyond 18, no int64
// magnitude reaches it.
constexpr std::int64_t kNoLimit = INT64_MAX;
std::int64_t power10(int n) {
  if (n > 18) return kNoLimit;
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The largest magnitude in ten-thousandths that still fits `digits` digits
// at d decimal places, after the truncation the encoder applies.
std::int64_t maxUnits(int digits, int d) {
  if (d <= link::Amount::kDecimals) {
    const std::int64_t whole = power10(digits - d);  // |value| < 10^(digits-d)
    return whole == kNoLimit ? kNoLimit : whole * link::Amount::kScale - 1;
  }
  const int exponent = digits + link::Amount::kDecimals - d;
  return exponent < 0 ? 0 : power10(exponent) - 1;
}

// The largest value shown at the pattern's places: 999999.99.
std::string maxText(int digits, int d) {
  const int shown = std::min(d, link::Amount::kDecimals);
  const std::int64_t units = maxUnits(digits, d);
  const std::int64_t step = power10(link::Amount::kDecimals - shown);
  return link::Amount::fromUnits(units / step * step).toString(shown);
}

}  // namespace

void raiseFieldRefused(mainconsts::Id caption, std::string_view value, std::string_view range) {
  throw Exception::fromCatalog(mainconsts::Id::err_field_out_of_range, std::string(mainconsts::text(caption)),
                               std::string(value), std::string(range));
}

void raiseNotANumber(mainconsts::Id caption, std::string_view text) {
  throw Exception::fromCatalog(mainconsts::Id::err_field_not_a_number, std::string(mainconsts::text(caption)),
                               std::string(text));
}

std::string FieldLimit::range() const { return std::to_string(min) + ".." + std::to_string(max); }

void FieldLimit::check(std::int64_t v) const {
  if (!allows(v)) raiseFieldRefused(caption, std::to_string(v), range());
}

std::int64_t FieldLimit::parse(std::string_view text) const {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range && end == t.data() + t.size())
    raiseFieldRefused(caption, t, range());
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) raiseNotANumber(caption, text);
  check(v);
  return v;
}

std::string DecimalLimit::range(std::string_view pattern) const {
  const std::string max = maxText(digits, link::decimalPlaces(pattern));
  return "-" + max + ".." + max;
}

link::Amount DecimalLimit::parse(std::string_view text) const {
  const auto amount = link::Amount::parse(text);
  if (!amount) raiseNotANumber(caption, text);
  return *amount;
}

void DecimalLimit::check(link::Amount v, std::string_view pattern) const {
  const int d = link::decimalPlaces(pattern);
  const std::int64_t units = v.units() < 0 ? -v.units() : v.units();
  if (units > maxUnits(digits, d))
    raiseFieldRefused(caption, v.toString(std::min(d, link::Amount::kDecimals)), range(pattern));
}

}  // namespace steelyard::store
