#pragma once
// The PLU record of file 37 (record number = PLUNO): encodePlu writes the
// body in the layout of a protocol version, decodePlu reads it back. No I/O
// and no database: jobs feed records in, the link sends what comes out.
//
// The layout and the version at which each field appeared are one table in
// plu_codec.cpp, each number and price with its field's limit from
// store/field_limits.h. A value outside it (a group number beyond eight
// digits, a negative number in a BCD field, a price beyond its eight digits,
// a unit beyond the enumeration) raises the field's refusal naming its
// caption and range; nothing is ever cut to its last digits. Texts over 255 bytes are cut on a whole UTF-8
// character (short-text rule).
#include <cstdint>
#include <span>
#include <string>

#include "core/content/plu_record.h"
#include "core/link/memory_stream.h"
#include "core/store/xdb_config.h"

namespace steelyard::content {

// Protocol versions at which the PLU record changed.
namespace plu_version {
inline constexpr std::uint32_t BarcodeList = 20120601;    // extra barcodes at the end
inline constexpr std::uint32_t ItemCode = 20130225;       // F1F2, ITEMCODE, BCDTYP
inline constexpr std::uint32_t FeatureCode = 20130306;    // TAGNO
inline constexpr std::uint32_t LongTexts = 20130405;      // INGRE and DSC as long texts
inline constexpr std::uint32_t NetContent = 20141015;     // NQTY
inline constexpr std::uint32_t BlockWrite = 20150302;     // the scale takes whole-file blocks
inline constexpr std::uint32_t Nutrition = 20150819;      // CONTENT
}  // namespace plu_version

// What the record takes from the station's settings at the time of a
// download: number patterns of the environment (item 5 retail, item 4 cost)
// and the origin's font (TXDBConfig.AddrFont).
struct PluWireFormats {
  std::string retailPricePattern = "0.00";
  std::string costPricePattern = "0.0000";
  std::uint8_t addrFont = 3;
};
// The formats as the settings hold them now.
PluWireFormats pluWireFormats(const store::TXDBConfig& settings);

// Raises the refusal of the first number or price the record's fields
// cannot carry (store/field_limits.h), at the formats' decimal places, of a
// long text beyond 65535 bytes, or of a short text beyond its field (255
// bytes, F1F2 two). encodePlu applies the same check but to the short
// texts, which it cuts as the record rule says: what is typed is refused
// before it is stored, so only a text stored before that rule is cut.
void checkPluLimits(const PluRecord& plu, const PluWireFormats& formats);

// Appends the body at the stream's position.
void encodePlu(const PluRecord& plu, std::uint32_t version, const PluWireFormats& formats,
               link::MemoryStream& out);

// Reads a body. Prices keep the decimal places their own flag byte states.
// Fields the version lacks get what an older scale implies: F1F2 "21",
// ITEMCODE the PLU number, BCDTYP 2, TAGNO 0, empty NQTY and CONTENT.
// A body shorter than its fields raises the stream read error.
PluRecord decodePlu(std::uint32_t recordNo, std::span<const std::uint8_t> body, std::uint32_t version);

}  // namespace steelyard::content
