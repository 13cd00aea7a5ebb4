// The label model: defaults, limits, forced sizes, rotation, update locks
// and the selection callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/i18n/error.h"
#include "core/labels/print_label.h"

namespace steelyard::labels {
namespace {

// Both lengths start at their maxima. Each out-of-range text is then set through the property path
// and must throw a message that names the allowed range, leaving the lengths at 640 and 2400.
TEST(LabelModel, TheLabelSizeIsBoundedByWhatAScalePrints) {
  TPrintLabel plu;
  plu.setXLength(TPrintLabelBasic::kMaxXLength);
  plu.setYLength(TPrintLabelBasic::kMaxYLength);
  const struct {
    const char* path;
    const char* value;
    const char* bound;
  } cases[] = {{"XLength", "641", "0..640"},
               {"XLengthMM", "1500", "0..640"},
               {"YLength", "2401", "0..2400"},
               {"YLength", "65535", "0..2400"}};
  // The XLengthMM case reports the dot range 0..640, not a millimetre range. The 65535 case checks
  // that a value at the top of 16 bits is refused rather than wrapped.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.value);
    try {
      // If the value is accepted, ADD_FAILURE records it. If it throws, the catch checks that the
      // message contains the bound.
      plu.properties().setTextOrRaise(plu, c.path, c.value);
      ADD_FAILURE() << "taken";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.bound), std::string::npos) << e.what();
    }
    EXPECT_EQ(plu.XLength(), 640);
    EXPECT_EQ(plu.YLength(), 2400);
  }
  // The plain setter refuses a negative length as well.
  EXPECT_THROW(plu.setXLength(-1), Exception);
}

TEST(LabelModel, LayoutsHaveTheirItemSetsAndDefaults) {
  TPrintLabel plu;
  TPrintLabelTotal total;
  TPrintLabelSum sum;
  // Each layout kind has a fixed item count, default label number and file number. The default 448
  // x 296 dots is 56 x 37 mm, which is 8 dots per mm.
  EXPECT_EQ(plu.Count(), 102);
  EXPECT_EQ(total.Count(), 34);
  EXPECT_EQ(sum.Count(), 36);
  EXPECT_EQ(plu.LabelNo(), 17);
  EXPECT_EQ(total.LabelNo(), 1);
  EXPECT_EQ(sum.LabelNo(), 1);
  EXPECT_EQ(plu.FileNo(), 52);
  EXPECT_EQ(total.FileNo(), 65);
  EXPECT_EQ(sum.FileNo(), 66);
  EXPECT_EQ(plu.LabelTypeCaption(), "商品标签");
  EXPECT_EQ(plu.StartPosition(), 64);
  EXPECT_EQ(plu.Interval(), 0);
  EXPECT_EQ(plu.XLength(), 448);
  EXPECT_EQ(plu.YLength(), 296);
  EXPECT_EQ(plu.XLengthMM(), 56);
  EXPECT_EQ(plu.YLengthMM(), 37);

  // List order, captions and samples.
  EXPECT_EQ(plu.Items(0).Name(), "ShopName");
  EXPECT_EQ(plu.Items(0).Caption(), "店名");
  EXPECT_EQ(plu.Items(0).AsString(), "店名");
  EXPECT_EQ(plu.Items(0).Alignment(), TAlignment::taCenter);
  EXPECT_EQ(plu.Items(3).Name(), "SlAmt");
  EXPECT_EQ(plu.Items(3).Alignment(), TAlignment::taRightJustify);
  EXPECT_EQ(plu.Items(101).Name(), "Rect4");
  EXPECT_EQ(plu.Items(101).Caption(), "边框4");
  EXPECT_EQ(plu.item<TLabelItemT8Text>("STXT07").Caption(), "文本内容07");
  EXPECT_EQ(plu.item<TLabelItemT8Text>("STXT07").AsString(), "");
  EXPECT_EQ(plu.item<TLabelItemT4>("Pict3").Caption(), "店标LOGO3");
  EXPECT_EQ(plu.item<TLabelItemT2Text>("Text32").AsString(), "文本32");
  EXPECT_EQ(plu.item<TLabelItemT1>("PluNo").AsString(), "111111");
  EXPECT_EQ(total.item<TLabelItemT5>("BarCode").QRType(), 1);
  EXPECT_EQ(total.item<TLabelItemT5>("BarCode").Width(), 147);
  EXPECT_EQ(sum.item<TLabelItemT3>("BarCode").AsString(), "2103456789123");
  // No item of a fresh layout is placed.
  for (int i = 0; i < plu.Count(); ++i) EXPECT_FALSE(plu.Items(i).placed()) << plu.Items(i).Name();

  const auto& grid = plu.item<TLabelItemT7>("Grid");
  EXPECT_EQ(grid.DrawLineStyle(), 31);
  EXPECT_EQ(grid.ColumnWidth(0), 100);
  EXPECT_EQ(grid.ColumnWidth(2), 50);
  EXPECT_EQ(grid.ColumnWidth(3), 0);
  // IndexOf gives the item's list position, and -1 for an item that belongs to a different label.
  EXPECT_EQ(plu.IndexOf(&grid), 97);
  TPrintLabel other;
  EXPECT_EQ(plu.IndexOf(&other.Items(0)), -1);
}

