// The scale's label record: sizes by protocol version, item records and
// round trips through WriteBinary/ReadBinary and the source label file.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/i18n/error.h"
#include "core/labels/print_label.h"
#include "core/link/codec.h"

namespace steelyard::labels {
namespace {

// Writes the whole label at the given protocol version into memory and returns the bytes, so that
// sizes and contents can be compared.
std::vector<std::uint8_t> record(const TPrintLabelBasic& label, std::uint32_t version) {
  link::MemoryStream s;
  label.WriteBinary(s, version);
  return s.release();
}

std::vector<std::uint8_t> itemRecord(const TLabelItem& item, std::uint32_t version) {
  link::MemoryStream s;
  item.WriteBinary(s, version);
  return s.release();
}

// Every item placed and moved off its defaults, so that a round trip that
// loses a field shows.
void designEverything(TPrintLabelBasic& label) {
  label.setXLength(440);
  label.setYLength(320);
  label.setAngle(TXAngle::xa180);
  // Values follow the item index so that neighbouring items differ. Item 7, for example, gets
  // status 1, left 21, top 35, width 67, height 27, angle 3, alignment 1, font 7, and no bold,
  // italic or double height.
  for (int i = 0; i < label.Count(); ++i) {
    TLabelItem& item = label.Items(i);
    item.setStatus(static_cast<std::uint8_t>(1 + i % 7));
    item.setLeft(static_cast<std::uint16_t>(i * 3 % 400));
    item.setTop(static_cast<std::uint16_t>(i * 5));
    item.setWidth(static_cast<std::uint16_t>(60 + i));
    item.setHeight(static_cast<std::uint16_t>(20 + i % 13));
    item.setAngle(static_cast<TXAngle>(i % 4));
    item.setAlignment(static_cast<TAlignment>(i % 3));
    item.setFont(static_cast<TFontSize>(i % 8));
    item.setBold(i % 2 == 0);
    item.setItalic(i % 3 == 0);
    item.setDHeight(i % 5 == 0);
    // Each static_cast is sound only because kind() names the item's actual class. Items of other
    // kinds keep just the common fields set above.
    switch (item.kind()) {
      case ItemKind::T8Text: item.setAsString("静态文本 " + std::to_string(i)); break;
      case ItemKind::T4: static_cast<TLabelItemT4&>(item).setLOGONO(i % 17); break;
      case ItemKind::T5: static_cast<TLabelItemT5&>(item).setQRType(2); break;
      case ItemKind::T6: static_cast<TLabelItemT6&>(item).setBorder(static_cast<std::uint8_t>(i % 64)); break;
      case ItemKind::T7: {
        auto& t = static_cast<TLabelItemT7&>(item);
        t.setDrawLineStyle(9);
        // Column c gets width c * 11, giving 0, 11, 22 and so on.
        for (std::size_t c = 0; c < TLabelItemT7::kColumns; ++c) t.setColumnWidth(c, static_cast<std::int32_t>(c * 11));
        break;
      }
      default: break;
    }
  }
}

TEST(LabelBinary, RecordSizesOfNewLayouts) {
  // At 20160909 the PLU record is 328 bytes longer than at 20160302.
  EXPECT_EQ(record(TPrintLabel(), 20160909).size(), 1533u);
  EXPECT_EQ(record(TPrintLabel(), 20160302).size(), 1205u);
  EXPECT_EQ(record(TPrintLabelTotal(), 20160909).size(), 520u);
  EXPECT_EQ(record(TPrintLabelSum(), 20160909).size(), 545u);
  EXPECT_EQ(record(TPrintLabelSum(), 20160302).size(), 470u);
  // The sum label's fields arrive at 20160308.
  EXPECT_EQ(record(TPrintLabelSum(), 20160307).size(), 470u);
  // From 20160307 to 20160308 the sum record grows by 71 bytes; the four-byte LOGONO then brings
  // it to 545.
  EXPECT_EQ(record(TPrintLabelSum(), 20160308).size(), 545u - 4u);  // no LOGONO yet
}

TEST(LabelBinary, ItemRecordsByVersion) {
  TPrintLabel plu;
  EXPECT_EQ(itemRecord(plu.Items(1), 20150615).size(), 12u);  // T1
  // T1 and T2 item records each gain three bytes at 20150616.
  EXPECT_EQ(itemRecord(plu.Items(1), 20150616).size(), 15u);
  EXPECT_EQ(itemRecord(plu.Items(2), 20150615).size(), 11u);  // T2
  EXPECT_EQ(itemRecord(plu.Items(2), 20150616).size(), 14u);

  auto& stxt = plu.item<TLabelItemT8Text>("STXT01");
  const auto empty = itemRecord(stxt, 20160909);
  ASSERT_EQ(empty.size(), 17u);
  // With no text set, the last two bytes of the static text record are zero.
  EXPECT_EQ(empty[15], 0);
  EXPECT_EQ(empty[16], 0);

  auto& logo = plu.item<TLabelItemT4>("Pict");
  logo.setLOGONO(12);
  const auto logoRecord = itemRecord(logo, 20160909);
  ASSERT_EQ(logoRecord.size(), 13u);
  EXPECT_EQ(std::vector<std::uint8_t>(logoRecord.end() - 4, logoRecord.end()),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x12}));
  // At 20160906 the logo record lacks those four bytes, so it is 13 - 4 = 9 bytes.
  EXPECT_EQ(itemRecord(logo, 20160906).size(), 9u);

