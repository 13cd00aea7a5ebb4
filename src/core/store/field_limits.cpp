/*
 * Checks values against the limits of the scale's record fields and raises the catalog refusals
 * for them. Whole-number fields parse and range-check int64 values. Decimal fields derive their
 * largest magnitude from their BCD digit count and the decimal places of the pattern they are sent
 * in; the helpers below turn that into a unit limit and a shown range. Text fields compare byte
 * lengths, and checkFormatItem validates the ten global format items, using the price and tax
 * decimal limits to cap a number pattern's places.
 */
#include "core/store/field_limits.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/global_formats.h"

namespace steelyard::store {

namespace {

// 10^n for the few exponents a decimal field can have; beyond 18, no int64
// magnitude reaches it.
constexpr std::int64_t kNoLimit = INT64_MAX;
// The loop runs n times; n up to 18 keeps the product within int64, since 10^18 is below 2^63.
std::int64_t power10(int n) {
  if (n > 18) return kNoLimit;
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The largest magnitude in ten-thousandths that still fits `digits` digits
// at d decimal places, after the truncation the encoder applies.
std::int64_t maxUnits(int digits, int d) {
  // At no more places than an Amount keeps, the limit is |value| below 10^(digits-d). For 8 digits
  // at d = 2, whole is 10^6, and the limit is that many whole units less one ten-thousandth,
  // 999999.9999.
  if (d <= link::Amount::kDecimals) {
    const std::int64_t whole = power10(digits - d);  // |value| < 10^(digits-d)
    // kNoLimit is passed on unmultiplied so the product cannot overflow.
    return whole == kNoLimit ? kNoLimit : whole * link::Amount::kScale - 1;
  }
  // Past the Amount's places the units are scaled up by 10^(d - kDecimals) on the way out, so the
  // units must stay below 10^(digits + kDecimals - d); a negative exponent leaves only zero
  // allowed.
  const int exponent = digits + link::Amount::kDecimals - d;
  return exponent < 0 ? 0 : power10(exponent) - 1;
}

// The largest value shown at the pattern's places: 999999.99.
std::string maxText(int digits, int d) {
  // The range is shown at no more places than an Amount keeps.
  const int shown = std::min(d, link::Amount::kDecimals);
  const std::int64_t units = maxUnits(digits, d);
  // Rounding the unit limit down to a multiple of the shown step drops digits the text would not
  // show: 9999999999 units at 2 places (step 100) become 9999999900, shown as 999999.99.
  const std::int64_t step = power10(link::Amount::kDecimals - shown);
  return link::Amount::fromUnits(units / step * step).toString(shown);
}

using F = GlobalFormats;

// Indexed by GlobalFormats::Item, so its order must follow that enum's ten items.
constexpr mainconsts::Id kFormatCaptions[F::Count] = {
    mainconsts::Id::str_cfgp_env_dateformat,   mainconsts::Id::str_cfgp_env_timeformat,
    mainconsts::Id::str_cfgp_env_weightformat, mainconsts::Id::str_cfgp_env_quantityformat,
    mainconsts::Id::str_cfgp_env_csprcformat,  mainconsts::Id::str_cfgp_env_slprcformat,
    mainconsts::Id::str_cfgp_env_amountformat, mainconsts::Id::str_cfgp_env_amountsign,
    mainconsts::Id::str_cfgp_env_taxformat,    mainconsts::Id::str_cfgp_env_amountsignchr};

// Runs of the pattern's letters, each at most as wide as its part
// ("YYYY": 4, others 2); other characters are separators, never letters or
// digits. `required` letters must each appear.
bool isDateTimePattern(std::string_view pattern, std::string_view letters, std::string_view required) {
  // Holds each letter already matched, so a letter may form only one run: "MM-DD-MM" fails.
  std::string seen;
  for (std::size_t i = 0; i < pattern.size();) {
    // The run is matched without regard to case, so "yyyy-mm-dd" passes like "YYYY-MM-DD".
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(pattern[i])));
    std::size_t run = 1;
    while (i + run < pattern.size() && std::toupper(static_cast<unsigned char>(pattern[i + run])) == c) ++run;
    if (letters.find(c) != std::string_view::npos) {
      // A run longer than 4 for Y, or 2 for any other letter ("DDD"), is refused.
      if (run > (c == 'Y' ? 4u : 2u) || seen.find(c) != std::string::npos) return false;
      seen += c;
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      return false;
    }
    i += run;
  }
  // With required equal to letters, a date needs all of Y, M and D; a time may leave out S.
  return std::all_of(required.begin(), required.end(),
                     [&](char c) { return seen.find(c) != std::string::npos; });
}

// "0", "#,##0.00", "0.###": the places, or -1 for no number pattern.
int numberPatternPlaces(std::string_view pattern) {
  // Only the first "." splits; a second one lands in places and is refused: "0.0.0" gives -1.
  const auto dot = pattern.find('.');
  const std::string_view whole = pattern.substr(0, dot);
  const std::string_view places =
      dot == std::string_view::npos ? std::string_view() : pattern.substr(dot + 1);
  // The whole part needs at least one 0 or # and nothing but 0, # and ",", so ".00" and ",," fail.
  const bool wholeOk = whole.find_first_not_of("0#,") == std::string_view::npos &&
                       whole.find_first_of("0#") != std::string_view::npos;
  // A "." must be followed by at least one place: "0." gives -1, "0" gives 0, "#,##0.00" gives 2.
  const bool placesOk = places.find_first_not_of("0#") == std::string_view::npos &&
                        (dot == std::string_view::npos || !places.empty());
  return wholeOk && placesOk ? static_cast<int>(places.size()) : -1;
}

}  // namespace