TEST(LabelModel, HiddenAndVersionedItems) {
  TPrintLabel plu;
  // Designability depends on both the item and the version. STXT20 can be designed at 20160909 but
  // not at 20160907, and Pict2 is skipped only below 20160907. Text17 is skipped at 20130124 but
  // Text16 is not.
  EXPECT_FALSE(plu.IsDesignable(*plu.find("OldAmt"), 20160909));
  EXPECT_FALSE(plu.IsDesignable(*plu.find("Text05"), 20160909));
  EXPECT_TRUE(plu.IsDesignable(*plu.find("STXT20"), 20160909));
  EXPECT_FALSE(plu.IsDesignable(*plu.find("STXT20"), 20160907));
  EXPECT_TRUE(plu.IsSkippedForVersion(*plu.find("Pict2"), 20160906));
  EXPECT_FALSE(plu.IsSkippedForVersion(*plu.find("Pict2"), 20160907));
  EXPECT_TRUE(plu.IsSkippedForVersion(*plu.find("Text17"), 20130124));
  EXPECT_FALSE(plu.IsSkippedForVersion(*plu.find("Text16"), 20130124));
}

TEST(LabelModel, LimitsAndMillimetreTwins) {
  TPrintLabel plu;
  TLabelItem& item = plu.Items(1);
  // A left beyond the 448-dot width is reset to 0 rather than clamped, while 448 itself is kept.
  item.setLeft(449);
  EXPECT_EQ(item.Left(), 0);
  item.setLeft(448);
  EXPECT_EQ(item.Left(), 448);
  item.setLeft(15);
  // 15 dots is 1 mm after truncation (15 / 8), and 5 mm becomes 40 dots.
  EXPECT_EQ(item.LeftMM(), 1);
  item.setWidthMM(5);
  EXPECT_EQ(item.Width(), 40);

  plu.setLabelNo(100);
  // 100 is refused and the previous 17 stays. 0 is accepted here and is refused only when a job
  // starts.
  EXPECT_EQ(plu.LabelNo(), 17);
  plu.setLabelNo(99);
  EXPECT_EQ(plu.LabelNo(), 99);
  plu.setLabelNo(0);
  EXPECT_EQ(plu.LabelNo(), 0);
}

