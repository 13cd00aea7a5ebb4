/*
 * Encodes and decodes the user-defined barcode layouts as scale records and renders a preview
 * string. Each layout is three flags, the item-code count, then a block count and three bytes per
 * block (source, count, shift). The file image holds every layout as one record; reading it maps
 * record numbers back to layout slots and skips others. Preview spells the flags, item codes, each
 * block's digits and the check mark in barcode order.
 */
#include "core/content/udf_barcode.h"

#include <fmt/format.h>

#include "core/i18n/error.h"
#include "core/i18n/mainconsts.h"
#include "core/link/codec.h"

namespace steelyard::content {

namespace {

using store::TEANDataSource;

// Time and date sources use the given moment and ignore count; e.g. 09:05:07 gives "090507" for
// edsTime6 and "0905" for edsTime4.
std::string sourceDigits(TEANDataSource source, int count, const link::DateTime& now) {
  switch (source) {
    case TEANDataSource::edsTime6:
      return fmt::format("{:02}{:02}{:02}", now.time.hour, now.time.minute, now.time.second);
    case TEANDataSource::edsTime4:
      return fmt::format("{:02}{:02}", now.time.hour, now.time.minute);
    case TEANDataSource::edsDate8:
      return fmt::format("{:04}{:02}{:02}", now.date.year, now.date.month, now.date.day);
    case TEANDataSource::edsDate6:
      return fmt::format("{:02}{:02}{:02}", now.date.year % 100, now.date.month, now.date.day);
    default:
      break;
  }
  // Any other source yields count copies of its letter at the source's index, '?' past the table's
  // end.
  static constexpr char kLetters[] = "WQPpI....dnscaXNB";  // '.': the time and date sources above
  const auto i = static_cast<std::size_t>(source);
  return std::string(static_cast<std::size_t>(count), i < sizeof kLetters - 1 ? kLetters[i] : '?');
}

// Right shifts drop the last digits and pad in front; left shifts drop the
// first digits and pad behind. The length stays.
std::string shifted(std::string digits, int mode) {
  // e.g. "123456": mode 2 gives "001234", mode 5 drops two in front for "345600"; a shift past the
  // length clears every digit, and modes 0 or above 7 leave the digits as they are.
  const std::size_t n = digits.size();
  if (mode >= 1 && mode <= 3) {
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(mode), n);
    return std::string(k, '0') + digits.substr(0, n - k);
  }
  if (mode >= 4 && mode <= 7) {
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(mode - 3), n);
    return digits.substr(k) + std::string(k, '0');
  }
  return digits;
}

// A name the catalog lacks gives an empty caption.
std::string catalogText(const std::string& name) {
  const auto id = mainconsts::find(name);
  return id ? std::string(mainconsts::text(*id)) : std::string();
}

}  // namespace

void WriteUDFRecord(link::MemoryStream& s, const store::TEANParser& layout) {
  link::WriteFlag(s, layout.HasF1());
  link::WriteFlag(s, layout.HasF2());
  link::WriteFlag(s, layout.HasCRC);
  s.writeByte(layout.ItemCodeCount);
  // The block count is one byte ahead of the three-byte triples; ReadUDFRecord relies on this
  // exact order.
  link::WriteByte(s, static_cast<std::int64_t>(layout.BlockItems.size()), "UDF block count");
  for (const auto& block : layout.BlockItems) {
    s.writeByte(static_cast<std::uint8_t>(block.EANDataSource));
    s.writeByte(block.SourceCount);
    s.writeByte(block.ShiftMode);
  }
}

void ReadUDFRecord(std::uint32_t recordNo, std::span<const std::uint8_t> body, store::TEANParser& layout) {
  link::ByteReader r(body);
  const bool f1 = link::ReadFlag(r);
  const bool f2 = link::ReadFlag(r);
  const bool crc = link::ReadFlag(r);
  const std::uint8_t itemCodes = link::ReadByte(r);
  // Sized from the count byte, then filled block by block in record order.
  std::vector<store::TEANDataBlockItem> blocks(link::ReadByte(r));
  for (auto& block : blocks) {
    const std::uint8_t source = link::ReadByte(r);
    // A source beyond edsBEIAN raises the range error naming the record and source.
    if (source > static_cast<int>(TEANDataSource::edsBEIAN))
      throw Exception::fromCatalog(mainconsts::Id::err_udf_data_source_range,
                                   static_cast<long long>(recordNo), static_cast<int>(source));
    block.EANDataSource = static_cast<TEANDataSource>(source);
    block.SourceCount = link::ReadByte(r);
    block.ShiftMode = link::ReadByte(r);
  }
  // The layout changes only after the whole body has been read, so a failing read leaves it as it
  // was.
  layout.SetHasF1(f1);
  layout.SetHasF2(f2);
  layout.HasCRC = crc;
  layout.ItemCodeCount = itemCodes;
  layout.BlockItems = std::move(blocks);
}

std::vector<std::uint8_t> udfFileImage(const store::TXDBConfig& config) {
  link::MemoryStream image, body;
  for (int n = 1; n <= kUDFCount; ++n) {
    // One body stream is reused; clearing it keeps each record to its own layout's bytes.
    body.clear();
    const auto& layout = *const_cast<store::TXDBConfig&>(config).UDF(n);
    WriteUDFRecord(body, layout);
    // The record number comes from the layout itself, not from the loop counter.
    link::WriteRecordImage(image, static_cast<std::uint32_t>(layout.RecordNo()), body.bytes());
  }
  return image.release();
}

void readUDFFileImage(std::span<const std::uint8_t> image, store::TXDBConfig& config) {
  link::ByteReader r(image);
  while (!r.atEnd()) {
    const auto record = link::ReadRecordImage(r);
    // Record kFirstUDFRecord maps to slot 1; records outside 1..kUDFCount are skipped.
    const int n = static_cast<int>(record.recordNo) - kFirstUDFRecord + 1;
    if (n >= 1 && n <= kUDFCount) ReadUDFRecord(record.recordNo, record.body, *config.UDF(n));
  }
}

// e.g. F1, two item codes, an edsTime4 block unshifted and a check digit give "F1CC0905S" at
// 09:05.
std::string Preview(const store::TEANParser& layout, const link::DateTime& now) {
  std::string out;
  if (layout.HasF1()) out += "F1";
  if (layout.HasF2()) out += "F2";
  out.append(layout.ItemCodeCount, 'C');
  for (const auto& block : layout.BlockItems)
    out += shifted(sourceDigits(block.EANDataSource, block.SourceCount, now), block.ShiftMode);
  if (layout.HasCRC) out += "S";
  return out;
}

std::string Preview(const store::TEANParser& layout) { return Preview(layout, link::DateTime::now()); }

std::string dataSourceCaption(int source) {
  // 0..16 matches the letters a data source can have; anything else has no caption.
  return source >= 0 && source <= 16 ? catalogText(fmt::format("str_udfbcdfmt_datasource_{}", source)) : std::string();
}

std::string shiftModeCaption(int mode) {
  return mode >= 0 && mode <= 7 ? catalogText(fmt::format("str_udfbcdfmt_shiftmode_{}", mode)) : std::string();
}

}  // namespace steelyard::content
