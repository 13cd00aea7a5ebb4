// Layout files: the component stream (with its tags and its strict reader),
// Assign, and files of either kind recognised without being told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/i18n/error.h"
#include "core/labels/label_files.h"
#include "core/labels/print_label.h"
#include "core/link/codec.h"
#include "core/store/component_stream.h"

namespace steelyard::labels {
namespace {

namespace fs = std::filesystem;

// Each test gets a directory under the system temp path, named with the process id, which TearDown
// removes together with its contents.
class LabelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("steelyard-labels-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// Serialises at the station protocol version, so that two designs can be compared byte for byte.
std::vector<std::uint8_t> record(const TPrintLabelBasic& label) {
  link::MemoryStream s;
  label.WriteBinary(s, link::kStationProtocolVersion);
  return s.release();
}

// Moves fields of every item class off their defaults. This includes non-ASCII text, a barcode, a
// grid with ';' and newline separators, and the label's number, start position and interval, which
// are held outside the binary record.
void design(TPrintLabel& plu) {
  plu.setLabelNo(42);
  plu.setStartPosition(72);
  plu.setInterval(16);
  plu.setAngle(TXAngle::xa270);
  auto& name = plu.item<TLabelItemT2Text>("ShopName");
  name.setStatus(kPrintAlways);
  name.setAsString("鲜果坊 Fresh");
  name.setFont(TFontSize::fsG5);
  auto& price = plu.item<TLabelItemT1>("SlPrc");
  price.setStatus(1);
  price.setLeft(200);
  price.setAngle(TXAngle::xa090);
  price.setDHeight(true);
  auto& bar = plu.item<TLabelItemT3>("BarCode");
  bar.setStatus(kPrintAlways);
  // Eight digits; expectSameDesign checks that the loaded barcode reports EAN8.
  bar.setAsString("12345670");
  plu.item<TLabelItemT5>("TrcCode2d").setQRType(1);
  plu.item<TLabelItemT4>("Pict2").setLOGONO(3);
  plu.item<TLabelItemT6>("Rect2").setBorder(48);
  plu.item<TLabelItemT7>("Grid").setAsString("能量;100kJ;1%\n蛋白质;2g;3%");
  plu.item<TLabelItemT7>("Grid").setColumnWidth(5, 7);
  plu.item<TLabelItemT8Text>("STXT32").setAsString("保持冷藏");
}

// The binary record does not hold LabelNo, StartPosition or Interval, so these and the item texts
// are compared separately. Text01 is never set, so its default value is what gets compared.
void expectSameDesign(const TPrintLabel& a, const TPrintLabel& b) {
  EXPECT_EQ(record(a), record(b));
  EXPECT_EQ(a.LabelNo(), b.LabelNo());
  EXPECT_EQ(a.StartPosition(), b.StartPosition());
  EXPECT_EQ(a.Interval(), b.Interval());
  for (const char* name : {"ShopName", "BarCode", "TrcCode2d", "Grid", "STXT32", "Text01"})
    EXPECT_EQ(a.find(name)->AsString(), b.find(name)->AsString()) << name;
  EXPECT_EQ(b.item<TLabelItemT3>("BarCode").Symbology(), TBarcodeSymbology::EAN8);
}

TEST_F(LabelFiles, ComponentStreamRoundTripWithItsTags) {
  TPrintLabel plu;
  design(plu);
  const auto stream = plu.SaveToStream();
  const std::string text(stream.begin(), stream.end());
  // "TPF0" is the stream signature. Names follow as one length byte and then the text, as in 0x0B
  // and the eleven letters of TPrintLabel.
  EXPECT_EQ(text.substr(0, 4), "TPF0");
  EXPECT_NE(text.find("\x0BTPrintLabel"), std::string::npos);
  // A set (tag 11) for Status, an identifier for the angle, UTF-8 text (tag 20).
  EXPECT_NE(text.find("\x0FShopName.Status\x0B\x0EplosOnlyWeight\x12plosOnlyNoneWeight\x00", 0, 52),
            std::string::npos);
  EXPECT_NE(text.find("\x0BSlPrc.Angle\x07\x05xa090"), std::string::npos);
  // The text is 15 bytes in UTF-8 (three characters of three bytes each, a space and five
  // letters), hence the length 0x0F, 0, 0, 0 after tag 20. Likewise 0x11 is the 17 letters of
  // ShopName.AsString.
  const std::string utf8 = std::string("\x11ShopName.AsString\x14\x0F\x00\x00\x00", 23) + "鲜果坊 Fresh";
  EXPECT_NE(text.find(utf8), std::string::npos);
  EXPECT_EQ(text.find("StartPositionMM"), std::string::npos);  // twins are not stored

  TPrintLabel back;
  back.LoadFromStream(stream);
  expectSameDesign(plu, back);
  // Saving the loaded label reproduces the stream exactly, so writing a stream gives the same
  // bytes each time.
  EXPECT_EQ(back.SaveToStream(), stream);

  plu.SaveToFile(path("plu.lbf"));
  TPrintLabel fromFile;
  fromFile.LoadFromFile(path("plu.lbf"));
  expectSameDesign(plu, fromFile);
}

TEST_F(LabelFiles, UnknownPropertyStopsTheLoadKeepingWhatWasRead) {
  TPrintLabel plu;
  design(plu);
  store::ComponentWriter w;
  w.writeSignature();
  w.writeName("TPrintLabel");
  w.writeName("");
  w.writeName("Cursor");  // a display property: skipped
  w.writeInteger(-21);
  w.writeName("XLength");
  w.writeInteger(400);
  w.writeName("ShopName.Blink");
  w.writeBoolean(true);
  w.writeName("YLength");
  w.writeInteger(200);
  w.writeEnd();
  w.writeEnd();
  TPrintLabel target;
  try {
    target.LoadFromStream(w.bytes());
    FAIL() << "an unknown property was accepted";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("ShopName.Blink"), std::string::npos) << e.what();
  }
  // The reader stops at ShopName.Blink. XLength, read before it, stays at 400, while YLength,
  // which comes after it, keeps its default of 296.
  EXPECT_EQ(target.XLength(), 400);
  EXPECT_EQ(target.YLength(), 296);

  // A stream of another layout class is refused.
  TPrintLabelSum sum;
  // A TPrintLabel refuses a stream whose class is TPrintLabelSum.
  EXPECT_THROW(target.LoadFromStream(sum.SaveToStream()), Exception);
}

TEST_F(LabelFiles, ALabelLargerThanAScalePrintsIsRefusedByEveryReader) {
  // 65535 x 65535 dots: drawn, that would be 17 GB.
  TPrintLabel plu;
  std::vector<std::uint8_t> source = plu.SaveSourceToBytes();
  // Sets the first four bytes after the six-byte file head to 0xFF.
  std::fill(source.begin() + 6, source.begin() + 10, 0xFF);
  store::ComponentWriter w;
  w.writeSignature();
  w.writeName("TPrintLabel");
  w.writeName("");
  w.writeName("YLength");
  w.writeInteger(65535);
  w.writeEnd();
  w.writeEnd();
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::optional<LabelKind> kind;
    const char* bound;
  } cases[] = {{"source label file", source, std::nullopt, "0..640"},
               {"source label file of a given kind", source, LabelKind::Plu, "0..640"},
               {"component stream", w.bytes(), std::nullopt, "0..2400"}};
  // Each reader reports its own limit: 0..640 for the source file, with or without a forced kind,
  // and 0..2400 for the component stream.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      loadLabel(c.bytes, "big.LBF", c.kind);
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.bound), std::string::npos) << e.what();
    }
  }
  // As a scale's record: nothing of it taken.
  link::ByteReader r(std::span<const std::uint8_t>(source).subspan(link::kRecordHeadSize));
  // Skipping kRecordHeadSize bytes leaves the record part. Unlike the short record, the bound
  // check here leaves the defaults of 448 by 296 in place.
  EXPECT_THROW(plu.ReadBinary(r, link::kStationProtocolVersion), Exception);
  EXPECT_EQ(plu.XLength(), 448);
  EXPECT_EQ(plu.YLength(), 296);
}