// Item 1's unrotated size is 120 x 30: at 180 degrees the right edge is 10 + 120 = 130 and the
// bottom is 20 + 30 = 50. At 90 degrees the extents swap, giving right 10 + 30 = 40 and bottom 20
// + 120 = 140.
TEST(LabelModel, BoundsFollowRotation) {
  TPrintLabel plu;
  TLabelItem& item = plu.Items(1);
  item.setLeft(10);
  item.setTop(20);
  item.setAngle(TXAngle::xa090);
  EXPECT_EQ(item.BoundsRect(), (TRect{10, 20, 40, 140}));
  item.setAngle(TXAngle::xa180);
  EXPECT_EQ(item.BoundsRect(), (TRect{10, 20, 130, 50}));
  // A drag back: extents swapped for 270 degrees.
  item.setAngle(TXAngle::xa270);
  // A rectangle 40 wide and 200 tall at 270 degrees is stored as Width 200 and Height 40, and the
  // bounds read back unchanged.
  item.setBoundsRect({5, 6, 45, 206});
  EXPECT_EQ(item.Width(), 200);
  EXPECT_EQ(item.Height(), 40);
  EXPECT_EQ(item.BoundsRect(), (TRect{5, 6, 45, 206}));
}

// The symbology is chosen from the text length: 14 gives Code128, 12 UPCA, 8 EAN8, 6 or 3 UPCE,
// and 26 Code128. A length of 10 keeps the previous symbology. ResetDefaults brings back 200 x 90
// and EAN13.
TEST(LabelModel, BarcodeSymbologyFollowsTheLength) {
  TPrintLabel plu;
  auto& bar = plu.item<TLabelItemT3>("BarCode");
  EXPECT_EQ(bar.Symbology(), TBarcodeSymbology::EAN13);
  bar.setAsString("1234567890");  // 10: kept
  EXPECT_EQ(bar.Symbology(), TBarcodeSymbology::EAN13);
  struct Case {
    std::string text;
    TBarcodeSymbology symbology;
  };
  for (const Case& c : std::vector<Case>{{"12345678901234", TBarcodeSymbology::Code128},
                                         {"123456789012", TBarcodeSymbology::UPCA},
                                         {"12345670", TBarcodeSymbology::EAN8},
                                         {"123456", TBarcodeSymbology::UPCE},
                                         {"ABC", TBarcodeSymbology::UPCE},
                                         {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", TBarcodeSymbology::Code128}}) {
    bar.setAsString(c.text);
    EXPECT_EQ(bar.Symbology(), c.symbology) << c.text;
  }
  bar.setWidth(10);
  bar.ResetDefaults();
  EXPECT_EQ(bar.Width(), 200);
  EXPECT_EQ(bar.Height(), 90);
  EXPECT_EQ(bar.Symbology(), TBarcodeSymbology::EAN13);
}

TEST(LabelModel, QRSizesAreForced) {
  TPrintLabel plu;
  auto& qr = plu.item<TLabelItemT5>("TrcCode2d");
  EXPECT_EQ(qr.Width(), 100);
  EXPECT_EQ(qr.SymbolVersion(), 2);
  struct Case {
    std::uint8_t type;
    std::uint16_t dots;
    int version;
  };
  // Setting the QR type forces a square size and a symbol version. Type 1 gives 147 dots and
  // version 6; types 2, 3 and 7 give 195 and version 10; type 0 gives 100 and version 2.
  for (const Case& c :
       {Case{1, 147, 6}, Case{2, 195, 10}, Case{3, 195, 10}, Case{0, 100, 2}, Case{7, 195, 10}}) {
    qr.setQRType(c.type);
    EXPECT_EQ(qr.Width(), c.dots) << int(c.type);
    EXPECT_EQ(qr.Height(), c.dots) << int(c.type);
    EXPECT_EQ(qr.SymbolVersion(), c.version);
  }
  // After the last case (type 7) QRSize reads 3, and a smaller width is overridden back to the
  // forced 195.
  EXPECT_EQ(qr.QRSize(), 3);
  qr.setWidth(20);
  EXPECT_EQ(qr.Width(), 195);
  EXPECT_EQ(TLabelItemQR::symbolDots(6), 147);

  auto& big = plu.item<TLabelItemT5Ex>("TrcText2d");
  // This item is forced to 240 dots. ResetDefaults sets 160, which holds only until the next
  // geometry change.
  EXPECT_EQ(big.Width(), 240);
  big.setWidth(50);
  EXPECT_EQ(big.Width(), 240);
  big.ResetDefaults();
  EXPECT_EQ(big.Width(), 160);
  big.setLeft(8);  // re-applies the width: forced again
  EXPECT_EQ(big.Width(), 240);
}

TEST(LabelModel, FrameBitsAndTableReset) {
  TPrintLabel plu;
  auto& rect = plu.item<TLabelItemT6>("Rect1");
  // Clearing kDrawTop from 15 leaves 7, and kLeftBottomRightTop adds 32, so top is the 8 bit and
  // that diagonal is the 32 bit.
  EXPECT_EQ(rect.Border(), 15);
  EXPECT_TRUE(rect.borderBit(TLabelItemT6::kDrawLeft));
  EXPECT_TRUE(rect.borderBit(TLabelItemT6::kDrawTop));
  EXPECT_TRUE(rect.borderBit(TLabelItemT6::kDrawRight));
  EXPECT_TRUE(rect.borderBit(TLabelItemT6::kDrawBottom));
  EXPECT_FALSE(rect.borderBit(TLabelItemT6::kLeftTopRightBottom));
  EXPECT_FALSE(rect.borderBit(TLabelItemT6::kLeftBottomRightTop));
  rect.setBorderBit(TLabelItemT6::kDrawTop, false);
  rect.setBorderBit(TLabelItemT6::kLeftBottomRightTop, true);
  EXPECT_EQ(rect.Border(), 7 | 32);

  auto& grid = plu.item<TLabelItemT7>("Grid");
  // Grid defaults are 200 x 200.
  grid.ResetDefaults();
  EXPECT_EQ(grid.Width(), 200);
  EXPECT_EQ(grid.Height(), 200);
}

TEST(LabelModel, UpdateLocksHoldRepaintsAndSelectionIsReported) {
  TPrintLabel plu;
  std::vector<bool> repaints;  // true: whole panel
  // The callback gets null for a whole-panel repaint and a rectangle for a repaint of one area;
  // the vector records which.
  plu.OnInvalidate = [&](const TRect* area) { repaints.push_back(area == nullptr); };
  TLabelItem& item = plu.Items(1);
  item.setBold(true);
  item.setTop(40);
  ASSERT_EQ(repaints.size(), 2u);
  EXPECT_FALSE(repaints[0]);  // the item's rectangle
  EXPECT_TRUE(repaints[1]);   // geometry: the whole panel
  // Setting a value it already has triggers no repaint.
  item.setBold(true);         // unchanged: nothing
  EXPECT_EQ(repaints.size(), 2u);

  repaints.clear();
  // Locks nest: repaints are held until the outermost EndUpdate, and the held changes then come
  // out as one whole-panel repaint.
  plu.BeginUpdate();
  plu.BeginUpdate();
  item.setLeft(30);
  plu.setXLength(400);
  plu.EndUpdate();
  EXPECT_TRUE(repaints.empty());
  plu.EndUpdate();
  EXPECT_EQ(repaints, std::vector<bool>{true});

  // An item's own lock defers its rectangle.
  item.BeginUpdate();
  item.setWidth(300);
  // The old width of 120 stays in the bounds while the item is locked. The left of 30 was set
  // during the label lock.
  EXPECT_EQ(item.BoundsRect().Right, 30 + 120);
  item.EndUpdate();
  EXPECT_EQ(item.BoundsRect().Right, 30 + 300);

  std::vector<TLabelItem*> selected;
  // setSelectedItem reports only real changes: selecting the same item twice reports once, and
  // clearing the selection reports nullptr.
  plu.OnItemSelect = [&](TLabelItem* i) { selected.push_back(i); };
  plu.setSelectedItem(&item);
  plu.setSelectedItem(&item);
  plu.setSelectedItem(nullptr);
  EXPECT_EQ(selected, (std::vector<TLabelItem*>{&item, nullptr}));
}

}  // namespace
}  // namespace steelyard::labels
