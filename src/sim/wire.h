#pragma once
// Server-side wrappers over the link codec that never throw into the
// protocol loop: a station that sends garbage is answered or dropped, it
// never brings the simulator down.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "sim/scale.h"

namespace steelyard::sim::wire {

// A 4-byte BCD record number; empty when a nibble is above 9.
std::optional<std::uint32_t> decodeBcd4(const std::uint8_t* bytes);
// Appends the 4 BCD bytes of 0..99999999.
void appendBcd4(Bytes& out, std::uint32_t value);
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void appendLe32(Bytes& out, std::uint32_t value);
// Appends a record image: number (BCD), body length (LE16), body.
void appendRecordImage(Bytes& out, std::uint32_t record, std::span<const std::uint8_t> body);
// Calls fn(number, body) for each record of a file image, in order; throws
// std::invalid_argument when the image is malformed or a record number is
// outside 1..99999999 (fn has then seen the records before that point).
void forEachRecord(std::span<const std::uint8_t> image,
                   const std::function<void(std::uint32_t, std::span<const std::uint8_t>)>& fn);
// Splits a file image into records (a repeated number keeps the last body);
// throws as forEachRecord.
Scale::Records parseFileImage(std::span<const std::uint8_t> image);

}  // namespace steelyard::sim::wire
