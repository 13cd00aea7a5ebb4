#pragma once
// The logo settings (logocfg.dat): 16 pictures LOGO01..LOGO16. Each picture
// is kept as the bytes of its file as loaded (any format the picture support
// recognises) and stored as the block "LOGOnn.Data"; an empty picture is not
// stored.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/store/serial_component.h"

namespace steelyard::store {

class TLOGOConfig : public TableComponent<TLOGOConfig> {
 public:
  static constexpr std::string_view kClassName = "TLOGOConfig";
  static constexpr std::size_t kCount = 16;
  // A logo goes to the scale as one record body, so it stays below 64 KiB.
  static constexpr std::size_t kMaxLogoBytes = 65535;

  std::size_t Count() const { return kCount; }
  // Logo n (1..16) is entry n - 1.
  std::array<std::vector<std::uint8_t>, kCount> Logos;

  static const PropertyTable<TLOGOConfig>& properties();
};

}  // namespace steelyard::store
