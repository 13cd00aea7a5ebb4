// Sales values as the windows, printed reports and the command line show
// them, and the stored time from a time typed in the date format.
#include <gtest/gtest.h>

#include "core/exchange/sales_display.h"
#include "core/store/global_formats.h"

namespace steelyard::exchange {
namespace {

TEST(SalesDisplay, TimesGoBetweenTheStoredFormAndTheDateFormat) {
  const struct {
    const char* format;
    const char* stored;
    const char* shown;
  } cases[] = {
      {"YYYY-MM-DD", "2024-03-04 08:12:40", "2024-03-04 08:12:40"},
      {"MM-DD-YY", "2024-03-04 08:12:40", "03-04-24 08:12:40"},
      {"DD/MM/YYYY", "2016-09-09 12:30:45", "09/09/2016 12:30:45"},
      {"YY.MM.DD", "2099-12-31 23:59:59", "99.12.31 23:59:59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownSaleTime(c.stored, c.format), c.shown) << c.format;
    EXPECT_EQ(storedSaleTimeOf(c.shown, c.format), c.stored) << c.format;
  }
  // Text that does not fit the form stays as typed (and then selects what it selects).
  for (const char* typed : {"", "03-04-24", "03-04-24 8:12:40", "2024-03-04 08:12:40"})
    EXPECT_EQ(storedSaleTimeOf(typed, "MM-DD-YY"), typed);
  EXPECT_EQ(shownSaleTime("garbage", "MM-DD-YY"), "garbage");
}

TEST(SalesDisplay, ValuesTakeTheirCaptionsAndNumberPatterns) {
  store::GlobalFormats::instance().reset();
  const struct {
    const char* field;
    std::optional<std::string_view> value;
    const char* shown;
  } cases[] = {
      {"SIGN", "1", "销售"},
      {"SIGN", "8", "作废"},
      {"SIGN", "5", "5"},
      {"STATUS", "3", "已删除"},
      {"STATUS", "2", "正常"},
      {"PMID", "1", "现金"},
      {"PMID", "24", ""},
      {"WEIGHT", "1.5", "1.500"},
      {"QTY", "2.0", "2"},
      {"QTY", "1.25", "1.25"},
      {"SLPRC", "6", "6.00"},
      {"NETAMT", "18.499999", "18.50"},
      {"AVGPRC_QTY", "3.5", "3.50"},
      {"PLUNAME", "苹果", "苹果"},
      {"SID", std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shownSalesValue(c.field, c.value), c.shown) << c.field;
}

}  // namespace
}  // namespace steelyard::exchange
