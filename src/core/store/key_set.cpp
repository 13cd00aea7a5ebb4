#include "core/store/key_set.h"

#include <cstring>

#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/atomic_file.h"
#include "core/store/serial_component.h"

namespace steelyard::store {

namespace {

// BCD number of 4 bytes: the value as unsigned 32 bits, its last 8 digits.
void writeBcd4(std::vector<std::uint8_t>& out, std::int32_t value) {
  std::uint32_t v = static_cast<std::uint32_t>(value) % 100000000u;
  std::uint8_t b[4];
  for (int i = 3; i >= 0; --i) {
    const std::uint32_t lo = v % 10;
    v /= 10;
    const std::uint32_t hi = v % 10;
    v /= 10;
    b[i] = static_cast<std::uint8_t>((hi << 4) | lo);
  }
  out.insert(out.end(), b, b + 4);
}

std::int32_t readBcd4(ComponentReader& r) {
  const auto b = r.readBytes(4);
  std::int32_t v = 0;
  for (auto byte : b) {
    const int hi = byte >> 4, lo = byte & 0x0F;
    if (hi > 9 || lo > 9) raiseReadError();
    v = v * 100 + hi * 10 + lo;
  }
  return v;
}

void writeShortText(std::vector<std::uint8_t>& out, const std::string& text) {
  const auto t = cutUtf8(text, 255);
  out.push_back(static_cast<std::uint8_t>(t.size()));
  out.insert(out.end(), t.begin(), t.end());
}

std::string readShortText(ComponentReader& r) {
  const auto b = r.readBytes(r.readByte());
  return std::string(b.begin(), b.end());
}

}  // namespace

TPreKeySetItem::Layer* TPreKeySetItem::layer(int number) {
  return number >= kFirstLayer && number < kFirstLayer + kLayers ? &Layers[number - kFirstLayer] : nullptr;
}

const TPreKeySetItem::Layer* TPreKeySetItem::layer(int number) const {
  return const_cast<TPreKeySetItem*>(this)->layer(number);
}

std::vector<std::uint8_t> TPreKeySetItem::WriteKeyData() const {
  std::vector<std::uint8_t> out;
  out.reserve(4096);
  for (const auto& l : Layers) {
    for (auto plu : l.PluNo) writeBcd4(out, plu);
    for (const auto& c : l.Caption) writeShortText(out, c);
  }
  for (const auto& c : ItemCode) writeShortText(out, c);
  return out;
}

void TPreKeySetItem::ReadKeyData(std::span<const std::uint8_t> data) {
  ComponentReader r(data);
  for (auto& l : Layers) {
    for (auto& plu : l.PluNo) plu = readBcd4(r);
    for (auto& c : l.Caption) c = readShortText(r);
  }
  if (r.atEnd()) return;  // older data: no item codes
  for (auto& c : ItemCode) c = readShortText(r);
}

const PropertyTable<TPreKeySetItem>& TPreKeySetItem::properties() {
  static const PropertyTable<TPreKeySetItem> table = [] {
    PropertyTable<TPreKeySetItem> t;
    t.integer("ScaleNo", &TPreKeySetItem::ScaleNo)
        .block(
            "KEYDATA", [](const TPreKeySetItem& k) { return k.WriteKeyData(); },
            [](TPreKeySetItem& k, std::span<const std::uint8_t> d) { k.ReadKeyData(d); });
    return t;
  }();
  return table;
}

TPreKeySetItem* findKeySet(TPreKeySetItems& items, std::int32_t scaleNo) {
  for (auto& k : items)
    if (k.ScaleNo == scaleNo) return &k;
  return nullptr;
}

std::vector<std::uint8_t> writeKeySetFile(const TPreKeySetItems& items) {
  ComponentWriter w;
  TPreKeySetItem::properties().writeCollection(items, w);
  return std::move(w.bytes());
}

void readKeySetFile(std::span<const std::uint8_t> file, TPreKeySetItems& items) {
  ComponentReader r(file);
  TPreKeySetItems read;
  TPreKeySetItem::properties().readCollection(read, r, r.readTag(), ReadOptions{}, TPreKeySetItem::kMaxSets);
  items = std::move(read);
}

void saveKeySetFile(const std::string& path, const TPreKeySetItems& items) {
  if (!writeFileAtomically(path, writeKeySetFile(items)))
    throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, path, std::strerror(errno));
}

void loadKeySetFile(const std::string& path, TPreKeySetItems& items) {
  const auto bytes = readWholeFile(path, kMaxSettingsFileBytes);
  if (!bytes) throw Exception::fromCatalog(mainconsts::Id::sys_file_open_error, path, std::strerror(errno));
  link::readingFile(path, [&] { readKeySetFile(*bytes, items); });
}

}  // namespace steelyard::store
