/*
 * Encodes and decodes the text record body (font byte plus short text) and runs the shop-name and
 * text jobs through it. Download writes item index i as record i + 1; receive reads a whole file
 * image into the object the file number selects.
 */
#include "core/content/text_records.h"

#include "core/link/codec.h"

namespace steelyard::content {

void WriteTextRecord(link::MemoryStream& s, const store::TTextItem& item) {
  link::WriteByteAndShortText(s, item.Font, item.Context);
}

std::vector<std::uint8_t> encodeTextRecord(const store::TTextItem& item) {
  link::MemoryStream s;
  WriteTextRecord(s, item);
  return s.release();
}

store::TTextItem decodeTextRecord(std::span<const std::uint8_t> body) {
  link::ByteReader r(body);
  auto v = link::ReadByteAndShortText(r);
  return store::TTextItem{v.byte, std::move(v.text)};
}

// Records outside 1..Count are read past and dropped, e.g. record 33 when there are 32 items;
// later duplicates overwrite earlier ones.
void ReadFileImage(store::TTextConfigBasic& texts, std::span<const std::uint8_t> image) {
  link::ByteReader r(image);
  while (!r.atEnd()) {
    const auto record = link::ReadRecordImage(r);
    if (record.recordNo >= 1 && record.recordNo <= texts.Count())
      texts.Items(record.recordNo - 1) = decodeTextRecord(record.body);
  }
}

// Only the shop-name file maps to ShopNameConfig; every other number gets TextConfig.
store::TTextConfigBasic& textConfigOfFile(store::TXDBConfig& config, std::uint8_t file) {
  if (file == link::kFileShopName) return config.ShopNameConfig;
  return config.TextConfig;
}

int TDownloadTextConfigThread::RecordCount() {
  return static_cast<int>(textConfigOfFile(*Config, FileNo()).Count());
}

std::uint32_t TDownloadTextConfigThread::WriteItem(std::size_t index, link::MemoryStream& stream) {
  WriteTextRecord(stream, textConfigOfFile(*Config, FileNo()).Items(index));
  return static_cast<std::uint32_t>(index + 1);
}

void TUploadTextConfigThread::ReadImage(std::span<const std::uint8_t> image) {
  ReadFileImage(textConfigOfFile(*Config, FileNo), image);
}

}  // namespace steelyard::content
