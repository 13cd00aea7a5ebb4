/*
 * Pairs each stored enumeration with a table of its identifier texts in declaration order, so an
 * enumerator's underlying value indexes its name and a name's position gives back its value. Each
 * array's declared size equals its enumerator count.
 */
#pragma once
// Enumerations the settings store by identifier, with their identifier
// tables (ordinal i is names[i]).
#include <array>
#include <cstdint>
#include <string_view>

namespace steelyard::store {

// Adding, removing or reordering an enumerator here or below shifts the ordinals, so its names
// table must change the same way at the same place. An array given fewer names than its size still
// compiles, with empty entries at the end.
enum class TFontSize : std::uint8_t { fsG0, fsG1, fsG2, fsG3, fsG4, fsG5, fsG6, fsG7 };
inline constexpr std::array<std::string_view, 8> kFontSizeNames{"fsG0", "fsG1", "fsG2", "fsG3",
                                                                "fsG4", "fsG5", "fsG6", "fsG7"};

enum class TWeightUnit : std::uint8_t { wguKg, wgug, wgu10g, wgu100g, wgu500g, wgut, wgulb };
inline constexpr std::array<std::string_view, 7> kWeightUnitNames{"wguKg",   "wgug",   "wgu10g", "wgu100g",
                                                                  "wgu500g", "wgut",   "wgulb"};

enum class TBarcodeFormat : std::uint8_t {
  bf2F5C5XS, bf1F6C5XS, bf2F10CS, bf2F5C5P5XS, bf2F5C5X5PS, bf1F6C5P5XS, bf1F6C5X5PS, bf2F4C6XS, bf1F4C7XS,
  bf1F5C6XS, bf2F4C5X6PS, bf2F4C6P5XS, bf1F5C5X6PS, bf1F5C6P5XS, bfNone, bfUDF1, bfUDF2, bfUDF3, bfUDF4, bfUDF5,
  bfUDF6, bf2F4CXCD5XS, bf1F5CXCD5XS, bf2F5CXCD4XS, bf1F6CXCD4XS
};
// 25 names: bfNone is ordinal 14, and the last, bf1F6CXCD4XS, is 24.
inline constexpr std::array<std::string_view, 25> kBarcodeFormatNames{
    "bf2F5C5XS",   "bf1F6C5XS",    "bf2F10CS",     "bf2F5C5P5XS",  "bf2F5C5X5PS", "bf1F6C5P5XS", "bf1F6C5X5PS",
    "bf2F4C6XS",   "bf1F4C7XS",    "bf1F5C6XS",    "bf2F4C5X6PS",  "bf2F4C6P5XS", "bf1F5C5X6PS", "bf1F5C6P5XS",
    "bfNone",      "bfUDF1",       "bfUDF2",       "bfUDF3",       "bfUDF4",      "bfUDF5",      "bfUDF6",
    "bf2F4CXCD5XS", "bf1F5CXCD5XS", "bf2F5CXCD4XS", "bf1F6CXCD4XS"};

enum class TTextScrollMode : std::uint8_t { tsmRightToLeft, tsmLeftToRight };
inline constexpr std::array<std::string_view, 2> kTextScrollModeNames{"tsmRightToLeft", "tsmLeftToRight"};

enum class TEANDataSource : std::uint8_t {
  edsWeight, edsQty, edsAmount, edsPrice, edsItemCode, edsTime6, edsTime4, edsDate8, edsDate6, edsScaleID, edsSNO,
  edsSNO_ID, edsTranItemCount, edsTranNetAmt, edsXCD, edsMarketNode, edsBEIAN
};
// 17 names, from edsWeight at 0 to edsBEIAN at 16.
inline constexpr std::array<std::string_view, 17> kEANDataSourceNames{
    "edsWeight", "edsQty",    "edsAmount", "edsPrice",  "edsItemCode", "edsTime6",
    "edsTime4",  "edsDate8",  "edsDate6",  "edsScaleID", "edsSNO",     "edsSNO_ID",
    "edsTranItemCount", "edsTranNetAmt", "edsXCD", "edsMarketNode", "edsBEIAN"};

}  // namespace steelyard::store
