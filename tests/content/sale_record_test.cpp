// The sales record codec: wire bytes, version-dependent fields, ignored
// types, damaged bodies, keys and captions.
#include <gtest/gtest.h>

#include <set>

#include "content/sale_test_support.h"
#include "core/i18n/error.h"
#include "sim/seed_data.h"

namespace steelyard::content {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

// Turns spaced hex text into bytes. Spaces are skipped and each following pair of characters is
// parsed in base 16. A lone trailing character is dropped by the i + 1 bound, and non-hex text
// makes std::stoi throw.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

const link::DateTime kMay1{{2016, 5, 1}, {8, 30, 15}};

TEST(SaleRecord, ASaleWithoutItemsAndPaymentsIsReadFromItsWireBytes) {
  // A record with no items or payments, with spaces added only for reading. The fields asserted
  // below are what it must decode to.
  const Bytes wire =
      hex("00000000 01 20160501 083015 0000000000 02 4131 00000003 00000004 00000005 00000006 00001207 09 "
          "00 00 0000 00 0000 00");
  SaleRecord s;
  // The record number passed in becomes serialNo, and the true result means the type is one that
  // is read.
  ASSERT_TRUE(decodeSale(1207, wire, 20160909, s));
  EXPECT_EQ(s.serialNo, 1207u);
  EXPECT_EQ(s.type, kSaleTypeSale);
  EXPECT_EQ(s.when, kMay1);
  EXPECT_EQ(s.stall, "A1");
  EXPECT_EQ(s.machineNo, 3);
  EXPECT_EQ(s.clerkNo, 4);
  EXPECT_EQ(s.aid, 5);
  EXPECT_EQ(s.gid, 6);
  EXPECT_EQ(s.invoiceNo, 1207);
  EXPECT_EQ(s.gno, 9);
  EXPECT_TRUE(s.items.empty());
  EXPECT_TRUE(s.payments.empty());
  EXPECT_EQ(body(s), wire) << "the encoder writes the same bytes";
}

TEST(SaleRecord, ItemsCarryTheFeatureCodeFromVersion20130306On) {
  SaleRecord s = sale(5, kMay1, kSaleTypeReturn);
  s.items = {item(1, 1001, money(398), Amount::fromUnits(15000), money(1200)),
             item(2, 1002, money(249), Amount::fromUnits(8700), money(217), true)};
  s.items[1].discount = money(17);
  s.payments = {payment(1, 1, money(1200)), payment(2, 20, money(17))};
  const struct {
    std::uint32_t version;
    std::int64_t featureCode;
  } cases[] = {{20130305, 0}, {20130306, 7}, {20160909, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Each case encodes and decodes at the same version, so every other field must survive every
    // layout.
    const Bytes wire = body(s, c.version);
    SaleRecord back;
    ASSERT_TRUE(decodeSale(5, wire, c.version, back));
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0].featureCode, c.featureCode);
    EXPECT_EQ(back.items[1].quantity, Amount::fromUnits(8700));
    EXPECT_EQ(back.items[1].discount, money(17));
    EXPECT_EQ(back.items[1].status, kLineWeighed);
    EXPECT_EQ(back.items[0].pluName, "PLU 1001");
    EXPECT_EQ(back.items[0].referenceCode, "R1001");
    ASSERT_EQ(back.payments.size(), 2u);
    EXPECT_EQ(back.payments[1].method, 20);
    EXPECT_EQ(back.payments[0].serialNumber, "S1");
    EXPECT_EQ(back.payments[0].balanceAfter, money(3800));
    EXPECT_EQ(back.memberName, "王芳");
    // An older scale's record read as a newer one's is damaged, not misread.
    if (c.featureCode == 0) {
      SaleRecord wrong;
      EXPECT_ANY_THROW(decodeSale(5, wire, 20160909, wrong));
    }
  }
}

TEST(SaleRecord, OnlySalesReturnsAndCancellationsAreRead) {
  // Only types 1, 2 and 8 decode to true. Every other type, 0 and 255 included, returns false
  // rather than throwing.
  for (int type : {0, 1, 2, 3, 4, 8, 9, 255}) {
    SCOPED_TRACE(type);
    SaleRecord s = sale(1, kMay1, type);
    SaleRecord back;
    EXPECT_EQ(decodeSale(1, body(s), 20160909, back), type == 1 || type == 2 || type == 8);
  }
}

