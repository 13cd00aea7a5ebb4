/*
 * Encodes and decodes the scale's record fields: record images, packed BCD numbers, little-endian
 * integers, length-prefixed texts, BCD dates and times, and signed decimals. Writers check that
 * the value fits before anything is appended, so a refused field leaves the stream as it was.
 * 128-bit values carry intermediate magnitudes, and the BCD helpers drop to 64-bit arithmetic once
 * the value fits. Each failure is raised as a catalog exception that carries the offending value
 * and the field name, or a default name built from the field's width.
 */
#include "core/link/codec.h"

#include <string>

#include <fmt/format.h>

#include "core/i18n/error.h"
#include "core/link/wide_int.h"

namespace steelyard::link {

using mainconsts::Id;

void raiseValueOutOfRange(std::string_view value, std::string_view field) {
  throw Exception::fromCatalog(Id::err_value_out_of_range, std::string(value), std::string(field));
}

void raiseConvertError(std::string_view text) {
  throw Exception::fromCatalog(Id::sys_convert_error, std::string(text));
}

// Zero is refused here, even though IntToBCD4 accepts it as the end marker.
void requireValidRecordNo(std::int64_t n) {
  if (!isValidRecordNo(n)) throw Exception::fromCatalog(Id::err_record_number_range, std::to_string(n));
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Each byte becomes two uppercase hex characters, high nibble first, so 0x1A becomes "1A". The
// error messages show raw BCD bytes in this form.
std::string hexText(std::span<const std::uint8_t> bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 0x0F];
  }
  return s;
}

std::string fieldOr(std::string_view field, std::string_view fallback) {
  return std::string(field.empty() ? fallback : field);
}

