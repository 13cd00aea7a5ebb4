/*
 * Round-trips the wire codec's encodings: BCD numbers, little-endian fixed fields, length-prefixed
 * UTF-8 texts, BCD dates and times, signed decimals with a sign-and-places byte, and record
 * images. Writers refuse values that do not fit, with a catalog message naming the value and
 * field, and write nothing. Readers check decimal digits and calendar validity. When bytes run out
 * they throw the stream read error without moving past the end of their buffer. Amount, the
 * fixed-point type the decimal codec uses, is checked last.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "link_test_util.h"
#include "scripted_peer.h"

namespace steelyard::link {
namespace {

using testing::Bytes;
using testing::hex;
using testing::messageOf;
using mainconsts::Id;

// Copies the stream's bytes into a Bytes vector so they can be compared with hex().
Bytes written(const MemoryStream& s) { return Bytes(s.bytes().begin(), s.bytes().end()); }

// The message every reader must raise when its bytes run out.
const std::string kReadError = Exception::formatCatalog(Id::sys_stream_read_error);

// ---- BCD ----------------------------------------------------------------

struct Bcd4Case {
  std::int64_t value;
  const char* bytes;
};

// Two decimal digits per byte, most significant first: 20160909 becomes 20 16 09 09. BCD4ToInt
// must give back the same value.
TEST(Codec, RecordNumbersInBcd) {
  for (const Bcd4Case& c : {Bcd4Case{12345, "00 01 23 45"}, Bcd4Case{20160909, "20 16 09 09"},
                            Bcd4Case{0, "00 00 00 00"}, Bcd4Case{99999999, "99 99 99 99"},
                            Bcd4Case{99999900, "99 99 99 00"}, Bcd4Case{7, "00 00 00 07"}}) {
    const auto bcd = IntToBCD4(c.value);
    EXPECT_EQ(Bytes(bcd.begin(), bcd.end()), hex(c.bytes)) << c.value;
    EXPECT_EQ(BCD4ToInt(bcd), c.value);
  }
}

TEST(Codec, ValuesThatDoNotFitTheirBcdFieldAreRefusedNotCut) {
  // Keeping the last digits (123456789 -> 23 45 67 89, -1 -> 94 96 72 95)
  // would address a different record.
  for (std::int64_t v : {std::int64_t{123456789}, std::int64_t{-1}, std::int64_t{100000000}}) {
    // messageOf runs the lambda and returns the thrown message, or "<no error>" when nothing is
    // thrown.
    const std::string msg = messageOf([&] { IntToBCD4(v); });
    EXPECT_EQ(msg, Exception::formatCatalog(Id::err_value_out_of_range, std::to_string(v), "BCD(4)"));
  }
  MemoryStream s;
  // Two BCD bytes hold at most 9999, so 10000 is refused. A given field name replaces the default
  // name in the message.
  EXPECT_EQ(messageOf([&] { WriteBCD(s, 2, 10000, "tare"); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "10000", "tare"));
  EXPECT_EQ(messageOf([&] { WriteBCD(s, 4, -5, "price"); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "-5", "price"));
  EXPECT_TRUE(s.empty());  // nothing written on refusal
}

TEST(Codec, RecordNumberRange) {
  // Valid record numbers are 1 to 99999999, which is everything four BCD bytes hold except zero.
  // 4294967295 is refused, not wrapped.
  EXPECT_NO_THROW(requireValidRecordNo(1));
  EXPECT_NO_THROW(requireValidRecordNo(99999999));
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{100000000}, std::int64_t{4294967295}}) {
    EXPECT_EQ(messageOf([&] { requireValidRecordNo(v); }),
              Exception::formatCatalog(Id::err_record_number_range, std::to_string(v)));
  }
}

struct BcdCase {
  int n;
  std::int64_t value;
  const char* bytes;
};

TEST(Codec, WriteAndReadBcdOfNBytes) {
  // n bytes hold 2n digits with leading zeros: 80530 in 3 bytes is 08 05 30. INT64_MAX has 19
  // digits, so it needs 10 bytes starting with a 0 digit.
  for (const BcdCase& c : {BcdCase{1, 7, "07"}, BcdCase{1, 99, "99"}, BcdCase{2, 1234, "12 34"},
                           BcdCase{3, 80530, "08 05 30"}, BcdCase{4, 12345, "00 01 23 45"},
                           BcdCase{6, 123456789012, "12 34 56 78 90 12"},
                           BcdCase{9, 999999999999999999, "99 99 99 99 99 99 99 99 99"},
                           BcdCase{10, INT64_MAX, "09 22 33 72 03 68 54 77 58 07"}}) {
    MemoryStream s;
    WriteBCD(s, c.n, c.value);
    EXPECT_EQ(written(s), hex(c.bytes)) << c.value;
    ByteReader r(s);
    EXPECT_EQ(ReadBCD(r, c.n), c.value);
    EXPECT_TRUE(r.atEnd());
  }
}

// A nibble above 9 makes the field invalid. The message shows the field's hex digits with the
// spaces removed, e.g. 0000001A, and BCD4ToInt gives the same message.
TEST(Codec, NonDecimalBcdIsRefusedNamingItsBytes) {
  for (const char* bytes : {"00 00 00 1A", "F0 00 00 00", "00 0B 00 00"}) {
    const Bytes b = hex(bytes);
    ByteReader r(b.data(), b.size());
    const std::string msg = messageOf([&] { ReadBCD(r, 4); });
    std::string digits(bytes);
    std::erase(digits, ' ');
    EXPECT_EQ(msg, Exception::formatCatalog(Id::err_bcd_invalid, digits));
    EXPECT_EQ(messageOf([&] { BCD4ToInt(std::span<const std::uint8_t, 4>(b.data(), 4)); }), msg);
  }
  // Twenty nines are valid digits but exceed 64 bits, so this is an out-of-range error, not an
  // invalid-BCD one.
  const Bytes big = hex("99 99 99 99 99 99 99 99 99 99");  // beyond 64 bits
  ByteReader r(big.data(), big.size());
  EXPECT_EQ(messageOf([&] { ReadBCD(r, 10); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "99999999999999999999", "BCD(10)"));
}

// ---- Fixed-width fields ---------------------------------------------------

TEST(Codec, FixedWidthFields) {
  MemoryStream s;
  WriteByte(s, 0xAB);
  WriteFlag(s, true);
  WriteFlag(s, false);
  WriteLE16(s, 0x1234);
  WriteLE32(s, 20160909);
  WriteLE32(s, -1);
  // 0x1234 is written 34 12, and 20160909 = 0x0133A18D is written 8D A1 33 01. -1 is written as
  // four FF bytes and reads back as the unsigned 0xFFFFFFFF.
  EXPECT_EQ(written(s), hex("AB 01 00 34 12 8D A1 33 01 FF FF FF FF"));
  ByteReader r(s);
  EXPECT_EQ(ReadByte(r), 0xAB);
  EXPECT_TRUE(ReadFlag(r));
  EXPECT_FALSE(ReadFlag(r));
  EXPECT_EQ(ReadLE16(r), 0x1234);
  EXPECT_EQ(ReadLE32(r), 20160909u);
  EXPECT_EQ(ReadLE32(r), 0xFFFFFFFFu);
}

TEST(Codec, FlagIsTrueOnlyForOne) {
  // Only 01 reads as true; 02, FF and 00 all read as false.
  const Bytes b = hex("01 02 FF 00");
  ByteReader r(b.data(), b.size());
  EXPECT_TRUE(ReadFlag(r));
  EXPECT_FALSE(ReadFlag(r));
  EXPECT_FALSE(ReadFlag(r));
  EXPECT_FALSE(ReadFlag(r));
}

TEST(Codec, FixedWidthValuesOutOfRangeAreRefused) {
  MemoryStream s;
  // A byte takes 0..255, LE16 takes up to 65535 and LE32 up to 4294967295. The default field names
  // are "byte", "LE16" and "LE32".
  EXPECT_EQ(messageOf([&] { WriteByte(s, 256, "font"); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "256", "font"));
  EXPECT_EQ(messageOf([&] { WriteByte(s, -1); }), Exception::formatCatalog(Id::err_value_out_of_range, "-1", "byte"));
  EXPECT_EQ(messageOf([&] { WriteLE16(s, 65536); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "65536", "LE16"));
  EXPECT_EQ(messageOf([&] { WriteLE32(s, 4294967296); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "4294967296", "LE32"));
  EXPECT_TRUE(s.empty());
}

// ---- Texts ----------------------------------------------------------------

TEST(Codec, ShortTextLongerThan255BytesIsCutOnAWholeCharacter) {
  struct Case {
    std::string text;
    std::size_t kept;
  };
  std::string han;
  for (int i = 0; i < 100; ++i) han += "价";  // 3 bytes each
  const std::string emoji = std::string(253, 'x') + "\xF0\x9F\x8D\x8E";  // 4-byte character at 253
  // One length byte, then at most 255 bytes, cut back to a whole UTF-8 character. Here 85
  // characters of 3 bytes fill exactly 255. With "a" in front, 1 + 84 * 3 = 253, and the 85th
  // character would end at byte 256, so 253 bytes are kept; "ab" keeps 2 + 252 = 254. The 4-byte
  // character starting after 253 bytes does not fit, so 253 are kept.
  for (const Case& c : {Case{std::string(300, 'a'), 255},  // (modulo 256 would keep 44 bytes)
                        Case{han, 255},                     // 85 whole characters
                        Case{"a" + han, 253},               // 255 would split the 85th character
                        Case{"ab" + han, 254},
                        Case{emoji, 253},
                        Case{std::string(255, 'z'), 255},
                        Case{"", 0}}) {
    MemoryStream s;
    WriteShortText(s, c.text);
    // The stream holds the length byte plus the kept bytes, and the length byte equals the kept
    // count.
    ASSERT_EQ(s.size(), 1 + c.kept);
    EXPECT_EQ(s.data()[0], c.kept);
    ByteReader r(s);
    EXPECT_EQ(ReadShortText(r), c.text.substr(0, c.kept));
  }
}

TEST(Codec, LongTextUpTo65535BytesRoundTripsAndLongerIsRefused) {
  const std::string text(65535, 'q');
  MemoryStream s;
  // The length is two little-endian bytes, so 65535 is written FF FF and 65537 bytes in all.
  WriteLongText(s, text);
  EXPECT_EQ(s.size(), 65537u);
  EXPECT_EQ(s.data()[0], 0xFF);
  EXPECT_EQ(s.data()[1], 0xFF);
  ByteReader r(s);
  EXPECT_EQ(ReadLongText(r), text);

  MemoryStream t;
  // 65536 is refused with the given name, and "long text" is the default name.
  EXPECT_EQ(messageOf([&] { WriteLongText(t, std::string(65536, 'q'), "note"); }),
            Exception::formatCatalog(Id::err_long_text_too_long, 65536, "note"));
  EXPECT_EQ(messageOf([&] { WriteByteAndLongText(t, 3, std::string(70000, 'q')); }),
            Exception::formatCatalog(Id::err_long_text_too_long, 70000, "long text"));
  EXPECT_TRUE(t.empty());
}

TEST(Codec, ByteAndTextsAndFixedText) {
  MemoryStream s;
  WriteByteAndShortText(s, 5, "苹果");
  WriteByteAndLongText(s, 7, "abc");
  s.write("ABCD", 4);
  // Each field is the byte, then the length (6 UTF-8 bytes for the two characters; 03 00 for
  // "abc"), then the text. The last four bytes are raw, with no length, and are read back by
  // count.
  EXPECT_EQ(written(s), hex("05 06 E8 8B B9 E6 9E 9C 07 03 00 61 62 63 41 42 43 44"));
  ByteReader r(s);
  const ByteAndText a = ReadByteAndShortText(r);
  EXPECT_EQ(a.byte, 5);
  EXPECT_EQ(a.text, "苹果");
  const ByteAndText b = ReadByteAndLongText(r);
  EXPECT_EQ(b.byte, 7);
  EXPECT_EQ(b.text, "abc");
  EXPECT_EQ(ReadFixedText(r, 4), "ABCD");
  EXPECT_TRUE(r.atEnd());
}

// ---- Dates and times --------------------------------------------------------

TEST(Codec, BcdDatesAndTimes) {
  MemoryStream s;
  // A date is yyyy mm dd in four BCD bytes and a time is hh mm ss in three. A date-time is the
  // date followed by the time.
  WriteBCDDate(s, Date{2016, 9, 9});
  WriteBCDTime(s, TimeOfDay{8, 5, 30});
  WriteBCDDateTime(s, DateTime{Date{1999, 12, 31}, TimeOfDay{23, 59, 59}});
  EXPECT_EQ(written(s), hex("20 16 09 09 08 05 30 19 99 12 31 23 59 59"));
  ByteReader r(s);
  EXPECT_EQ(ReadBCDDate(r), (Date{2016, 9, 9}));
  EXPECT_EQ(ReadBCDTime(r), (TimeOfDay{8, 5, 30}));
  EXPECT_EQ(ReadBCDDateTime(r), (DateTime{Date{1999, 12, 31}, TimeOfDay{23, 59, 59}}));
}

TEST(Codec, ImpossibleDatesAndTimesAreConversionErrors) {
  struct Case {
    const char* bytes;
    bool date;
    const char* text;
  };
  // Readers check the calendar (Feb 30, month 13, hour 24, minute 60) and the digits. A
  // non-decimal nibble appears in the message as its hex digit, e.g. 201A-01-01.
  for (const Case& c : {Case{"00 00 00 00", true, "0000-00-00"}, Case{"20 16 02 30", true, "2016-02-30"},
                        Case{"20 16 13 01", true, "2016-13-01"}, Case{"20 1A 01 01", true, "201A-01-01"},
                        Case{"24 00 00", false, "24:00:00"}, Case{"12 60 00", false, "12:60:00"},
                        Case{"0C 00 00", false, "0C:00:00"}}) {
    const Bytes b = hex(c.bytes);
    ByteReader r(b.data(), b.size());
    const std::string msg = messageOf([&] { c.date ? (void)ReadBCDDate(r) : (void)ReadBCDTime(r); });
    EXPECT_EQ(msg, Exception::formatCatalog(c.date ? Id::sys_convert_date_error : Id::sys_convert_time_error,
                                            c.text));
  }
}

TEST(Codec, WritersRefuseImpossibleDatesAndTimes) {
  MemoryStream s;
  // 2015 is not a leap year, and year 10000 needs five digits. For a date-time the bad time part
  // is named "BCD time".
  EXPECT_EQ(messageOf([&] { WriteBCDDate(s, Date{2015, 2, 29}, "pack date"); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "2015-02-29", "pack date"));
  EXPECT_EQ(messageOf([&] { WriteBCDDate(s, Date{10000, 1, 1}); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "10000-01-01", "BCD date"));
  EXPECT_EQ(messageOf([&] { WriteBCDDateTime(s, DateTime{Date{2020, 1, 1}, TimeOfDay{25, 0, 0}}); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "25:00:00", "BCD time"));
  EXPECT_TRUE(s.empty());
}

// ---- Signed decimals --------------------------------------------------------

TEST(Codec, SignedDecimalWriting) {
  struct Case {
    const char* pattern;
    int n;
    const char* value;
    const char* bytes;
  };
  // The first byte holds the sign in its high bit and the decimal places in its low bits; n BCD
  // bytes of the scaled magnitude follow. For example, -1.25 at 2 places is 82 then 125. With
  // pattern "0" it is 80 then 1. 9.999 at 2 places is 999.9 hundredths and is written as 999, so
  // the extra digit is dropped. A "#,##0.000" pattern gives 3 places.
  for (const Case& c : {Case{"0.00", 4, "-1.25", "82 00 00 01 25"}, Case{"0", 4, "-1.25", "80 00 00 00 01"},
                        Case{"0.0000", 4, "12.345", "04 00 12 34 50"}, Case{"0.00", 2, "9.999", "02 09 99"},
                        Case{"0.00", 4, "0", "02 00 00 00 00"}, Case{"#,##0.000", 4, "1", "03 00 00 10 00"},
                        Case{"0.000000", 4, "0.0001", "06 00 00 01 00"},
                        Case{"0.00", 4, "999999.99", "02 99 99 99 99"}}) {
    MemoryStream s;
    WriteSignedDecimal(c.pattern, s, c.n, *Amount::parse(c.value));
    EXPECT_EQ(written(s), hex(c.bytes)) << c.pattern << " " << c.value;
  }
}

TEST(Codec, SignedDecimalReading) {
  struct Case {
    const char* bytes;
    int n;
    const char* value;
  };
  // The digits are divided by 10 to the number of places and rounded to Amount's four places.
  // 12345 at 5 places is 0.12345, which becomes 0.1235, and 49 at 6 places rounds to 0. 7F means a
  // positive value with 127 places, which reads as 0.
  for (const Case& c : {Case{"03 00 01 23 45", 4, "12.345"}, Case{"82 00 00 01 25", 4, "-1.25"},
                        Case{"05 00 01 23 45", 4, "0.1235"},   // 0.12345 rounds half away from zero
                        Case{"85 00 01 23 45", 4, "-0.1235"}, Case{"06 00 00 00 49", 4, "0"},
                        Case{"00 12 34", 2, "1234"}, Case{"7F 99 99 99 99", 4, "0"}}) {
    const Bytes b = hex(c.bytes);
    ByteReader r(b.data(), b.size());
    EXPECT_EQ(ReadSignedDecimal(r, c.n), *Amount::parse(c.value)) << c.bytes;
    EXPECT_TRUE(r.atEnd());
  }
}

TEST(Codec, SignedDecimalTooLargeForItsFieldIsRefused) {
  MemoryStream s;
  // At 2 places, 1000000 needs 100000000, which is 9 digits against the 8 that four bytes hold.
  // -100 needs 10000, which is 5 digits against 4. The message shows the amount with four places.
  EXPECT_EQ(messageOf([&] { WriteSignedDecimal("0.00", s, 4, *Amount::parse("1000000"), "unit price"); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "1000000.0000", "unit price"));
  EXPECT_EQ(messageOf([&] { WriteSignedDecimal("0.00", s, 2, *Amount::parse("-100")); }),
            Exception::formatCatalog(Id::err_value_out_of_range, "-100.0000", "signed decimal(2)"));
  EXPECT_TRUE(s.empty());
}

TEST(Codec, DecimalPlacesOfPatterns) {
  EXPECT_EQ(decimalPlaces("0.00"), 2);
  EXPECT_EQ(decimalPlaces("0.0000"), 4);
  EXPECT_EQ(decimalPlaces("0"), 0);
  EXPECT_EQ(decimalPlaces(""), 0);
  // The count is the number of characters after the first '.': "0.0.0" leaves "0.0", which is 3.
  EXPECT_EQ(decimalPlaces("0.0.0"), 3);  // everything after the first '.'
}

// ---- Record images ----------------------------------------------------------

TEST(Codec, RecordImagesWalkAFileImage) {
  MemoryStream s;
  WriteRecordImage(s, 1, hex("AA BB"));
  WriteRecordImage(s, 12345, {});
  // A record image is a 4-byte BCD record number, a little-endian 16-bit body length, then the
  // body. The view's image covers all 8 bytes of the first record. Record number 0 is refused.
  EXPECT_EQ(written(s), hex("00 00 00 01 02 00 AA BB 00 01 23 45 00 00"));
  ByteReader r(s);
  RecordImageView a = ReadRecordImage(r);
  EXPECT_EQ(a.recordNo, 1u);
  EXPECT_EQ(Bytes(a.body.begin(), a.body.end()), hex("AA BB"));
  EXPECT_EQ(a.image.size(), 8u);
  RecordImageView b = ReadRecordImage(r);
  EXPECT_EQ(b.recordNo, 12345u);
  EXPECT_TRUE(b.body.empty());
  EXPECT_TRUE(r.atEnd());
  EXPECT_THROW(WriteRecordImage(s, 0, {}), Exception);
}

// ---- Readers never read past their bytes ------------------------------------

TEST(Codec, EveryReaderStopsWithTheReadErrorAtTheEnd) {
  const std::vector<std::pair<const char*, std::function<void(ByteReader&)>>> readers = {
      {"ReadByte", [](ByteReader& r) { ReadByte(r); }},
      {"ReadLE16", [](ByteReader& r) { ReadLE16(r); }},
      {"ReadLE32", [](ByteReader& r) { ReadLE32(r); }},
      {"ReadBCD", [](ByteReader& r) { ReadBCD(r, 4); }},
      {"ReadShortText", [](ByteReader& r) { ReadShortText(r); }},
      {"ReadLongText", [](ByteReader& r) { ReadLongText(r); }},
      {"ReadFixedText", [](ByteReader& r) { ReadFixedText(r, 5); }},
      {"ReadByteAndShortText", [](ByteReader& r) { ReadByteAndShortText(r); }},
      {"ReadBCDDateTime", [](ByteReader& r) { ReadBCDDateTime(r); }},
      {"ReadSignedDecimal", [](ByteReader& r) { ReadSignedDecimal(r, 4); }},
      {"ReadRecordImage", [](ByteReader& r) { ReadRecordImage(r); }},
      {"SkipBytes", [](ByteReader& r) { SkipBytes(r, 5); }},
  };
  // Each buffer is one byte short of what the reader needs (lengths
  // announce more than follows).
  const Bytes shortBytes = hex("04 00 20");
  // Every prefix of 0 to 3 bytes is tried. A reader may succeed on a prefix that is long enough;
  // when it fails, it must fail with the read error. Either way its position must stay within the
  // prefix.
  for (const auto& [name, read] : readers) {
    for (std::size_t len = 0; len <= shortBytes.size(); ++len) {
      ByteReader r(shortBytes.data(), len);
      const std::string msg = messageOf([&] { read(r); });
      if (msg != "<no error>") {
        EXPECT_EQ(msg, kReadError) << name << " over " << len << " bytes";
      }
      EXPECT_LE(r.position(), len) << name;
    }
    // A reader with no bytes at all must fail with the read error for every reader in the table.
    ByteReader empty;
    EXPECT_EQ(messageOf([&] { read(empty); }), kReadError) << name;
  }
}

// ---- Amounts ----------------------------------------------------------------

TEST(Amount, ParseAndFormat) {
  // Amount counts units of 0.0001, so 12.345 is 123450 and +3 is 30000. -0.00005 is half a unit
  // and rounds away from zero to -1. Malformed text or too many digits gives an empty result.
  EXPECT_EQ(Amount::parse("12.345")->units(), 123450);
  EXPECT_EQ(Amount::parse("-0.00005")->units(), -1);  // rounded half away from zero
  EXPECT_EQ(Amount::parse("+3")->units(), 30000);
  EXPECT_FALSE(Amount::parse("1.2.3"));
  EXPECT_FALSE(Amount::parse("abc"));
  EXPECT_FALSE(Amount::parse("-"));
  EXPECT_FALSE(Amount::parse("99999999999999999999"));
  EXPECT_EQ(Amount::fromUnits(-12500).toString(), "-1.2500");
  EXPECT_EQ(Amount::fromUnits(-12500).toString(2), "-1.25");
  // toString(2) rounds 1.2355 to 1.24, and -0.0004 becomes 0.00 with no minus sign.
  EXPECT_EQ(Amount::fromUnits(12355).toString(2), "1.24");
  EXPECT_EQ(Amount::fromUnits(-4).toString(2), "0.00");
}

}  // namespace
}  // namespace steelyard::link
