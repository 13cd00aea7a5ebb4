#pragma once
// Function keys (file 56): record number = FUNCKEY, body = Caption (short
// text) and KEYPosition (byte, 1..56 on the panel, 0 = not placed).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/link/memory_stream.h"

namespace steelyard::content {

struct TFUNCKEYItem {
  std::int32_t FUNCKEY = 0;  // 0 or less: no key
  std::string Caption;
  std::uint8_t KEYPosition = 0;
};

class TFUNCKEYItems {
 public:
  static constexpr int kPanelKeys = 56;

  std::vector<TFUNCKEYItem> Items;

  std::size_t Count() const { return Items.size(); }
  // Index of the first item placed at that position, or -1.
  int FindByPosition(std::uint8_t position) const;
  // The caption key `position` (1..56) shows: the caption of the item there
  // when its FUNCKEY is above 0, else "%d." of the position.
  std::string PanelCaption(int position) const;

  // One record image per item, in order; a FUNCKEY outside 1..99999999 is
  // refused (it would end the file on the scale).
  void SaveToFileImage(link::MemoryStream& s) const;
  // The collection becomes one item per record image; a damaged image
  // raises and leaves it as it was.
  void LoadFromFileImage(std::span<const std::uint8_t> image);
  // "FUNCKEY.TXT": "No=Name", then "%.4d=%s" per item; CR LF line ends.
  std::string FuncKeyText() const;
};

}  // namespace steelyard::content
