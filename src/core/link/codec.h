#pragma once
// The scale command protocol's command codes, reserved numbers and field
// encodings, with the conversion routines every record codec uses.
//
// Writers append to a MemoryStream at its position; readers take a
// ByteReader. Readers raise the stream read error when the bytes run out and
// the conversion error for digits that are not decimal or dates that do not
// exist. Writers refuse a value that does not fit its field with an error
// naming the value and the field (never keeping only its last digits); the
// optional `field` argument names the field in that message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/i18n/error.h"
#include "core/link/amount.h"
#include "core/link/memory_stream.h"
#include "core/link/timestamp.h"

namespace steelyard::link {

// ---- Command codes --------------------------------------------------------
inline constexpr std::uint8_t CMD_READ_RECORD = 0xC0;
inline constexpr std::uint8_t CMD_WRITE_RECORD = 0xC1;
inline constexpr std::uint8_t CMD_DELETE_RECORD = 0xC2;
inline constexpr std::uint8_t CMD_READ_FILE = 0xC4;
inline constexpr std::uint8_t CMD_WRITE_FILE = 0xC5;
inline constexpr std::uint8_t CMD_DELETE_FILE = 0xC6;
inline constexpr std::uint8_t CMD_COUNT_RECORDS = 0xC7;
inline constexpr std::uint8_t CMD_MERGE_WRITE_FILE = 0xC8;
inline constexpr std::uint8_t CMD_WRITE_FILE_BLOCK = 0xCA;

// ---- Reply bytes ----------------------------------------------------------
inline constexpr std::uint8_t kAck = 0x06;               // record accepted
inline constexpr std::uint8_t kFirstErrorStatus = 0xE0;  // 0xE0..0xFF: scale error codes
inline constexpr std::uint8_t kMergeSendBody = 0xE0;     // merge-write: "send this record"
inline constexpr bool isErrorStatus(std::uint8_t b) { return b >= kFirstErrorStatus; }

// ---- Selector bytes -------------------------------------------------------
inline constexpr std::uint8_t kSelectorGeneric = 0xFF;   // generic file/record operations
inline constexpr std::uint8_t kSelectorSpecific = 0x00;  // file 19, label records, promotions delete

// ---- Protocol version -----------------------------------------------------
inline constexpr std::uint32_t kStationProtocolVersion = 20160909;
// The version a job uses: the smaller of the scale's and the station's.
inline constexpr std::uint32_t effectiveProtocolVersion(std::uint32_t scaleVersion) {
  return scaleVersion < kStationProtocolVersion ? scaleVersion : kStationProtocolVersion;
}

// ---- Record numbers -------------------------------------------------------
inline constexpr std::uint32_t kEndOfRecords = 0;           // ends a write dialogue
inline constexpr std::uint32_t kStopRecordNo = 99999900;    // "stop" ack of a read-file dialogue
inline constexpr std::uint32_t kFirstChunkRecordNo = 100000;  // files sent in chunks
inline constexpr std::uint32_t kMinRecordNo = 1;
inline constexpr std::uint32_t kMaxRecordNo = 99999999;
inline constexpr bool isValidRecordNo(std::int64_t n) { return n >= kMinRecordNo && n <= kMaxRecordNo; }
// Raises the record-number error unless 1 <= n <= 99999999.
void requireValidRecordNo(std::int64_t n);

// ---- Record image ---------------------------------------------------------
// record number (BCD 4) + body length (LE16) + body.
inline constexpr std::size_t kRecordHeadSize = 6;
inline constexpr std::size_t kMaxBodyLength = 0xFFFF;

struct RecordImageView {
  std::uint32_t recordNo = 0;
  std::span<const std::uint8_t> body;   // views into the reader's bytes
  std::span<const std::uint8_t> image;  // head + body
};

// Writes a complete record image (recordNo must be 1..99999999, the body at
// most 65535 bytes).
void WriteRecordImage(MemoryStream& s, std::uint32_t recordNo, std::span<const std::uint8_t> body);
// Reads the next record image of a file image; read error when it is cut short.
RecordImageView ReadRecordImage(ByteReader& r);
// Runs `decode` on the body of record `recordNo` of `file`, received from a
// scale: a body shorter than its layout raises err_record_too_short naming
// the file and the record instead of the bare stream read error.
template <typename Decode>
decltype(auto) decodeRecord(std::uint8_t file, std::uint32_t recordNo, Decode&& decode) {
  try {
    return decode();
  } catch (const EStreamReadError&) {
    throw Exception::fromCatalog(mainconsts::Id::err_record_too_short, file,
                                 static_cast<long long>(recordNo));
  }
}
// What `read` returns from the bytes of a PC file; a read past their end (a
// damaged or cut file) raises err_file_damaged naming the file instead.
template <typename Read>
decltype(auto) readingFile(const std::string& path, Read&& read) {
  try {
    return read();
  } catch (const EStreamReadError&) {
    throw Exception::fromCatalog(mainconsts::Id::err_file_damaged, path);
  }
}
// The 6-byte head of a record image.
std::array<std::uint8_t, kRecordHeadSize> RecordHead(std::uint32_t recordNo, std::size_t bodyLength);

// ---- BCD numbers ----------------------------------------------------------
// Record number <-> its 4 BCD bytes in wire order. IntToBCD4 refuses values
// outside 0..99999999 (0 is the end marker) and negative values.
std::array<std::uint8_t, 4> IntToBCD4(std::int64_t value);
std::uint32_t BCD4ToInt(std::span<const std::uint8_t, 4> bytes);

// n-byte packed BCD, most significant byte first. The value must be 0 or more
// and have at most 2n digits.
void WriteBCD(MemoryStream& s, int n, std::int64_t value, std::string_view field = {});
// Up to 64 bits; conversion error for a nibble above 9 or a value beyond int64.
std::int64_t ReadBCD(ByteReader& r, int n);
// The same on bytes already in hand.
std::int64_t decodeBCD(std::span<const std::uint8_t> bytes);

// ---- Fixed-width fields ---------------------------------------------------
void WriteByte(MemoryStream& s, std::int64_t value, std::string_view field = {});   // 0..255
void WriteFlag(MemoryStream& s, bool value);                                        // 0 or 1
void WriteLE16(MemoryStream& s, std::int64_t value, std::string_view field = {});   // 0..65535
// -2147483648..4294967295 (signed or unsigned 32-bit)
void WriteLE32(MemoryStream& s, std::int64_t value, std::string_view field = {});
std::uint8_t ReadByte(ByteReader& r);
bool ReadFlag(ByteReader& r);  // true only for the byte 1
std::uint16_t ReadLE16(ByteReader& r);
std::uint32_t ReadLE32(ByteReader& r);

// ---- Texts ----------------------------------------------------------------
inline constexpr std::size_t kMaxShortText = 255;
inline constexpr std::size_t kMaxLongText = 65535;
// Longest prefix of at most maxBytes bytes that ends on a whole UTF-8 character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);
// Length byte + text; a text longer than 255 bytes is cut to utf8Prefix(text, 255).
void WriteShortText(MemoryStream& s, std::string_view text);
// LE16 length + text; 65536 bytes or more are refused.
void WriteLongText(MemoryStream& s, std::string_view text, std::string_view field = {});
std::string ReadShortText(ByteReader& r);
std::string ReadLongText(ByteReader& r);
std::string ReadFixedText(ByteReader& r, std::size_t n);

struct ByteAndText {
  std::uint8_t byte = 0;  // a font or attribute in the layouts
  std::string text;
};
void WriteByteAndShortText(MemoryStream& s, std::uint8_t b, std::string_view text);
void WriteByteAndLongText(MemoryStream& s, std::uint8_t b, std::string_view text,
                          std::string_view field = {});
ByteAndText ReadByteAndShortText(ByteReader& r);
ByteAndText ReadByteAndLongText(ByteReader& r);

// ---- Dates and times ------------------------------------------------------
// BCD date: YYYYMMDD in 4 bytes; BCD time: HHNNSS in 3; date-time: both.
// Writers refuse dates and times that do not exist; readers raise the
// conversion error for them (all-zero dates included).
void WriteBCDDate(MemoryStream& s, const Date& d, std::string_view field = {});
void WriteBCDTime(MemoryStream& s, const TimeOfDay& t, std::string_view field = {});
void WriteBCDDateTime(MemoryStream& s, const DateTime& dt, std::string_view field = {});
Date ReadBCDDate(ByteReader& r);
TimeOfDay ReadBCDTime(ByteReader& r);
DateTime ReadBCDDateTime(ByteReader& r);

// ---- Signed decimals ------------------------------------------------------
// Decimal places of a number pattern: characters after the first '.', 0 when
// there is none ("0.00" -> 2). At most 127.
int decimalPlaces(std::string_view pattern);
// Sign-and-scale byte (bit 7 = negative, bits 0..6 = decimal places d from the
// pattern) + magnitude |value x 10^d| truncated toward zero as an n-byte BCD.
// A magnitude with more than 2n digits is refused.
void WriteSignedDecimal(std::string_view pattern, MemoryStream& s, int n, Amount value,
                        std::string_view field = {});
// +-magnitude / 10^d rounded half away from zero to four decimals.
Amount ReadSignedDecimal(ByteReader& r, int n);

// ---- Positioning ----------------------------------------------------------
void SkipBytes(ByteReader& r, std::size_t n);

// ---- Errors shared by the link ---------------------------------------------
[[noreturn]] void raiseValueOutOfRange(std::string_view value, std::string_view field);
[[noreturn]] void raiseConvertError(std::string_view text);

}  // namespace steelyard::link