// Builds the digits from the end of a 48-byte buffer. That is enough for any unsigned 128-bit
// value, which has at most 39 digits.
std::string u128Text(UInt128 v) {
  if (v == 0) return "0";
  char buf[48];
  int i = sizeof buf;
  while (v) {
    buf[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return std::string(buf + i, sizeof buf - static_cast<std::size_t>(i));
}

// 64-bit arithmetic where the value allows: dividing a 128-bit value is a
// library call, and these run for every number of every record.
int digitCount(UInt128 v) {
  // Divides in 128 bits only while the value is above 64 bits, then counts in 64 bits. Zero counts
  // as one digit, and 999 gives 3.
  int d = 1;
  while (v > UINT64_MAX) {
    v /= 10;
    ++d;
  }
  for (auto w = static_cast<std::uint64_t>(v); w >= 10; w /= 10) ++d;
  return d;
}

// Packs the decimal digits of v into n bytes, high nibble first. The caller
// has checked that v has at most 2n digits.
void packBCD(std::uint8_t* out, int n, UInt128 v) {
  // Takes two digits per byte from the last byte backwards. Bytes left after v is exhausted become
  // 0x00, so v = 1234 with n = 3 gives 00 12 34.
  int i = n - 1;
  for (; i >= 0 && v > UINT64_MAX; --i) {
    const auto pair = static_cast<unsigned>(v % 100);
    v /= 100;
    out[i] = static_cast<std::uint8_t>((pair / 10) << 4 | (pair % 10));
  }
  for (auto w = static_cast<std::uint64_t>(v); i >= 0; --i) {
    const auto pair = static_cast<unsigned>(w % 100);
    w /= 100;
    out[i] = static_cast<std::uint8_t>((pair / 10) << 4 | (pair % 10));
  }
}

// Writes v into n bytes; the caller has checked that v fits.
void writeBCDDigits(MemoryStream& s, int n, UInt128 v) {
  // Fields of up to 64 bytes are packed in a stack buffer, and wider ones in a heap string of the
  // exact size.
  std::uint8_t buf[64];
  if (n <= static_cast<int>(sizeof buf)) {
    packBCD(buf, n, v);
    s.write(buf, static_cast<std::size_t>(n));
  } else {
    std::string big(static_cast<std::size_t>(n), '\0');
    packBCD(reinterpret_cast<std::uint8_t*>(big.data()), n, v);
    s.write(big.data(), big.size());
  }
}

// Refuses n <= 0 as well as values with more than 2n digits, so writeBCDDigits never has to drop
// leading digits.
void writeBCDChecked(MemoryStream& s, int n, UInt128 v, std::string_view field) {
  if (n <= 0 || digitCount(v) > 2 * n)
    raiseValueOutOfRange(u128Text(v), fieldOr(field, fmt::format("BCD({})", n)));
  writeBCDDigits(s, n, v);
}

// The digits of BCD bytes as text; false when a nibble is above 9.
bool bcdDigits(std::span<const std::uint8_t> bytes, std::string& out) {
  // A nibble above 9 shows up in the hex text as a letter, and every letter sorts after '9'.
  out = hexText(bytes);
  for (char c : out)
    if (c > '9') return false;
  return true;
}

// Bytes of a BCD field from a scale or a file that hold a half-byte above 9.
[[noreturn]] void raiseBadBCD(std::span<const std::uint8_t> bytes) {
  throw Exception::fromCatalog(Id::err_bcd_invalid, hexText(bytes));
}

}  // namespace

// ---- Record image ---------------------------------------------------------

std::array<std::uint8_t, kRecordHeadSize> RecordHead(std::uint32_t recordNo, std::size_t bodyLength) {
  // RecordHead does not check the record number's lower bound itself; WriteRecordImage calls
  // requireValidRecordNo first. The length is stored low byte first, so 300 (0x12C) becomes 0x2C
  // 0x01.
  if (bodyLength > kMaxBodyLength)
    throw Exception::fromCatalog(Id::err_body_too_long, static_cast<long long>(recordNo),
                                 static_cast<long long>(bodyLength));
  const auto bcd = IntToBCD4(recordNo);
  return {bcd[0],
          bcd[1],
          bcd[2],
          bcd[3],
          static_cast<std::uint8_t>(bodyLength & 0xFF),
          static_cast<std::uint8_t>(bodyLength >> 8)};
}

// The number and the body length are both validated before the head is written, so a refused
// record appends nothing.
void WriteRecordImage(MemoryStream& s, std::uint32_t recordNo, std::span<const std::uint8_t> body) {
  requireValidRecordNo(recordNo);
  const auto head = RecordHead(recordNo, body.size());
  s.write(head.data(), head.size());
  s.write(body);
}

// The record number is decoded, raising on a bad nibble, before the body length is used. A head
// whose length bytes are 0x2C 0x01 makes the function read a 300-byte body.
RecordImageView ReadRecordImage(ByteReader& r) {
  auto head = r.readSpan(kRecordHeadSize);
  RecordImageView v;
  v.recordNo = BCD4ToInt(head.first<4>());
  const std::size_t len = static_cast<std::size_t>(head[4]) | (static_cast<std::size_t>(head[5]) << 8);
  v.body = r.readSpan(len);
  v.image = std::span<const std::uint8_t>(head.data(), kRecordHeadSize + len);
  return v;
}

// ---- BCD ------------------------------------------------------------------

std::array<std::uint8_t, 4> IntToBCD4(std::int64_t value) {
  // In 32 bits, 12345678 becomes 0x12 0x34 0x56 0x78, filled from the last byte.
  if (value < 0 || value > kMaxRecordNo) raiseValueOutOfRange(std::to_string(value), "BCD(4)");
  // 32-bit arithmetic: this runs once per record on the hot path.
  auto v = static_cast<std::uint32_t>(value);
  std::array<std::uint8_t, 4> out{};
  for (int i = 3; i >= 0; --i) {
    const std::uint32_t pair = v % 100;
    v /= 100;
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((pair / 10) << 4 | (pair % 10));
  }
  return out;
}

// Eight BCD digits are at most 99999999, which always fits in uint32.
std::uint32_t BCD4ToInt(std::span<const std::uint8_t, 4> bytes) {
  std::uint32_t v = 0;
  for (std::uint8_t b : bytes) {
    const unsigned hi = b >> 4, lo = b & 0x0F;
    if (hi > 9 || lo > 9) raiseBadBCD(bytes);
    v = v * 100 + hi * 10 + lo;
  }
  return v;
}

// Negative values are refused before the conversion to UInt128, which would otherwise turn them
// into huge magnitudes.
void WriteBCD(MemoryStream& s, int n, std::int64_t value, std::string_view field) {
  if (value < 0) raiseValueOutOfRange(std::to_string(value), fieldOr(field, fmt::format("BCD({})", n)));
  writeBCDChecked(s, n, static_cast<UInt128>(value), field);
}

// The overflow test runs after each byte, so a long field fails at the first byte that takes it
// past INT64_MAX. For example, 0x01 0x23 decodes to 123.
std::int64_t decodeBCD(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) raiseConvertError("");
  UInt128 v = 0;
  for (std::uint8_t b : bytes) {
    const unsigned hi = b >> 4, lo = b & 0x0F;
    if (hi > 9 || lo > 9) raiseBadBCD(bytes);
    v = v * 100 + hi * 10 + lo;
    if (v > static_cast<UInt128>(INT64_MAX))
      raiseValueOutOfRange(hexText(bytes), fmt::format("BCD({})", bytes.size()));
  }
  return static_cast<std::int64_t>(v);
}