TEST_F(LabelFiles, AScaleTextLongerThanItsRecordCarriesIsRefusedTypedOrLoaded) {
  // Shop name and texts travel as short texts (255 bytes); static text in
  // the label record as a long text.
  TPrintLabel plu;
  // 255 bytes is the most a short text holds; 256 is one over.
  const std::string fits(255, 'x'), tooLong(256, 'x');
  plu.find("Text05")->setAsString(fits);
  // The expected message is built from the catalog entry with the length 256, the item's caption
  // and the limit 255. The loader must give exactly this text.
  const std::string refused = Exception::formatCatalog(mainconsts::Id::err_text_too_long, 256LL,
                                                       plu.find("Text05")->Caption(), 255LL);
  for (const char* item : {"Text05", "ShopName"}) {
    try {
      plu.find(item)->setAsString(tooLong);
      ADD_FAILURE() << item << ": no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("256"), std::string::npos) << e.what();
    }
  }
  // A refused setter leaves the earlier text in place.
  EXPECT_EQ(plu.find("Text05")->AsString(), fits);
  // Static text is a long text, so 300 bytes are accepted.
  plu.find("STXT01")->setAsString(std::string(300, 's'));

  store::ComponentWriter w;
  w.writeSignature();
  w.writeName("TPrintLabel");
  w.writeName("");
  w.writeName("Text05.AsString");
  w.writeUtf8String(tooLong);
  w.writeEnd();
  w.writeEnd();
  TPrintLabel loaded;
  try {
    loaded.LoadFromStream(w.bytes());
    ADD_FAILURE() << "a text the scale cannot carry was loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), refused);
  }
}

