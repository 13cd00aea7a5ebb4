/*
 * Byte-level helpers for the simulator's server side: BCD record numbers, little-endian integers
 * and the record images that make up a scale file. forEachRecord walks an image head by head,
 * checking that each head and body fit before using them. parseFileImage builds on it to collect
 * the records into a map keyed by number. Bad input surfaces as an empty optional or
 * std::invalid_argument.
 */
#include "sim/wire.h"

#include <stdexcept>
#include <string>

#include "core/link/codec.h"

namespace steelyard::sim::wire {

std::optional<std::uint32_t> decodeBcd4(const std::uint8_t* bytes) {
  // Checked here rather than by catching the codec's conversion error: this
  // runs for every record of a write dialogue.
  for (int i = 0; i < 4; ++i) {
    // Each byte holds two decimal digits, so any nibble A–F (e.g. 0x1A) rules out a BCD number.
    if ((bytes[i] >> 4) > 9 || (bytes[i] & 0x0F) > 9) return std::nullopt;
  }
  // The caller must supply 4 readable bytes; the span is fixed at that size.
  return link::BCD4ToInt(std::span<const std::uint8_t, 4>(bytes, 4));
}

void appendBcd4(Bytes& out, std::uint32_t value) {
  const auto bcd = link::IntToBCD4(value);
  out.insert(out.end(), bcd.begin(), bcd.end());
}

void appendLe32(Bytes& out, std::uint32_t value) {
  // Low byte first: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendRecordImage(Bytes& out, std::uint32_t record, std::span<const std::uint8_t> body) {
  const auto head = link::RecordHead(record, body.size());
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), body.begin(), body.end());
}

void forEachRecord(std::span<const std::uint8_t> image,
                   const std::function<void(std::uint32_t, std::span<const std::uint8_t>)>& fn) {
  std::size_t pos = 0;
  while (pos < image.size()) {
    // A trailing partial head is an error rather than being ignored.
    if (image.size() - pos < link::kRecordHeadSize) {
      throw std::invalid_argument("file image cut short in a record head at byte " + std::to_string(pos));
    }
    const auto number = decodeBcd4(image.data() + pos);
    // Nibbles that are not digits and numbers outside the valid record range are both rejected
    // here.
    if (!number || !link::isValidRecordNo(*number)) {
      throw std::invalid_argument("bad record number at byte " + std::to_string(pos));
    }
    // The body length is the LE16 that follows the 4 BCD bytes of the head.
    const std::size_t length = le16(image.data() + pos + 4);
    pos += link::kRecordHeadSize;
    // Comparing against the bytes remaining avoids adding pos and length.
    if (image.size() - pos < length) {
      throw std::invalid_argument("record " + std::to_string(*number) + " cut short");
    }
    // The body span points into image and is valid only while the image's storage lives.
    fn(*number, image.subspan(pos, length));
    pos += length;
  }
}

Scale::Records parseFileImage(std::span<const std::uint8_t> image) {
  Scale::Records records;
  forEachRecord(image, [&](std::uint32_t number, std::span<const std::uint8_t> body) {
    // operator[] then assign means a repeated record number replaces the earlier body.
    records[number].assign(body.begin(), body.end());
  });
  return records;
}

}  // namespace steelyard::sim::wire