void checkFormatItem(int index, std::string_view value) {
  // An index outside the ten items is ignored without a refusal.
  if (index < 0 || index >= F::Count) return;
  const std::string caption(mainconsts::text(kFormatCaptions[index]));
  // The refusal names the caption, the typed value and the item's default.
  const auto invalid = [&] {
    throw Exception::fromCatalog(mainconsts::Id::err_format_invalid, caption, std::string(value),
                                 F::defaults()[static_cast<std::size_t>(index)]);
  };
  switch (index) {
    case F::DateFormat:
      if (!isDateTimePattern(value, "YMD", "YMD")) invalid();
      return;
    case F::TimeFormat:
      if (!isDateTimePattern(value, "HNS", "HN")) invalid();
      return;
    // The two amount-sign items are held only to the short-text byte limit and skip the
    // number-pattern check below.
    case F::AmountSign:
    case F::AmountSignChr:
      if (value.size() > kShortTextMax)
        throw Exception::fromCatalog(mainconsts::Id::err_text_too_long, static_cast<long long>(value.size()),
                                     caption, static_cast<long long>(kShortTextMax));
      return;
    // The weight, quantity, price, amount and tax items all continue to the number-pattern check.
    default:
      break;
  }
  const int places = numberPatternPlaces(value);
  if (places < 0) invalid();
  // The places a price or rate field keeps leave at least one whole digit.
  const DecimalLimit* field = index == F::CostPriceFormat     ? &limits::CSPRC
                              : index == F::RetailPriceFormat ? &limits::SLPRC
                              : index == F::TaxFormat         ? &limits::TAXRATE
                                                              : nullptr;
  // For a field this is one less than its digit count, capped at the Amount's places: 8-digit
  // prices get the Amount's places, the 4-digit tax rate gets 3.
  const int most = std::min(link::Amount::kDecimals, field ? field->digits - 1 : link::Amount::kDecimals);
  if (places > most)
    throw Exception::fromCatalog(mainconsts::Id::err_format_places, caption, std::string(value), places,
                                 most);
}

void raiseFieldRefused(mainconsts::Id caption, std::string_view value, std::string_view range) {
  throw Exception::fromCatalog(mainconsts::Id::err_field_out_of_range, std::string(mainconsts::text(caption)),
                               std::string(value), std::string(range));
}

void raiseNotANumber(mainconsts::Id caption, std::string_view text) {
  throw Exception::fromCatalog(mainconsts::Id::err_field_not_a_number, std::string(mainconsts::text(caption)),
                               std::string(text));
}

void TextLimit::check(std::string_view text, std::string_view itemCaption) const {
  // maxBytes counts UTF-8 bytes, not characters; a text that is too long is refused, never
  // shortened.
  if (text.size() <= maxBytes) return;
  // A non-empty itemCaption replaces the field's caption in the message.
  throw Exception::fromCatalog(mainconsts::Id::err_text_too_long, static_cast<long long>(text.size()),
                               std::string(itemCaption.empty() ? mainconsts::text(caption) : itemCaption),
                               static_cast<long long>(maxBytes));
}

// Built from the bounds on each call, e.g. "0..65535".
std::string FieldLimit::range() const { return std::to_string(min) + ".." + std::to_string(max); }

void FieldLimit::check(std::int64_t v) const {
  if (!allows(v)) raiseFieldRefused(caption, std::to_string(v), range());
}

std::int64_t FieldLimit::parse(std::string_view text) const {
  // Only spaces are trimmed, then one leading "+"; a "-" is left for from_chars.
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // A number that fills the whole text but does not fit int64 gets the range refusal, quoting the
  // trimmed text. This test comes before the general error test so that such a number is not
  // reported as not a number.
  if (ec == std::errc::result_out_of_range && end == t.data() + t.size())
    raiseFieldRefused(caption, t, range());
  // Empty text, leftover characters ("1x") or any other parse error give the not-a-number refusal,
  // quoting the text as passed in.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) raiseNotANumber(caption, text);
  check(v);
  return v;
}

std::string DecimalLimit::range(std::string_view pattern) const {
  // Both bounds share one magnitude, since the field is signed with a single digit limit.
  const std::string max = maxText(digits, link::decimalPlaces(pattern));
  return "-" + max + ".." + max;
}

link::Amount DecimalLimit::parse(std::string_view text) const {
  const auto amount = link::Amount::parse(text);
  // Only the syntax is checked here; the range is checked by check at the pattern the value is
  // sent in.
  if (!amount) raiseNotANumber(caption, text);
  return *amount;
}

void DecimalLimit::check(link::Amount v, std::string_view pattern) const {
  const int d = link::decimalPlaces(pattern);
  // Compared as a magnitude, so negative and positive values share one limit.
  const std::int64_t units = v.units() < 0 ? -v.units() : v.units();
  if (units > maxUnits(digits, d))
    raiseFieldRefused(caption, v.toString(std::min(d, link::Amount::kDecimals)), range(pattern));
}

void DecimalLimit::checkTyped(link::Amount v, std::string_view pattern) const {
  const int d = link::decimalPlaces(pattern);
  // At "0.00", 12.345 is 123450 units, not a multiple of 100, so it is refused here instead of
  // being cut by the encoder; with d at or above the Amount's places no place can be lost.
  if (d < link::Amount::kDecimals && v.units() % power10(link::Amount::kDecimals - d) != 0) {
    std::string shown = v.toString();  // "12.3450": shown as typed, "12.345"
    shown.erase(shown.find_last_not_of('0') + 1);
    throw Exception::fromCatalog(mainconsts::Id::err_field_decimals, std::string(mainconsts::text(caption)),
                                 shown, d);
  }
  // A value that passes the places check still gets the range check.
  check(v, pattern);
}

}  // namespace steelyard::store