TEST(SaleRecord, DamagedBodiesRaiseTheLinkErrors) {
  SaleRecord s = sale(9, kMay1);
  s.items = {item(1, 1001, money(100), Amount::fromWhole(1), money(100))};
  s.payments = {payment(1, 1, money(100))};
  const Bytes whole = body(s);
  SaleRecord back;
  // Bodies cut at 3, 8 and 40 bytes, at half their length and one byte short of whole all throw,
  // so no cut is read as a shorter valid record.
  for (std::size_t cut :
       {std::size_t{3}, std::size_t{8}, std::size_t{40}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_ANY_THROW(decodeSale(9, std::span(whole).first(cut), 20160909, back));
  }
  Bytes badDigits = whole;
  badDigits[6] = 0x1A;  // month nibble above 9
  EXPECT_ANY_THROW(decodeSale(9, badDigits, 20160909, back));
  Bytes noDate = whole;
  // Zeroes the seven bytes from offset 5 that hold the date and time. Such a record must be
  // refused rather than read as a time.
  std::fill(noDate.begin() + 5, noDate.begin() + 12, 0);
  EXPECT_ANY_THROW(decodeSale(9, noDate, 20160909, back));
}

TEST(SaleRecord, TheSimulatorsSeededSalesDecode) {
  // Reads the simulator's seeded image record by record, decoding each body under its own record
  // number.
  const Bytes image = sim::sampleSales(20160909, "127.0.0.3");
  link::ByteReader r(image);
  std::set<int> types;
  std::set<std::int64_t> weighed, counted;
  std::size_t count = 0;
  SaleRecord s;
  while (!r.atEnd()) {
    const auto record = link::ReadRecordImage(r);
    ASSERT_TRUE(decodeSale(record.recordNo, record.body, 20160909, s));
    types.insert(s.type);
    EXPECT_EQ(s.machineNo, 3);
    EXPECT_EQ(s.when.date.year, 2024);
    // Each PLU is sorted by the weighed bit of its line's status.
    for (const SaleItem& item : s.items) (item.status & kLineWeighed ? weighed : counted).insert(item.pluNo);
    ++count;
  }
  EXPECT_EQ(count, sim::kSampleSaleCount);
  EXPECT_EQ(types, (std::set<int>{1, 2, 8}));
  // Fruit, meat and cheese are sold by weight, bread and eggs by the piece.
  EXPECT_EQ(weighed, (std::set<std::int64_t>{1001, 1002, 2001, 5001}));
  EXPECT_EQ(counted, (std::set<std::int64_t>{3001, 4001}));
}

TEST(SaleRecord, KeyAndStoredTimeSortAsTheTimesTheyHold) {
  // The key is the machine number, the timestamp digits and the serial, joined by hyphens.
  EXPECT_EQ(saleKey(3, kMay1, 1207), "3-20160501083015-1207");
  EXPECT_EQ(storedSaleTime(kMay1), "2016-05-01 08:30:15");
  // Stored times are zero-padded and put the year first, so comparing them as text orders them as
  // times, even across a year end as here.
  EXPECT_LT(storedSaleTime({{2016, 12, 31}, {23, 59, 59}}), storedSaleTime({{2017, 1, 1}, {0, 0, 0}}));
}

TEST(SaleRecord, Captions) {
  EXPECT_EQ(saleTypeCaption(1), "销售");
  EXPECT_EQ(saleTypeCaption(2), "退货");
  EXPECT_EQ(saleTypeCaption(8), "作废");
  // A type without a caption falls back to its number as text.
  EXPECT_EQ(saleTypeCaption(3), "3");
  EXPECT_EQ(lineStatusCaption(0), "正常");
  EXPECT_EQ(lineStatusCaption(1), "已删除");
  // In these four values, status 2 gets the same caption as 0 and status 3 the same as 1, so the
  // caption follows the lowest bit.
  EXPECT_EQ(lineStatusCaption(2), "正常");
  EXPECT_EQ(lineStatusCaption(3), "已删除");
  EXPECT_EQ(paymentCaption(1), "现金");
  EXPECT_EQ(paymentCaption(11), "TavrinOK");
  EXPECT_EQ(paymentCaption(19), "预留支付9");
  EXPECT_EQ(paymentCaption(23), "折扣折让");
  // Methods outside the captioned range, here 24 and 0, get an empty caption.
  EXPECT_EQ(paymentCaption(24), "");
  EXPECT_EQ(paymentCaption(0), "");
}

}  // namespace
}  // namespace steelyard::content
