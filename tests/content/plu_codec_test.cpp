/*
 * Pins the byte layout of a PLU record across the scale protocol versions. It encodes one fully
 * populated record at each version, compares the result against hex, then decodes each layout
 * back. The remaining tests cover several cases: how older layouts fill the fields they lack, how
 * the price formats set decimal places, how out-of-range values are refused with the field's
 * caption and range, how long texts are cut, and how a truncated body fails.
 */
#include <gtest/gtest.h>

#include "content_test_support.h"
#include "core/content/plu_codec.h"
#include "core/i18n/error.h"

namespace steelyard::content {
namespace {

using testing::Bytes;
using testing::hex;
using testing::messageOf;

// Every field gets a value distinct from its default, so each layout's bytes show exactly which
// fields it writes. SLPRC has three places, more than the default retail format keeps, while CSPRC
// fits within the four places of the cost format.
PluRecord samplePlu() {
  PluRecord p;
  p.PLUNO = 5;
  p.GRPNO = 12;
  p.TXNO = 3;
  p.BLCNO = "R1";
  p.STATUS = 380;
  p.MARK = 1;
  p.WTUNIT = 6;
  p.SLPRC = *link::Amount::parse("12.345");
  p.CSPRC = *link::Amount::parse("12.345");
  p.VIPPRC = *link::Amount::parse("-1.5");
  p.LFMT = 17;
  p.F1F2 = "02";
  p.BCDTYP = 2;
  p.BCDFMT = 14;
  p.TAGNO = 7;
  p.TARE = 100;
  p.QTY = 2;
  p.NQTY = "500g";
  p.VDAY = 3;
  p.PDAY = 1;
  p.PTIM = 2;
  p.ADDR = "NZ";
  p.PLUNAME = "Apple";
  p.PLUFONT = 4;
  p.INGRE = "x";
  p.INGREFONT = 2;
  p.DSCFONT = 2;
  p.CONTENT = "c";
  p.barcodes = {"123", "45"};
  return p;
}

// Encodes into a fresh memory stream and copies its bytes out. Leaving f defaulted uses the
// default wire formats, which are the ones the price bytes in kHead assume.
Bytes encoded(const PluRecord& p, std::uint32_t version, const PluWireFormats& f = {}) {
  link::MemoryStream s;
  encodePlu(p, version, f, s);
  return Bytes(s.bytes().begin(), s.bytes().end());
}

// Fields 1-11 (prices with the default formats: retail d=2, cost d=4).
constexpr const char* kHead =
    "00 00 00 12  00 00 00 03  02 52 31  7C 01 00 00  01  06"
    "  02 00 00 12 34  02 00 00 00 00  04 00 12 34 50  82 00 00 01 50  11";
// Spliced into every case below at the same point, so these bytes must be identical from the
// oldest version to the newest.
constexpr const char* kDays = "03 00  00 00  00 00  01 00  02 00  00  03 02 4E 5A  04 05 41 70 70 6C 65";

TEST(PluCodec, RecordLayoutFollowsTheProtocolVersion) {
  struct Case {
    std::uint32_t version;
    std::string afterHead;
  };
  // These three fields appear after kHead only from the 20130225 case on; the two older cases go
  // straight to the next field.
  const std::string items = "02 30 32  00  02";  // F1F2, ITEMCODE, BCDTYP
  // Appended at the end of every case from 20120601 on; the oldest case has no such tail.
  const std::string barcodes = "08 00  02  03 31 32 33  02 34 35";
  const Case cases[] = {
      // The oldest layout: no item code, feature code, net content, nutrition
      // or barcode list; ingredients and special information as short texts.
      {20120101, std::string("0E  64 00  02 00  ") + kDays + "  02 01 78  02 00"},
      {20120601, std::string("0E  64 00  02 00  ") + kDays + "  02 01 78  02 00  " + barcodes},
      {20130225, items + "  0E  64 00  02 00  " + kDays + "  02 01 78  02 00  " + barcodes},
      {20130306, items + "  0E  00 00 00 07  64 00  02 00  " + kDays + "  02 01 78  02 00  " + barcodes},
      {20130405, items + "  0E  00 00 00 07  64 00  02 00  " + kDays + "  02 01 00 78  02 00 00  " + barcodes},
      {20141015,
       items + "  0E  00 00 00 07  64 00  02 00  04 35 30 30 67  " + kDays + "  02 01 00 78  02 00 00  " + barcodes},
      {20150819, items + "  0E  00 00 00 07  64 00  02 00  04 35 30 30 67  " + kDays +
                     "  02 01 00 78  02 00 00  01 00 63  " + barcodes},
  };
  // Each case encodes the same sample at its version and must equal kHead plus its tail byte for
  // byte, so a field added, dropped or moved in any version fails here.
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(samplePlu(), c.version), hex(std::string(kHead) + c.afterHead)) << c.version;
    // Every layout reads back into the fields it carries.
    const PluRecord back = decodePlu(5, hex(std::string(kHead) + c.afterHead), c.version);
    // Two retail decimals keep only 12.34 of 12.345 at every version, while the cost price keeps
    // all of 12.345 under its four places.
    EXPECT_EQ(back.SLPRC, *link::Amount::parse("12.34")) << c.version;
    EXPECT_EQ(back.CSPRC, *link::Amount::parse("12.345")) << c.version;
    EXPECT_EQ(back.PLUNAME, "Apple");
    EXPECT_EQ(back.INGRE, "x");
  }
}