// A non-positive width is refused before any byte is consumed.
std::int64_t ReadBCD(ByteReader& r, int n) {
  if (n <= 0) raiseConvertError("");
  return decodeBCD(r.readSpan(static_cast<std::size_t>(n)));
}

// ---- Fixed-width ------------------------------------------------------------

void WriteByte(MemoryStream& s, std::int64_t value, std::string_view field) {
  if (value < 0 || value > 0xFF) raiseValueOutOfRange(std::to_string(value), fieldOr(field, "byte"));
  s.writeByte(static_cast<std::uint8_t>(value));
}

void WriteFlag(MemoryStream& s, bool value) { s.writeByte(value ? 1 : 0); }

void WriteLE16(MemoryStream& s, std::int64_t value, std::string_view field) {
  if (value < 0 || value > 0xFFFF) raiseValueOutOfRange(std::to_string(value), fieldOr(field, "LE16"));
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  s.write(b, 2);
}

// Both signed and unsigned ranges are accepted. For example, -1 is written as FF FF FF FF and
// 4294967295 as the same bytes.
void WriteLE32(MemoryStream& s, std::int64_t value, std::string_view field) {
  if (value < INT32_MIN || value > static_cast<std::int64_t>(UINT32_MAX))
    raiseValueOutOfRange(std::to_string(value), fieldOr(field, "LE32"));
  const auto u = static_cast<std::uint32_t>(value);
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                             static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  s.write(b, 4);
}

std::uint8_t ReadByte(ByteReader& r) { return r.readByte(); }
// A byte of 2 or 0xFF reads as false, not true.
bool ReadFlag(ByteReader& r) { return r.readByte() == 1; }

