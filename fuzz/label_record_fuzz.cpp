// The scale's label record read into each layout at any protocol version:
// it reads or raises the system's error. A record it read writes back, and
// the written record reads to a layout that writes the same bytes again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/i18n/error.h"
#include "core/labels/print_label.h"
#include "core/link/codec.h"

using namespace steelyard;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  // A kind byte and the scale's version ahead of the record body.
  link::ByteReader head(data, 5);
  const auto kind = static_cast<labels::LabelKind>(link::ReadByte(head) % 3);
  const std::uint32_t version = link::effectiveProtocolVersion(link::ReadLE32(head));
  const auto label = labels::createLabel(kind);
  try {
    link::ByteReader r(data + 5, size - 5);
    label->ReadBinary(r, version);
  } catch (const Exception&) {
    return 0;
  }
  link::MemoryStream first;
  label->WriteBinary(first, version);
  const auto again = labels::createLabel(kind);
  link::ByteReader r(first);
  again->ReadBinary(r, version);
  link::MemoryStream second;
  again->WriteBinary(second, version);
  if (!std::ranges::equal(first.bytes(), second.bytes())) std::abort();
  return 0;
}
