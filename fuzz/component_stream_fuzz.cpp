// Settings files and component streams from hostile bytes: every reader
// must fail cleanly, and whatever it read must write and read back stably.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/store/component_stream.h"
#include "core/store/key_set.h"
#include "core/store/logo_config.h"
#include "core/store/property_table.h"
#include "core/store/xdb_config.h"
#include "core/store/xdb_productor.h"

namespace {

using namespace steelyard::store;

template <class T>
std::vector<std::uint8_t> rawStream(const T& obj) {
  ComponentWriter w;
  writeComponent(w, T::kClassName, T::properties(), obj);
  return w.bytes();
}

// Reads data as a raw component stream into a fresh T; then the written
// form must read back to the same written form.
template <class T>
void roundTrip(std::span<const std::uint8_t> data, bool skipUnknown) {
  auto a = std::make_unique<T>();
  try {
    ComponentReader r(data);
    readComponent(r, T::kClassName, T::properties(), *a, ReadOptions{skipUnknown});
  } catch (const std::exception&) {
  }
  const auto first = rawStream(*a);
  auto b = std::make_unique<T>();
  ComponentReader r(first);
  readComponent(r, T::kClassName, T::properties(), *b);  // must not throw
  if (rawStream(*b) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  roundTrip<TXDBConfig>(bytes, true);
  roundTrip<TXDBConfig>(bytes, false);
  roundTrip<TLOGOConfig>(bytes, true);
  roundTrip<TXDBProductor>(bytes, true);

  // The same bytes as a compressed settings file.
  {
    auto cfg = std::make_unique<TXDBConfig>();
    try {
      cfg->LoadFromStream(bytes);
    } catch (const std::exception&) {
    }
    (void)cfg->SaveToStream();
  }
  // And as a key set file.
  TPreKeySetItems sets;
  try {
    readKeySetFile(bytes, sets);
    TPreKeySetItems again;
    readKeySetFile(writeKeySetFile(sets), again);
    if (writeKeySetFile(again) != writeKeySetFile(sets)) std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
