/*
 * Formats raw report values for display and turns a typed time back into the stored form.
 * shownSalesValue dispatches on the field name. Codes become captions, DAT goes to shownSaleTime,
 * and number fields go through withPattern with a pattern from the GlobalFormats instance. Other
 * fields pass through as given. shownSaleTime and storedSaleTimeOf share forEachDateRun and
 * kParts, which find each run of Y, M or D in the format and where that part sits in "YYYY-MM-DD
 * HH:NN:SS". Both return their input unchanged when its length does not fit.
 */
#include "core/exchange/sales_display.h"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/content/sale_record.h"
#include "core/store/global_formats.h"

namespace steelyard::exchange {

namespace {

// The stored time is therefore 10 + 1 + 8 = 19 characters.
constexpr std::size_t kStoredDate = 10;  // "YYYY-MM-DD"
constexpr std::size_t kTime = 8;         // "HH:NN:SS"

bool isAmount(std::string_view field) {
  return field == "SLAMT" || field == "NETAMT" || field == "DISAMT" || field == "PMAMT" ||
         field.starts_with("AVGPRC");
}

// Where the stored date's parts go in a date format: the runs of Y, M and D.
struct DatePart {
  char letter;
  std::size_t storedAt;
};
// Year, month and day start at offsets 0, 5 and 8 of the stored date.
constexpr DatePart kParts[] = {{'Y', 0}, {'M', 5}, {'D', 8}};

// Hands each run of Y, M or D in a date format (any case) to
// fn(part, start, length).
template <typename Fn>
void forEachDateRun(std::string_view format, Fn&& fn) {
  const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
  // Groups equal letters, ignoring case: "dd.MM.yyyy" gives D at 0 (2), M at 3 (2) and Y at 6 (4);
  // the dots match no part and are skipped.
  for (std::size_t i = 0; i < format.size();) {
    const char letter = upper(format[i]);
    std::size_t run = 1;
    while (i + run < format.size() && upper(format[i + run]) == letter) ++run;
    for (const DatePart& part : kParts) {
      if (part.letter == letter) fn(part, i, run);
    }
    i += run;
  }
}

}  // namespace

std::string withPattern(std::string_view value, const std::string& pattern) {
  const std::string text(value);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod reads a leading number and ignores what follows; text with no leading number is
  // returned as is.
  if (end == text.c_str()) return text;
  const int decimals = store::GlobalFormats::decimalsOf(pattern);
  std::string out = fmt::format("{:.{}f}", v, decimals);
  const auto dot = pattern.find('.');
  // Trailing zeros go only when the pattern has a # after its dot, e.g. with three decimals 1.500
  // becomes 1.5 and 2.000 becomes 2.
  if (decimals > 0 && dot != std::string::npos && pattern.find('#', dot) != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

std::string shownSalesValue(std::string_view field, std::optional<std::string_view> value) {
  if (!value) return {};
  using F = store::GlobalFormats;
  const F& formats = F::instance();
  const std::string_view v = *value;
  // atoi gives 0 for text that is no number.
  const auto integer = [&] { return std::atoi(std::string(v).c_str()); };
  if (field == "SIGN") return content::saleTypeCaption(integer());
  if (field == "STATUS") return std::string(content::lineStatusCaption(integer()));
  if (field == "PMID") return std::string(content::paymentCaption(integer()));
  if (field == "DAT") return shownSaleTime(v, formats.dateFormat());
  if (field == "WEIGHT") return withPattern(v, formats.item(F::WeightFormat));
  if (field == "QTY") return withPattern(v, formats.item(F::QuantityFormat));
  if (field == "SLPRC") return withPattern(v, formats.item(F::RetailPriceFormat));
  if (isAmount(field)) return withPattern(v, formats.item(F::AmountFormat));
  return std::string(v);
}

std::string shownSaleTime(std::string_view stored, const std::string& dateFormat) {
  if (stored.size() != kStoredDate + 1 + kTime) return std::string(stored);
  std::string date = dateFormat;
  forEachDateRun(dateFormat, [&](const DatePart& part, std::size_t at, std::size_t run) {
    // Four stored year digits; a shorter run takes the last ones.
    const std::size_t width = part.letter == 'Y' ? 4 : 2;
    const std::size_t take = std::min(run, width);
    // For "DD/MM/YY" and "2024-03-04 08:12:40": D takes "04", M takes "03", and Y with run 2 takes
    // the year's last two digits "24", giving "04/03/24 08:12:40".
    date.replace(at, take, stored.substr(part.storedAt + width - take, take));
  });
  return date + " " + std::string(stored.substr(kStoredDate + 1));
}

std::string storedSaleTimeOf(std::string_view shown, const std::string& dateFormat) {
  const std::size_t dateWidth = dateFormat.size();
  // The date part must be exactly as long as the format and be followed by a space.
  if (shown.size() != dateWidth + 1 + kTime || shown[dateWidth] != ' ') return std::string(shown);
  std::string stored = "0000-00-00 " + std::string(shown.substr(dateWidth + 1));
  bool fits = true, yearSeen = false, monthSeen = false, daySeen = false;
  forEachDateRun(dateFormat, [&](const DatePart& part, std::size_t at, std::size_t run) {
    const char letter = part.letter;
    const std::size_t width = letter == 'Y' ? 4 : 2;
    if (run > width) {
      fits = false;
      return;
    }
    std::string digits(shown.substr(at, run));
    // A short year is completed from the front of "2000": "24" becomes "2024". A short month or
    // day is padded with zeros: "3" becomes "03".
    if (letter == 'Y' && run < width) digits = std::string("2000").substr(0, width - run) + digits;
    if (letter == 'M' || letter == 'D') digits = std::string(width - run, '0') + digits;
    stored.replace(part.storedAt, width, digits);
    (letter == 'Y' ? yearSeen : letter == 'M' ? monthSeen : daySeen) = true;
  });
  // Year, month and day must all appear and none may be longer than its width; otherwise the text
  // is returned as typed.
  if (!fits || !yearSeen || !monthSeen || !daySeen) return std::string(shown);
  return stored;
}

}  // namespace steelyard::exchange
