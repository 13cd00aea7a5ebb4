#pragma once
// User-defined barcode layouts (file 53, records 15..20 = UDF1..UDF6 of the
// settings): the record body, the preview and the captions the page shows.
// The layouts themselves are kept by the settings object (store/ean_parser.h).
//
// Body: HasF1, HasF2, HasCRC, ItemCodeCount (a byte each), N = block count
// (byte), then per block EANDataSource, SourceCount, ShiftMode (a byte each).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/link/memory_stream.h"
#include "core/link/timestamp.h"
#include "core/store/ean_parser.h"
#include "core/store/xdb_config.h"

namespace steelyard::content {

inline constexpr int kFirstUDFRecord = 15;  // = bfUDF1
inline constexpr int kUDFCount = 6;

void WriteUDFRecord(link::MemoryStream& s, const store::TEANParser& layout);
// Replaces the layout's flags and blocks from a body; read error when cut.
// A block whose data source is not one of the 17 (0..16) refuses the
// record, naming its number; the layout is then left as it was.
void ReadUDFRecord(std::uint32_t recordNo, std::span<const std::uint8_t> body, store::TEANParser& layout);

// UDF1..UDF6 as records 15..20.
std::vector<std::uint8_t> udfFileImage(const store::TXDBConfig& config);
// Records 15..20 into UDF1..UDF6; other records are skipped. A refused
// record raises (the layouts before it are already replaced: callers read
// into a copy).
void readUDFFileImage(std::span<const std::uint8_t> image, store::TXDBConfig& config);

// "F1" when HasF1, "F2" when HasF2, "C" per item-code digit, the blocks'
// digits (the source letter repeated, or the time or date of `now`) shifted
// as their ShiftMode says, then "S" when HasCRC.
std::string Preview(const store::TEANParser& layout, const link::DateTime& now);
std::string Preview(const store::TEANParser& layout);

// Captions of the page: data source (0..16) and shift mode (0..7); empty
// for a value outside.
std::string dataSourceCaption(int source);
std::string shiftModeCaption(int mode);

}  // namespace steelyard::content
