/*
 * Checks the field limits two ways: typed text read into a whole number for an integer field, and
 * an amount checked against a decimal field at the places of a display pattern. Each case lists
 * the field, the input and either the expected value or the exact refusal text, so one table
 * covers both what is accepted and how each refusal reads.
 */
#include "core/store/field_limits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/i18n/error.h"

namespace steelyard::store {
namespace {

// Catches only the store's Exception type, and turns a call that throws nothing into "<no error>",
// a text no refusal equals, so a passing check compares like a refusal.
std::string messageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(FieldLimits, TypedNumbersAreReadAgainstTheirFieldAndNeverClamped) {
  const struct {
    const FieldLimit& limit;
    const char* text;
    std::string result;  // the value, or the refusal
  } cases[] = {
      {limits::TARE, "65535", "65535"},
      {limits::TARE, " 12 ", "12"},
      {limits::TARE, "+7", "7"},
      {limits::TARE, "70000", "皮重: 70000 超出 0..65535"},
      {limits::TARE, "-1", "皮重: -1 超出 0..65535"},
      {limits::GRPNO, "9223372036854775808", "主组号: 9223372036854775808 超出 0..99999999"},
      {limits::GRPNO, "-9223372036854775809", "主组号: -9223372036854775809 超出 0..99999999"},
      {limits::STATUS, "4294967296", "状态: 4294967296 超出 0..4294967295"},
      {limits::WTUNIT, "7", "计价单位: 7 超出 0..6"},
      {limits::TAXTYPE, "2", "税种类: 2 超出 0..1"},
      {limits::DPTNO, "0", "部门编号: 0 超出 1..99999999"},
      {limits::TARE, "12x", "皮重: '12x' 不是有效的数字"},
      {limits::TARE, "", "皮重: '' 不是有效的数字"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      // The parsed integer becomes text so that a value and a refusal land in the same string.
      // Text beyond the 64-bit range, such as 9223372036854775808, comes back as the ordinary
      // range refusal instead of overflowing.
      got = std::to_string(c.limit.parse(c.text));
    } catch (const Exception& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << c.limit.column << " " << c.text;
  }
}

TEST(FieldLimits, ADecimalFieldHoldsItsDigitsAtThePatternsPlaces) {
  // Amounts count ten-thousandths: units(10000000000) is 1000000.0000, one step past the 999999.99
  // that "0.00" allows for SLPRC. The same field under "0" accepts up to 99999999, so the field
  // keeps a fixed count of digits and the pattern only moves the point.
  const auto units = [](std::int64_t u) { return link::Amount::fromUnits(u); };
  const struct {
    const DecimalLimit& limit;
    const char* pattern;
    link::Amount value;
    std::string result;
  } cases[] = {
      // The encoder truncates beyond the places: 999999.9999 goes out as 999999.99.
      {limits::SLPRC, "0.00", units(9999999999), "<no error>"},
      {limits::SLPRC, "0.00", units(-9999999999), "<no error>"},
      {limits::SLPRC, "0.00", units(10000000000), "零售单价: 1000000.00 超出 -999999.99..999999.99"},
      {limits::SLPRC, "0", units(999999990000), "<no error>"},
      {limits::SLPRC, "0", units(1000000000000), "零售单价: 100000000 超出 -99999999..99999999"},
      {limits::CSPRC, "0.0000", units(100000000), "成本单价: 10000.0000 超出 -9999.9999..9999.9999"},
      {limits::TAXRATE, "0.00", units(1000000), "税率: 100.00 超出 -99.99..99.99"},
      {limits::TAXRATE, "0.0", units(1000000), "<no error>"},
      // Six places: four digits hold 0.009999, shown at the station's four places.
      {limits::TAXRATE, "0.000000", units(1000000), "税率: 100.0000 超出 -0.0099..0.0099"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(messageOf([&] { c.limit.check(c.value, c.pattern); }), c.result)
        << c.limit.column << " " << c.pattern;
}

}  // namespace
}  // namespace steelyard::store
