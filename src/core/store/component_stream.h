#pragma once
// The binary component stream ("TPF0"): value tags, a writer that picks the
// smallest integer tag, and a bounded reader. Every length read from a stream
// is checked against the bytes that remain before anything is allocated, so
// a damaged or hostile stream fails with the stream read error and never
// reads past its buffer or allocates more than the stream could hold.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace steelyard::store {

enum class ValueTag : std::uint8_t {
  Null = 0x00,        // end of a list
  List = 0x01,        // begin of a list item
  Int8 = 0x02,
  Int16 = 0x03,
  Int32 = 0x04,
  Extended = 0x05,    // 80-bit extended precision
  String = 0x06,      // 1 length byte
  Ident = 0x07,       // enumeration value name
  False = 0x08,
  True = 0x09,
  Binary = 0x0A,      // LE32 length, bytes
  Set = 0x0B,         // names, ended by an empty name
  LString = 0x0C,     // LE32 length
  Nil = 0x0D,
  Collection = 0x0E,
  Single = 0x0F,      // 4-byte float
  Currency = 0x10,    // int64 ten-thousandths
  Date = 0x11,        // 8-byte double
  WString = 0x12,     // LE32 count of UTF-16 units
  Int64 = 0x13,
  Utf8String = 0x14,  // LE32 length
};

inline constexpr std::string_view kSignature = "TPF0";

// The catalog's stream read error; raised for every malformed stream.
[[noreturn]] void raiseReadError();

// Texts stored as short texts inside blocks keep at most 255 bytes, cut on
// a whole UTF-8 character so that no half character is ever stored.
std::string_view cutUtf8(std::string_view text, std::size_t maxBytes);

class ComponentWriter {
 public:
  std::vector<std::uint8_t>& bytes() { return out_; }
  const std::vector<std::uint8_t>& bytes() const { return out_; }

  void writeSignature();
  void writeName(std::string_view name);  // 1 length byte; names are at most 255 bytes
  void writeTag(ValueTag tag) { out_.push_back(static_cast<std::uint8_t>(tag)); }
  void writeEnd() { writeTag(ValueTag::Null); }

  void writeInteger(std::int64_t value);          // smallest of 0x02, 0x03, 0x04, 0x13
  void writeString(std::string_view text);        // 0x06 up to 255 bytes, else 0x0C
  void writeUtf8String(std::string_view text);    // 0x14
  void writeIdent(std::string_view name);         // 0x07
  void writeBoolean(bool value) { writeTag(value ? ValueTag::True : ValueTag::False); }
  void writeBinary(std::span<const std::uint8_t> data);
  void writeSet(std::span<const std::string_view> names);
  void writeCurrency(std::int64_t tenThousandths);
  void writeExtended(double value);

  void writeRaw(std::span<const std::uint8_t> data) { out_.insert(out_.end(), data.begin(), data.end()); }
  void writeByte(std::uint8_t b) { out_.push_back(b); }
  void writeLE16(std::uint16_t v);
  void writeLE32(std::uint32_t v);
  void writeLE64(std::uint64_t v);

 private:
  std::vector<std::uint8_t> out_;
};

class ComponentReader {
 public:
  explicit ComponentReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }

  void readSignature();                 // "TPF0" or the read error
  std::string readName();               // empty name = the 0 byte that ends a list
  ValueTag readTag();
  ValueTag peekTag() const;
  // True (and consumed) when the next byte is 0: the end of a list.
  bool endOfList();

  // Values after their tag has been read. Each raises the read error when
  // the tag does not carry that kind of value.
  std::int64_t readInteger(ValueTag tag);
  std::string readString(ValueTag tag);  // 0x06, 0x0C, 0x14; 0x12 converted to UTF-8
  std::string readIdent(ValueTag tag);
  bool readBoolean(ValueTag tag);
  std::vector<std::uint8_t> readBinary(ValueTag tag);
  std::vector<std::string> readSet(ValueTag tag);
  std::int64_t readCurrency(ValueTag tag);
  double readFloat(ValueTag tag);        // 0x05, 0x0F, 0x11 and integers

  // Steps over one value of any tag (lists and collections nest, up to a
  // fixed depth so that a hostile stream cannot exhaust the stack).
  void skipValue(ValueTag tag, int depth = 0);

  std::uint8_t readByte();
  std::uint16_t readLE16();
  std::uint32_t readLE32();
  std::uint64_t readLE64();
  std::span<const std::uint8_t> readBytes(std::size_t n);

 private:
  void need(std::size_t n) const;
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// 80-bit extended precision <-> double (little-endian, 10 bytes).
void doubleToExtended(double value, std::uint8_t out[10]);
double extendedToDouble(const std::uint8_t in[10]);

}  // namespace steelyard::store