  // The common part and a T1's fields in order.
  TLabelItem& pluNo = plu.Items(1);
  pluNo.setLeft(0x102);
  pluNo.setTop(3);
  pluNo.setStatus(3);
  pluNo.setFont(TFontSize::fsG5);
  pluNo.setBold(true);
  // Left 0x102 is written as 0x02, 0x01 and top 3 as 3, 0, so the 16-bit fields go low byte first.
  EXPECT_EQ(itemRecord(pluNo, 20160909),
            (std::vector<std::uint8_t>{0x02, 0x01, 3, 0, 120, 0, 30, 0, 0, 5, 0, 3, 0, 1, 0}));
}

TEST(LabelBinary, RoundTripAtEveryThreshold) {
  for (std::uint32_t version : {20130124u, 20130319u, 20150615u, 20150819u, 20160302u, 20160307u, 20160308u,
                                20160907u, 20160909u}) {
    for (LabelKind kind : {LabelKind::Plu, LabelKind::Total, LabelKind::Sum}) {
      auto original = createLabel(kind);
      designEverything(*original);
      const auto bytes = record(*original, version);
      auto copy = createLabel(kind);
      link::ByteReader r(bytes);
      copy->ReadBinary(r, version);
      // atEnd() shows the reader consumed exactly what the writer produced. Writing the copy again
      // must then give identical bytes.
      EXPECT_TRUE(r.atEnd());
      EXPECT_EQ(record(*copy, version), bytes) << version;
      EXPECT_EQ(copy->Angle(), TXAngle::xa180);
      EXPECT_EQ(copy->XLength(), 440);
      // Static text is compared by value only for PLU labels from 20160302; for every version and
      // kind the byte comparison above already applies.
      if (version >= 20160302 && kind == LabelKind::Plu) {
        EXPECT_EQ(copy->item<TLabelItemT8Text>("STXT01").AsString(), original->item<TLabelItemT8Text>("STXT01").AsString());
      }
    }
  }
}

TEST(LabelBinary, ReadingStopsAtAShortRecordKeepingWhatWasRead) {
  TPrintLabelTotal original;
  designEverything(original);
  auto bytes = record(original, 20160909);
  // The record is cut to 40 bytes, so reading fails partway through.
  bytes.resize(40);
  TPrintLabelTotal copy;
  link::ByteReader r(bytes);
  EXPECT_THROW(copy.ReadBinary(r, 20160909), Exception);
  // Fields read before the cut stay in the copy, because ReadBinary undoes nothing when it throws.
  EXPECT_EQ(copy.XLength(), 440);
  EXPECT_EQ(copy.Items(0).Left(), original.Items(0).Left());
  EXPECT_EQ(copy.Items(0).Status(), original.Items(0).Status());
}

TEST(LabelBinary, SourceLabelFile) {
  TPrintLabel plu;
  designEverything(plu);
  plu.setLabelNo(23);
  const auto bytes = plu.SaveSourceToBytes();
  ASSERT_EQ(bytes.size(), 6u + record(plu, 20160909).size());
  // Label number 23 is stored with its digits in nibbles as 00 00 00 23. Bytes 4 and 5 give the
  // record length low byte first, so the total is 6 plus the record size.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<std::uint8_t>{0, 0, 0, 0x23}));
  EXPECT_EQ(bytes[4] | bytes[5] << 8, static_cast<int>(bytes.size() - 6));

  TPrintLabel back;
  back.LoadSourceFromBytes(bytes);
  EXPECT_EQ(back.LabelNo(), 23);
  EXPECT_EQ(back.SaveSourceToBytes(), bytes);

  // Record number 105: LabelNo stays as it was, the label is read.
  auto high = bytes;
  // Bytes 01 05 make record number 105. Such a number leaves LabelNo at 17, the value a new
  // TPrintLabel has here, yet the record itself is still loaded.
  high[2] = 0x01;
  high[3] = 0x05;
  TPrintLabel other;
  other.LoadSourceFromBytes(high);
  EXPECT_EQ(other.LabelNo(), 17);
  EXPECT_EQ(record(other, 20160909), record(plu, 20160909));
}

TEST(LabelBinary, BadValuesAreRefusedWithTheirField) {
  TPrintLabelTotal total;
  auto bytes = record(total, 20160909);
  bytes[5 + 8] = 9;  // ShopName's Alignment
  link::ByteReader r(bytes);
  try {
    TPrintLabelTotal copy;
    copy.ReadBinary(r, 20160909);
    FAIL() << "accepted an alignment of 9";
  } catch (const Exception& e) {
    // The error names the field it rejected, in this case "Alignment".
    EXPECT_NE(std::string(e.what()).find("Alignment"), std::string::npos) << e.what();
  }
  TPrintLabel plu;
  plu.item<TLabelItemT4>("Pict").setLOGONO(-1);
  link::MemoryStream s;
  // A negative LOGONO is refused when writing, not only when reading.
  EXPECT_THROW(plu.WriteBinary(s, 20160909), Exception);
}

}  // namespace
}  // namespace steelyard::labels