// At 20160909 every field round-trips. The unit price is first set to 12.34, the value two
// decimals can carry; with 12.345 the comparison would fail on SLPRC alone.
TEST(PluCodec, DecodeGivesTheRowBackAtTheNewestVersion) {
  PluRecord p = samplePlu();
  p.SLPRC = *link::Amount::parse("12.34");  // what survives two decimals
  p.INGREFONT = 2;
  const PluRecord back = decodePlu(5, encoded(p, 20160909), 20160909);
  EXPECT_EQ(back, p);
}

TEST(PluCodec, OlderScalesImplyTheMissingFields) {
  // Decoded at a version below 20130225, where no item code, F1F2 or tag number is written. PLUNO
  // comes from the record number 42 passed in, and ITEMCODE is that number as text. F1F2 becomes
  // "21" although the sample had "02", and TAGNO is 0. The barcodes survive because this layout
  // already carries the list.
  const PluRecord back = decodePlu(42, encoded(samplePlu(), 20130101), 20130101);
  EXPECT_EQ(back.PLUNO, 42);
  EXPECT_EQ(back.ITEMCODE, "42");
  EXPECT_EQ(back.F1F2, "21");
  EXPECT_EQ(back.BCDTYP, 2);
  EXPECT_EQ(back.TAGNO, 0);
  EXPECT_EQ(back.NQTY, "");
  EXPECT_EQ(back.CONTENT, "");
  EXPECT_EQ(back.barcodes, (std::vector<std::string>{"123", "45"}));
}

// With pattern "0.0" the unit price 12.345 goes out at one decimal, so the expected price bytes
// start with that place count and carry 12.3.
TEST(PluCodec, PricesTakeTheirDecimalsFromTheFormats) {
  PluRecord p;
  p.SLPRC = *link::Amount::parse("12.345");
  PluWireFormats oneDecimal;
  oneDecimal.retailPricePattern = "0.0";
  // The origin's font comes from the formats, not from the record, so 5 must appear right before
  // the origin text in the tail.
  oneDecimal.addrFont = 5;
  const Bytes b = encoded(p, 20120101, oneDecimal);
  // Fields 1-6 take 4+4+1+4+1+1 bytes; then the unit price.
  EXPECT_EQ(Bytes(b.begin() + 15, b.begin() + 20), hex("01 00 00 01 23"));
  // Reserved text, then the origin with AddrFont, then name, ingredients and
  // special information, each a font and an empty short text.
  EXPECT_EQ(Bytes(b.end() - 9, b.end()), hex("00  05 00  00 00  00 00  00 00"));
}