std::uint16_t ReadLE16(ByteReader& r) {
  auto b = r.readSpan(2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ReadLE32(ByteReader& r) {
  auto b = r.readSpan(4);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// ---- Texts ------------------------------------------------------------------

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
  // Example: "a中" is 61 E4 B8 AD. With maxBytes 2, byte 2 (B8) continues a character, so cut steps
  // back to 1 and the result is "a".
  if (text.size() <= maxBytes) return text;
  auto isContinuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  // text[maxBytes] is the first byte left out; when it continues a character,
  // step back to that character's lead byte (at most three steps in UTF-8).
  std::size_t cut = maxBytes;
  for (int steps = 0; steps < 3 && cut > 0 && isContinuation(cut); ++steps) --cut;
  // After three steps back, a further continuation byte cannot be valid UTF-8, so the plain byte
  // limit is used.
  if (isContinuation(cut)) return text.substr(0, maxBytes);  // not UTF-8: cut at the limit
  return text.substr(0, cut);
}

// Short texts are cut instead of refused, so the length byte never exceeds 255.
void WriteShortText(MemoryStream& s, std::string_view text) {
  const std::string_view t = utf8Prefix(text, kMaxShortText);
  s.writeByte(static_cast<std::uint8_t>(t.size()));
  s.write(t.data(), t.size());
}

// This refusal keeps the length within the two bytes written below.
void WriteLongText(MemoryStream& s, std::string_view text, std::string_view field) {
  if (text.size() > kMaxLongText)
    throw Exception::fromCatalog(Id::err_long_text_too_long, static_cast<long long>(text.size()),
                                 fieldOr(field, "long text"));
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(text.size()),
                             static_cast<std::uint8_t>(text.size() >> 8)};
  s.write(b, 2);
  s.write(text.data(), text.size());
}

// The received bytes are kept as they are, with no UTF-8 check.
std::string ReadShortText(ByteReader& r) {
  const std::size_t n = r.readByte();
  auto b = r.readSpan(n);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

std::string ReadLongText(ByteReader& r) {
  const std::size_t n = ReadLE16(r);
  auto b = r.readSpan(n);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The fixed width is read as is, including any padding bytes the field holds.
std::string ReadFixedText(ByteReader& r, std::size_t n) {
  auto b = r.readSpan(n);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

void WriteByteAndShortText(MemoryStream& s, std::uint8_t b, std::string_view text) {
  s.writeByte(b);
  WriteShortText(s, text);
}

void WriteByteAndLongText(MemoryStream& s, std::uint8_t b, std::string_view text, std::string_view field) {
  if (text.size() > kMaxLongText)  // checked first so nothing is written on refusal
    throw Exception::fromCatalog(Id::err_long_text_too_long, static_cast<long long>(text.size()),
                                 fieldOr(field, "long text"));
  s.writeByte(b);
  WriteLongText(s, text, field);
}

ByteAndText ReadByteAndShortText(ByteReader& r) {
  ByteAndText v;
  v.byte = r.readByte();
  v.text = ReadShortText(r);
  return v;
}

ByteAndText ReadByteAndLongText(ByteReader& r) {
  ByteAndText v;
  v.byte = r.readByte();
  v.text = ReadLongText(r);
  return v;
}

// ---- Dates and times --------------------------------------------------------

void WriteBCDDate(MemoryStream& s, const Date& d, std::string_view field) {
  // The date is packed as the eight-digit number year × 10000 + month × 100 + day. A valid date
  // always fits four bytes.
  if (!d.valid()) raiseValueOutOfRange(formatDate(d), fieldOr(field, "BCD date"));
  std::uint8_t b[4];
  packBCD(b, 4, static_cast<UInt128>(d.year) * 10000 + d.month * 100 + d.day);
  s.write(b, 4);
}

// The time is packed as HHNNSS, six digits in three bytes.
void WriteBCDTime(MemoryStream& s, const TimeOfDay& t, std::string_view field) {
  if (!t.valid()) raiseValueOutOfRange(formatTime(t), fieldOr(field, "BCD time"));
  std::uint8_t b[3];
  packBCD(b, 3, static_cast<UInt128>(t.hour) * 10000 + t.minute * 100 + t.second);
  s.write(b, 3);
}

void WriteBCDDateTime(MemoryStream& s, const DateTime& dt, std::string_view field) {
  // Both parts are checked before anything is written.
  if (!dt.date.valid()) raiseValueOutOfRange(formatDate(dt.date), fieldOr(field, "BCD date"));
  if (!dt.time.valid()) raiseValueOutOfRange(formatTime(dt.time), fieldOr(field, "BCD time"));
  WriteBCDDate(s, dt.date, field);
  WriteBCDTime(s, dt.time, field);
}

Date ReadBCDDate(ByteReader& r) {
  std::string digits;
  const bool decimal = bcdDigits(r.readSpan(4), digits);
  // The text is built from the raw hex before the checks, so the error shows the bad nibbles as
  // letters.
  const std::string text = digits.substr(0, 4) + '-' + digits.substr(4, 2) + '-' + digits.substr(6, 2);
  if (!decimal) throw Exception::fromCatalog(Id::sys_convert_date_error, text);
  // Only decimal digits reach stoi here, because non-decimal bytes were rejected above.
  Date d{std::stoi(digits.substr(0, 4)), static_cast<unsigned>(std::stoi(digits.substr(4, 2))),
         static_cast<unsigned>(std::stoi(digits.substr(6, 2)))};
  if (!d.valid()) throw Exception::fromCatalog(Id::sys_convert_date_error, text);
  return d;
}

TimeOfDay ReadBCDTime(ByteReader& r) {
  std::string digits;
  const bool decimal = bcdDigits(r.readSpan(3), digits);
  const std::string text = digits.substr(0, 2) + ':' + digits.substr(2, 2) + ':' + digits.substr(4, 2);
  if (!decimal) throw Exception::fromCatalog(Id::sys_convert_time_error, text);
  TimeOfDay t{static_cast<unsigned>(std::stoi(digits.substr(0, 2))),
              static_cast<unsigned>(std::stoi(digits.substr(2, 2))),
              static_cast<unsigned>(std::stoi(digits.substr(4, 2)))};
  if (!t.valid()) throw Exception::fromCatalog(Id::sys_convert_time_error, text);
  return t;
}

// Date then time: seven bytes, in the same order WriteBCDDateTime writes them.
DateTime ReadBCDDateTime(ByteReader& r) {
  DateTime dt;
  dt.date = ReadBCDDate(r);
  dt.time = ReadBCDTime(r);
  return dt;
}

// ---- Signed decimals --------------------------------------------------------

int decimalPlaces(std::string_view pattern) {
  // Only the characters after the first '.' are counted: "0.00" gives 2, and "#,##0" gives 0.
  const auto dot = pattern.find('.');
  if (dot == std::string_view::npos) return 0;
  const std::size_t d = pattern.size() - dot - 1;
  return d > 127 ? 128 : static_cast<int>(d);  // 128 is refused by the writer
}

void WriteSignedDecimal(std::string_view pattern, MemoryStream& s, int n, Amount value,
                        std::string_view field) {
  // The texts of the error are made only when it is raised: this runs for
  // every price of every record sent.
  const auto outOfRange = [&] {
    raiseValueOutOfRange(value.toString(), fieldOr(field, fmt::format("signed decimal({})", n)));
  };
  // Example: pattern "0.00", n = 3, value 12.3456 (units 123456). Here d is 2, two divisions give
  // 1234, and the output is head 0x02 followed by 00 12 34.
  const int d = decimalPlaces(pattern);
  if (d > 127 || n <= 0) outOfRange();
  const std::int64_t units = value.units();
  UInt128 mag = units < 0 ? static_cast<UInt128>(-static_cast<Int128>(units)) : static_cast<UInt128>(units);
  // For d = 6, a value of 1.5 (15000) is multiplied twice to 1500000. The loop stops at zero, and
  // the digit check runs on each step, so a d up to 127 cannot overflow the 128-bit magnitude.
  if (d >= Amount::kDecimals) {
    // Scale up, stopping as soon as the magnitude cannot fit any more.
    const int maxDigits = 2 * n;
    for (int i = Amount::kDecimals; i < d && mag != 0; ++i) {
      mag *= 10;
      if (digitCount(mag) > maxDigits) outOfRange();
    }
  } else {
    for (int i = d; i < Amount::kDecimals; ++i) mag /= 10;  // truncation toward zero
  }
  if (digitCount(mag) > 2 * n) outOfRange();
  // Bit 7 carries the sign of the original value. The magnitude alone cannot carry it, because a
  // small negative value may truncate to 0 and still get 0x80.
  s.writeByte(static_cast<std::uint8_t>((units < 0 ? 0x80 : 0x00) | d));
  writeBCDDigits(s, n, mag);
}

Amount ReadSignedDecimal(ByteReader& r, int n) {
  const std::uint8_t head = r.readByte();
  const bool neg = (head & 0x80) != 0;
  const int d = head & 0x7F;
  const std::int64_t mag = ReadBCD(r, n);
  Int128 units = mag;
  // Head 0x82 with BCD 00 12 34 gives d = 2 and mag 1234. Multiplying by 100 gives 123400, read as
  // -12.34.
  if (d <= Amount::kDecimals) {
    for (int i = d; i < Amount::kDecimals; ++i) units *= 10;
    if (units > INT64_MAX) raiseConvertError(fmt::format("{}E-{}", mag, d));
  } else {
    const int k = d - Amount::kDecimals;
    // Magnitudes from ReadBCD are at most INT64_MAX, below 10^19, so a shift of 20 or more places
    // always rounds to zero. Stopping here also keeps 10^k from exceeding 128 bits.
    if (k > 19) {
      units = 0;  // far below a ten-thousandth
    } else {
      Int128 div = 1;
      for (int i = 0; i < k; ++i) div *= 10;
      // Example: d = 6 and mag 1234567 give k = 2, and (1234567 + 50) / 100 = 12346, read as
      // 1.2346.
      units = (units + div / 2) / div;  // half away from zero (magnitude)
    }
  }
  // The sign is applied after rounding, so rounding is symmetric about zero.
  const auto u = static_cast<std::int64_t>(units);
  return Amount::fromUnits(neg ? -u : u);
}

void SkipBytes(ByteReader& r, std::size_t n) { r.skip(n); }

}  // namespace steelyard::link