TEST_F(LabelFiles, AssignMakesAnIndependentCopy) {
  TPrintLabel plu;
  design(plu);
  TPrintLabel copy;
  int repaints = 0;
  copy.OnInvalidate = [&](const TRect*) { ++repaints; };
  copy.Assign(plu);
  EXPECT_EQ(repaints, 1);  // once, when the update lock ends
  expectSameDesign(plu, copy);
  // Changing the source afterwards leaves the copy's text unchanged, so the two labels share no
  // items.
  plu.item<TLabelItemT2Text>("ShopName").setAsString("changed");
  EXPECT_EQ(copy.item<TLabelItemT2Text>("ShopName").AsString(), "鲜果坊 Fresh");
}

TEST_F(LabelFiles, EitherFileKindIsRecognised) {
  TPrintLabel plu;
  design(plu);
  TPrintLabelTotal total;
  total.item<TLabelItemT8Text>("STXT03").setAsString("小计");
  TPrintLabelSum sum;
  // A 300-byte static text on the sum label checks that long texts survive both formats.
  sum.item<TLabelItemT8Text>("STXT16").setAsString(std::string(300, 'x'));

  // Each kind is saved in both formats under the same file name and read back without naming the
  // kind. The kind, record and label number must all match.
  for (TPrintLabelBasic* label : std::initializer_list<TPrintLabelBasic*>{&plu, &total, &sum}) {
    for (LabelFileFormat format : {LabelFileFormat::Source, LabelFileFormat::ComponentStream}) {
      saveLabelFile(*label, path("any.LBF"), format);
      const auto loaded = loadLabelFile(path("any.LBF"));
      EXPECT_EQ(loaded->kind(), label->kind());
      EXPECT_EQ(record(*loaded), record(*label));
      EXPECT_EQ(loaded->LabelNo(), label->LabelNo());
    }
  }
  // Forcing the kind that the file holds works; another one is refused.
  saveLabelFile(total, path("total.LBF"), LabelFileFormat::ComponentStream);
  // A component stream names its class, so asking for Sum on a file holding a total label is
  // refused; the source file forced to Total loads.
  EXPECT_THROW(loadLabelFile(path("total.LBF"), LabelKind::Sum), Exception);
  saveLabelFile(total, path("total.LBF"), LabelFileFormat::Source);
  EXPECT_EQ(loadLabelFile(path("total.LBF"), LabelKind::Total)->kind(), LabelKind::Total);

  // Bytes that are no layout at all.
  const std::vector<std::uint8_t> junk{0, 0, 0, 1, 3, 0, 1, 2, 3};
  // Nine bytes that match neither format are refused, as is a file that does not exist; both raise
  // the program's Exception type.
  EXPECT_THROW(loadLabel(junk, "junk.LBF"), Exception);
  EXPECT_THROW(loadLabelFile(path("missing.LBF")), Exception);
}

}  // namespace
}  // namespace steelyard::labels
