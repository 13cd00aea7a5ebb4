#pragma once
// How the sales reports show their values (the windows, the printed
// reports, the command line): captions for the type, line status and
// payment method, the environment's number patterns for weights,
// quantities, prices and amounts, and the stored time "YYYY-MM-DD HH:NN:SS"
// in the environment's date format. Exports write the stored values.
#include <optional>
#include <string>
#include <string_view>

namespace steelyard::exchange {

// A number with the decimals of a display pattern ("0.00"); a "#" place is
// shown only when it is not zero ("0.###"). Text that is no number as given.
std::string withPattern(std::string_view value, const std::string& pattern);

// A report value of `field` as shown; empty for NULL.
std::string shownSalesValue(std::string_view field, std::optional<std::string_view> value);

// "2024-03-04 08:12:40" with its date in `dateFormat` (letters Y, M, D);
// other text as given.
std::string shownSaleTime(std::string_view stored, const std::string& dateFormat);
// The reverse, for a time typed in that form; text that does not fit the
// form is returned as typed (it then selects no rows, or what the text
// selects).
std::string storedSaleTimeOf(std::string_view shown, const std::string& dateFormat);

}  // namespace steelyard::exchange
