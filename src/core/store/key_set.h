#pragma once
// Preset keys: one key set per scale, stored as the collection KeySetItems
// whose items hold ScaleNo and the block "KEYDATA"; and the key set file
// (the collection alone, uncompressed, without signature).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/store/property_table.h"

namespace steelyard::store {

struct TPreKeySetItem {
  static constexpr int kKeys = 256;
  static constexpr int kFirstLayer = 2;  // layers are numbered 2, 3, 4
  static constexpr int kLayers = 3;
  // At most this many sets are read from a stream or key set file (one per
  // scale; an item takes about 30 KiB in memory).
  static constexpr std::size_t kMaxSets = 1000;

  struct Layer {
    std::array<std::int32_t, kKeys> PluNo{};  // 0 = key not assigned
    std::array<std::string, kKeys> Caption{};
  };

  std::int32_t ScaleNo = 0;
  std::array<Layer, kLayers> Layers{};
  std::array<std::string, kKeys> ItemCode{};  // first layer only

  // Layer by its number 2..4 (nullptr for another number).
  Layer* layer(int number);
  const Layer* layer(int number) const;

  // "KEYDATA": three layers of 256 BCD-4 PLU numbers and 256 short texts,
  // then 256 item codes (4096 bytes with every text empty).
  std::vector<std::uint8_t> WriteKeyData() const;
  // Reads the three layers, and the item codes only when bytes remain
  // after them. Read error (with the part read so far kept) when cut.
  void ReadKeyData(std::span<const std::uint8_t> data);

  static const PropertyTable<TPreKeySetItem>& properties();
};

using TPreKeySetItems = std::vector<TPreKeySetItem>;

// The first set whose ScaleNo is scaleNo, or nullptr.
TPreKeySetItem* findKeySet(TPreKeySetItems& items, std::int32_t scaleNo);

// The key set file: 0x0E, per item 0x01 ScaleNo KEYDATA 0x00, then 0x00.
std::vector<std::uint8_t> writeKeySetFile(const TPreKeySetItems& items);
// Replaces items only when the whole file reads; raises the read error
// otherwise (a file not starting with 0x0E included) and leaves items as
// they were.
void readKeySetFile(std::span<const std::uint8_t> file, TPreKeySetItems& items);
// Both by file name; saving replaces the file atomically and raises the
// catalog's file error when it cannot.
void saveKeySetFile(const std::string& path, const TPreKeySetItems& items);
void loadKeySetFile(const std::string& path, TPreKeySetItems& items);

}  // namespace steelyard::store