TEST(PluCodec, EmptyBarcodeListEndsWithLengthOneCountZero) {
  // A default record carries no barcodes, yet at the newest layout the list is still written
  // rather than left out.
  const Bytes b = encoded(PluRecord{}, 20160909);
  EXPECT_EQ(Bytes(b.end() - 3, b.end()), hex("01 00 00"));
}

TEST(PluCodec, ValuesTheRecordCannotCarryAreRefusedWithTheFieldsCaptionAndRange) {
  struct Case {
    const char* what;
    std::function<void(PluRecord&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"group beyond eight digits", [](PluRecord& p) { p.GRPNO = 123456789; },
       "主组号: 123456789 超出 0..99999999"},
      {"negative tax number", [](PluRecord& p) { p.TXNO = -1; }, "税率号: -1 超出 0..99999999"},
      {"price beyond eight digits", [](PluRecord& p) { p.SLPRC = link::Amount::fromWhole(1000000); },
       "零售单价: 1000000.00 超出 -999999.99..999999.99"},
      {"cost price at four places", [](PluRecord& p) { p.CSPRC = link::Amount::fromWhole(10000); },
       "成本单价: 10000.0000 超出 -9999.9999..9999.9999"},
      {"tare beyond LE16", [](PluRecord& p) { p.TARE = 70000; }, "皮重: 70000 超出 0..65535"},
      {"font beyond the eight", [](PluRecord& p) { p.PLUFONT = 8; }, "品名字形: 8 超出 0..7"},
      {"unit beyond the enumeration", [](PluRecord& p) { p.WTUNIT = 9; }, "计价单位: 9 超出 0..6"},
      {"barcode format beyond the enumeration", [](PluRecord& p) { p.BCDFMT = 25; },
       "条码格式: 25 超出 0..24"},
      {"negative status", [](PluRecord& p) { p.STATUS = -1; }, "状态: -1 超出 0..4294967295"},
      {"label format beyond a byte", [](PluRecord& p) { p.LFMT = 300; }, "标签格式: 300 超出 0..255"},
  };
  for (const Case& c : cases) {
    PluRecord p;
    c.change(p);
    // Encoding and the standalone check must give the very same text for each value.
    EXPECT_EQ(messageOf([&] { encoded(p, 20160909); }), c.message) << c.what;
    EXPECT_EQ(messageOf([&] { checkPluLimits(p, PluWireFormats{}); }), c.message) << c.what;
  }
  // The retail pattern decides the places: at "0.0" a unit price may be ten times larger.
  PluRecord wide;
  // With the default formats, 1000000 exceeds 999999.99. At "0.0" the bound becomes 9999999.9, so
  // the same value passes and messageOf reports "<no error>".
  wide.SLPRC = link::Amount::fromWhole(1000000);
  EXPECT_EQ(messageOf([&] { checkPluLimits(wide, PluWireFormats{.retailPricePattern = "0.0"}); }),
            "<no error>");
}

TEST(PluCodec, ShortTextsAreCutOnAWholeCharacterAndLongNamesKeepTheirFirstBytes) {
  PluRecord p;
  // This is longer than a one-byte length can state. At the oldest layout the name comes back as
  // its first 255 bytes, each one a whole ASCII character.
  p.PLUNAME = std::string(300, 'n');
  const Bytes b = encoded(p, 20120101);
  const PluRecord back = decodePlu(1, b, 20120101);
  EXPECT_EQ(back.PLUNAME, std::string(255, 'n'));
}

TEST(PluCodec, ACutBodyRaisesTheReadError) {
  Bytes b = encoded(samplePlu(), 20160909);
  // Dropping the final byte leaves the last field short, so decoding must fail with the catalog's
  // stream read error instead of returning a partial record.
  b.pop_back();
  EXPECT_EQ(messageOf([&] { decodePlu(5, b, 20160909); }),
            Exception::formatCatalog(mainconsts::Id::sys_stream_read_error));
}

}  // namespace
}  // namespace steelyard::content
