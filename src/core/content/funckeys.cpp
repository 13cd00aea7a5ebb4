/*
 * Keeps the function-key list and converts it to and from the record images of its scale file, and
 * to a text listing. Each item becomes one record whose number is its FUNCKEY and whose body is
 * the caption followed by the position byte. Loading reverses this and replaces the whole list
 * only after every record has been read.
 */
#include "core/content/funckeys.h"

#include <fmt/format.h>

#include "core/link/codec.h"

namespace steelyard::content {

int TFUNCKEYItems::FindByPosition(std::uint8_t position) const {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Items[i].KEYPosition == position) return static_cast<int>(i);
  return -1;
}

std::string TFUNCKEYItems::PanelCaption(int position) const {
  // The range check stops a value such as 300 from being cut to a byte (44) and matched against
  // another key.
  const int i = position >= 1 && position <= 255 ? FindByPosition(static_cast<std::uint8_t>(position)) : -1;
  if (i >= 0 && Items[static_cast<std::size_t>(i)].FUNCKEY > 0)
    return Items[static_cast<std::size_t>(i)].Caption;
  return fmt::format("{}.", position);
}

void TFUNCKEYItems::SaveToFileImage(link::MemoryStream& s) const {
  link::MemoryStream body;
  for (const auto& item : Items) {
    body.clear();
    link::WriteShortText(body, item.Caption);
    body.writeByte(item.KEYPosition);
    link::requireValidRecordNo(item.FUNCKEY);
    link::WriteRecordImage(s, static_cast<std::uint32_t>(item.FUNCKEY), body.bytes());
  }
}

void TFUNCKEYItems::LoadFromFileImage(std::span<const std::uint8_t> image) {
  std::vector<TFUNCKEYItem> read;  // a damaged image changes nothing
  link::ByteReader r(image);
  while (!r.atEnd()) {
    const auto record = link::ReadRecordImage(r);
    link::ByteReader body(record.body);
    TFUNCKEYItem item;
    item.FUNCKEY = static_cast<std::int32_t>(record.recordNo);
    item.Caption = link::ReadShortText(body);
    item.KEYPosition = link::ReadByte(body);
    read.push_back(std::move(item));
  }
  Items = std::move(read);
}

std::string TFUNCKEYItems::FuncKeyText() const {
  std::string out = "No=Name\r\n";
  for (const auto& item : Items) out += fmt::format("{:04d}={}\r\n", item.FUNCKEY, item.Caption);
  return out;
}

}  // namespace steelyard::content
