/*
 * Serializes and parses the tagged binary component stream. The writer appends each tag and its
 * little-endian payload to one growing byte vector. The reader walks a borrowed span with a single
 * cursor and checks every length against the remaining bytes through need() before slicing. Typed
 * readers take a tag already read with readTag(), so callers read the tag first and then pick the
 * matching reader, or call skipValue() for values they do not use.
 */
#include "core/store/component_stream.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/i18n/error.h"

namespace steelyard::store {

namespace {
// Deepest list or collection nesting that skipValue() follows; deeper input fails with the read
// error instead of recursing further.
constexpr int kMaxNesting = 32;
}

// Declared [[noreturn]], which lets the reader switches end in a call to it without a return
// statement.
void raiseReadError() {
  throw EStreamReadError(Exception::formatCatalog(mainconsts::Id::sys_stream_read_error));
}

// Cuts to at most maxBytes without splitting a character: for "é" (C3 A9) and maxBytes 1, text[1]
// is the continuation byte A9, so n steps back to 0 and the result is empty. text[n] is in range
// because the text is longer than maxBytes.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t n = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the
  // character that would be cut.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// ---- writer ----------------------------------------------------------------

void ComponentWriter::writeSignature() {
  out_.insert(out_.end(), kSignature.begin(), kSignature.end());
}

void ComponentWriter::writeName(std::string_view name) {
  // Names carry one length byte, so longer names are cut to 255 bytes here; the cut is by byte,
  // not on a character boundary.
  name = name.substr(0, 255);
  out_.push_back(static_cast<std::uint8_t>(name.size()));
  out_.insert(out_.end(), name.begin(), name.end());
}

void ComponentWriter::writeLE16(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ComponentWriter::writeLE32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ComponentWriter::writeLE64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ComponentWriter::writeInteger(std::int64_t value) {
  // Picks the smallest signed range that holds the value: 100 takes Int8 and one byte, 200 takes
  // Int16 (200 > 127), and 70000 takes Int32.
  if (value >= INT8_MIN && value <= INT8_MAX) {
    writeTag(ValueTag::Int8);
    writeByte(static_cast<std::uint8_t>(value));
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    writeTag(ValueTag::Int16);
    writeLE16(static_cast<std::uint16_t>(value));
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    writeTag(ValueTag::Int32);
    writeLE32(static_cast<std::uint32_t>(value));
  } else {
    writeTag(ValueTag::Int64);
    writeLE64(static_cast<std::uint64_t>(value));
  }
}

void ComponentWriter::writeString(std::string_view text) {
  // Up to 255 bytes fits the single length byte of String; anything longer switches to LString
  // with a 32-bit length.
  if (text.size() <= 255) {
    writeTag(ValueTag::String);
    writeByte(static_cast<std::uint8_t>(text.size()));
  } else {
    writeTag(ValueTag::LString);
    writeLE32(static_cast<std::uint32_t>(text.size()));
  }
  out_.insert(out_.end(), text.begin(), text.end());
}

void ComponentWriter::writeUtf8String(std::string_view text) {
  writeTag(ValueTag::Utf8String);
  writeLE32(static_cast<std::uint32_t>(text.size()));
  out_.insert(out_.end(), text.begin(), text.end());
}

void ComponentWriter::writeIdent(std::string_view name) {
  writeTag(ValueTag::Ident);
  writeName(name);
}

void ComponentWriter::writeBinary(std::span<const std::uint8_t> data) {
  writeTag(ValueTag::Binary);
  writeLE32(static_cast<std::uint32_t>(data.size()));
  writeRaw(data);
}

void ComponentWriter::writeSet(std::span<const std::string_view> names) {
  writeTag(ValueTag::Set);
  // An empty name would read back as the end of the set, so empty entries are left out; the final
  // 0 byte is that end marker.
  for (auto n : names)
    if (!n.empty()) writeName(n);
  writeByte(0);
}

void ComponentWriter::writeCurrency(std::int64_t tenThousandths) {
  writeTag(ValueTag::Currency);
  // The two's-complement bits of the count of ten-thousandths, so 1.5 is stored as 15000.
  writeLE64(static_cast<std::uint64_t>(tenThousandths));
}

void ComponentWriter::writeExtended(double value) {
  writeTag(ValueTag::Extended);
  std::uint8_t b[10];
  doubleToExtended(value, b);
  writeRaw(b);
}

// ---- reader ----------------------------------------------------------------

void ComponentReader::need(std::size_t n) const {
  // Compares against the remaining count instead of adding n to pos_, so a huge n cannot overflow
  // the check.
  if (n > remaining()) raiseReadError();
}

std::uint8_t ComponentReader::readByte() {
  need(1);
  return data_[pos_++];
}

std::uint16_t ComponentReader::readLE16() {
  auto b = readBytes(2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ComponentReader::readLE32() {
  auto b = readBytes(4);
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

std::uint64_t ComponentReader::readLE64() {
  auto b = readBytes(8);
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

std::span<const std::uint8_t> ComponentReader::readBytes(std::size_t n) {
  need(n);
  auto s = data_.subspan(pos_, n);
  pos_ += n;
  return s;
}

void ComponentReader::readSignature() {
  auto b = readBytes(4);
  if (std::memcmp(b.data(), kSignature.data(), 4) != 0) raiseReadError();
}

std::string ComponentReader::readName() {
  const std::size_t n = readByte();
  auto b = readBytes(n);
  return std::string(b.begin(), b.end());
}

ValueTag ComponentReader::readTag() { return static_cast<ValueTag>(readByte()); }

ValueTag ComponentReader::peekTag() const {
  need(1);
  return static_cast<ValueTag>(data_[pos_]);
}

bool ComponentReader::endOfList() {
  // Only a Null tag is consumed; any other byte stays for the caller's readTag().
  if (peekTag() != ValueTag::Null) return false;
  ++pos_;
  return true;
}

std::int64_t ComponentReader::readInteger(ValueTag tag) {
  switch (tag) {
    // The casts sign-extend, so the byte FF reads back as -1.
    case ValueTag::Int8: return static_cast<std::int8_t>(readByte());
    case ValueTag::Int16: return static_cast<std::int16_t>(readLE16());
    case ValueTag::Int32: return static_cast<std::int32_t>(readLE32());
    case ValueTag::Int64: return static_cast<std::int64_t>(readLE64());
    default: raiseReadError();
  }
}

std::string ComponentReader::readString(ValueTag tag) {
  std::size_t n = 0;
  switch (tag) {
    case ValueTag::String: n = readByte(); break;
    case ValueTag::LString:
    case ValueTag::Utf8String: n = readLE32(); break;
    case ValueTag::WString: {
      const std::size_t units = readLE32();
      // Each unit takes two bytes; dividing remaining() instead of multiplying units keeps the
      // check from overflowing and bounds the reserve below.
      if (units > remaining() / 2) raiseReadError();
      auto b = readBytes(units * 2);
      std::string out;
      out.reserve(units);
      for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = b[2 * i] | (b[2 * i + 1] << 8);
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and the low unit is skipped.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
          const std::uint32_t lo = b[2 * i + 2] | (b[2 * i + 3] << 8);
          if (lo >= 0xDC00 && lo < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
          }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // lone surrogate
        // Encodes the code point as UTF-8 in one to four bytes chosen by range; 0x1F600 takes the
        // four-byte form F0 9F 98 80.
        if (c < 0x80) {
          out += static_cast<char>(c);
        } else if (c < 0x800) {
          out += static_cast<char>(0xC0 | (c >> 6));
          out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
          out += static_cast<char>(0xE0 | (c >> 12));
          out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          out += static_cast<char>(0xF0 | (c >> 18));
          out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
          out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      return out;
    }
    default: raiseReadError();
  }
  // String, LString and Utf8String bytes are copied unchanged; readBytes has checked the length
  // before the copy.
  auto b = readBytes(n);
  return std::string(b.begin(), b.end());
}

std::string ComponentReader::readIdent(ValueTag tag) {
  switch (tag) {
    case ValueTag::Ident: return readName();
    case ValueTag::False: return "False";
    case ValueTag::True: return "True";
    case ValueTag::Nil: return "nil";
    case ValueTag::Null: return "Null";
    default: raiseReadError();
  }
}

bool ComponentReader::readBoolean(ValueTag tag) {
  if (tag == ValueTag::True) return true;
  if (tag == ValueTag::False) return false;
  raiseReadError();
}

std::vector<std::uint8_t> ComponentReader::readBinary(ValueTag tag) {
  if (tag != ValueTag::Binary) raiseReadError();
  const std::size_t n = readLE32();
  auto b = readBytes(n);  // checked against the bytes that remain
  return {b.begin(), b.end()};
}

std::vector<std::string> ComponentReader::readSet(ValueTag tag) {
  if (tag != ValueTag::Set) raiseReadError();
  std::vector<std::string> names;
  for (;;) {
    // The empty name, a single 0 byte, ends the set; a set with no names reads back as an empty
    // vector.
    std::string n = readName();
    if (n.empty()) return names;
    names.push_back(std::move(n));
  }
}

std::int64_t ComponentReader::readCurrency(ValueTag tag) {
  if (tag == ValueTag::Currency) return static_cast<std::int64_t>(readLE64());
  const double d = readFloat(tag);
  // Other float tags are scaled to ten-thousandths and rounded: 1.23456 becomes 12345.6, then
  // 12346.
  const double scaled = std::round(d * 10000.0);
  // Written with ! so that NaN fails too; 9.2e18 stays under the int64 limit of about 9.22e18,
  // which keeps the cast defined.
  if (!(std::fabs(scaled) < 9.2e18)) raiseReadError();
  return static_cast<std::int64_t>(scaled);
}

double ComponentReader::readFloat(ValueTag tag) {
  switch (tag) {
    case ValueTag::Extended: {
      auto b = readBytes(10);
      return extendedToDouble(b.data());
    }
    case ValueTag::Single: {
      const std::uint32_t bits = readLE32();
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case ValueTag::Date: {
      const std::uint64_t bits = readLE64();
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    case ValueTag::Currency: return static_cast<double>(static_cast<std::int64_t>(readLE64())) / 10000.0;
    default: return static_cast<double>(readInteger(tag));
  }
}

void ComponentReader::skipValue(ValueTag tag, int depth) {
  // depth grows by one for each nested list or collection, so at most kMaxNesting + 1 levels are
  // stepped over.
  if (depth > kMaxNesting) raiseReadError();
  switch (tag) {
    case ValueTag::Null:
    case ValueTag::Nil:
    case ValueTag::False:
    case ValueTag::True: return;
    case ValueTag::Int8: readBytes(1); return;
    case ValueTag::Int16: readBytes(2); return;
    case ValueTag::Int32:
    case ValueTag::Single: readBytes(4); return;
    case ValueTag::Int64:
    case ValueTag::Currency:
    case ValueTag::Date: readBytes(8); return;
    case ValueTag::Extended: readBytes(10); return;
    case ValueTag::String:
    case ValueTag::Ident: readName(); return;
    case ValueTag::Binary:
    case ValueTag::LString:
    case ValueTag::Utf8String: readBytes(readLE32()); return;
    case ValueTag::WString: {
      const std::size_t units = readLE32();
      if (units > remaining() / 2) raiseReadError();
      readBytes(units * 2);
      return;
    }
    case ValueTag::Set: readSet(tag); return;
    case ValueTag::List:
      // Values until the 0 that ends the list.
      while (!endOfList()) skipValue(readTag(), depth + 1);
      return;
    case ValueTag::Collection:
      // Items: optional order value, then 0x01, properties, 0x00; then 0x00.
      while (!endOfList()) {
        // A tag other than List is the item's order value, which must be an integer tag and must
        // be followed by List.
        ValueTag t = readTag();
        if (t != ValueTag::List) {
          readInteger(t);  // the item's order value
          t = readTag();
          if (t != ValueTag::List) raiseReadError();
        }
        for (;;) {
          // Each property is a name and one value; the empty name closes the item.
          std::string name = readName();
          if (name.empty()) break;
          skipValue(readTag(), depth + 1);
        }
      }
      return;
  }
  raiseReadError();
}

// ---- extended precision ----------------------------------------------------

void doubleToExtended(double value, std::uint8_t out[10]) {
  // Zero leaves mantissa and exponent at 0; with the sign bit this still keeps -0.0 apart from
  // 0.0.
  std::uint64_t mantissa = 0;
  std::uint16_t exponent = 0;
  const bool negative = std::signbit(value);
  if (std::isnan(value)) {
    exponent = 0x7FFF;
    mantissa = 0xC000000000000000ULL;
  } else if (std::isinf(value)) {
    exponent = 0x7FFF;
    mantissa = 0x8000000000000000ULL;
  } else if (value != 0.0) {
    int e = 0;
    const double m = std::frexp(std::fabs(value), &e);  // value = m * 2^e, m in [0.5, 1)
    // frexp puts m in [0.5, 1), so m * 2^64 sets the top mantissa bit, the explicit integer bit:
    // 1.0 gives m 0.5 and e 1, so mantissa 0x8000000000000000 and exponent 1 - 1 + 16383 = 0x3FFF.
    mantissa = static_cast<std::uint64_t>(std::ldexp(m, 64));
    exponent = static_cast<std::uint16_t>(e - 1 + 16383);
  }
  if (negative) exponent |= 0x8000;
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  out[8] = static_cast<std::uint8_t>(exponent);
  out[9] = static_cast<std::uint8_t>(exponent >> 8);
}

double extendedToDouble(const std::uint8_t in[10]) {
  std::uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = (mantissa << 8) | in[i];
  const std::uint16_t se = static_cast<std::uint16_t>(in[8] | (in[9] << 8));
  const bool negative = (se & 0x8000) != 0;
  const int exponent = se & 0x7FFF;
  double v;
  if (exponent == 0x7FFF) {
    // With the integer bit shifted out, a zero fraction means infinity and anything else NaN,
    // matching the two patterns doubleToExtended writes.
    v = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::quiet_NaN();
  } else if (mantissa == 0) {
    v = 0.0;
  } else {
    // The value is mantissa * 2^(exponent - 16383 - 63); for 0x8000000000000000 and 0x3FFF this is
    // 2^63 * 2^-63 = 1.0.
    v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  }
  return negative ? -v : v;
}

}  // namespace steelyard::store
