// Scale parameters: the records of file 17 and the model rules of the items.
#include <gtest/gtest.h>

#include "core/content/params.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"

namespace steelyard::content {
namespace {

using Bytes = std::vector<std::uint8_t>;
using link::Amount;

// Narrows each int to a byte, so literal tables can be written without casts.
Bytes bytes(std::initializer_list<int> b) { return Bytes(b.begin(), b.end()); }
Bytes recordOf(const TConfigItem& item) {
  link::MemoryStream s;
  item.WriteRecord(s);
  return s.release();
}
// ReadItem picks the item kind from the record itself, so the result is checked through the
// virtual interface.
std::unique_ptr<TConfigItem> read(const Bytes& image) {
  link::ByteReader r(image);
  return ReadItem(r);
}
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// An integer item, ID 12, with value 5 and limits 0 to 10, which several tests use.
TConfigItemInt integerAbc() {
  TConfigItemInt p;
  p.ID = 12;
  p.Name = "ABC";
  p.ParamType = ptInteger;
  p.Value = 5;
  p.MinValue = 0;
  p.MaxValue = 10;
  return p;
}

// "11" is above MaxValue, so it throws and keeps 5. "x" is not a number and is ignored silently.
// Setting the same value fires no OnChange. 7.9 is cut down to 7 and fires exactly one event.
TEST(Params, IntegerRecordIsByteExactAndRefusesValuesOutsideItsLimits) {
  TConfigItemInt p = integerAbc();
  const Bytes image = bytes({0x00, 0x00, 0x00, 0x12, 0x11, 0x00, 0x03, 0x41, 0x42, 0x43, 0x02, 0x05, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00});
  EXPECT_EQ(recordOf(p), image);
  EXPECT_EQ(read(image)->DisplayValue(), "5 (0 - 10)");

  int changes = 0;
  p.OnChange = [&](TConfigItem&) { ++changes; };
  EXPECT_EQ(errorOf([&] { p.SetAsString("11"); }), "value error");
  EXPECT_EQ(p.Value, 5);
  p.SetAsString("x");  // not an integer: kept without error
  p.SetAsInteger(5);   // unchanged: no event
  EXPECT_EQ(changes, 0);
  p.SetAsNumeric(Amount::parse("7.9").value());
  EXPECT_EQ(p.Value, 7);
  EXPECT_EQ(changes, 1);
}

// The value is sent with four decimal places, which makes the record 24 bytes (6 + 2 + 1 + 15). A
// record written with two places still reads back as 1.5. AsInteger truncates 1.5 to 1, and 2.5 is
// refused because MaxValue is 2.
TEST(Params, DecimalsGoOutWithFourPlacesAndReadWithAnyPlaces) {
  TConfigItemNumeric p;
  p.ID = 3;
  p.Name = "D";
  p.ParamType = ptDecimal;
  p.MaxValue = Amount::fromWhole(2);
  p.SetAsString("1.5");
  const Bytes image = recordOf(p);
  ASSERT_EQ(image.size(), 6u + 2 + 1 + 15);
  EXPECT_EQ(Bytes(image.begin() + 9, image.begin() + 14), bytes({0x04, 0x00, 0x01, 0x50, 0x00}));

  Bytes twoPlaces = image;
  const Bytes value2 = bytes({0x02, 0x00, 0x00, 0x01, 0x50});
  std::copy(value2.begin(), value2.end(), twoPlaces.begin() + 9);
  EXPECT_EQ(read(twoPlaces)->AsNumeric(), Amount::parse("1.5"));
  EXPECT_EQ(p.DisplayValue(), "1.5000 (0.0000 - 2.0000)");
  EXPECT_EQ(p.AsInteger(), 1);
  EXPECT_EQ(errorOf([&] { p.SetAsString("2.5"); }), "value error");
  EXPECT_EQ(errorOf([&] { p.SetAsString("abc"); }), "'abc' is not a valid floating point value");
}

// With the two options A and B, only indexes 0 and 1 can be set. Values that come from a scale are
// shown anyway: 5 shows caption A and -1 shows an empty caption.
TEST(Params, ChoicesShowTheirCaptionAndRefuseIndexesBeyondTheOptions) {
  TConfigItemGroupItem p;
  p.ID = 1;
  p.ParamType = ptChoice;
  p.SetOptionText("A,B");
  p.SetAsInteger(1);
  EXPECT_EQ(p.DisplayValue(), "1 (B)");
  EXPECT_EQ(errorOf([&] { p.SetAsInteger(2); }), "value error");
  p.Value = 5;  // as read from a scale
  EXPECT_EQ(p.DisplayValue(), "5 (A)");
  p.Value = -1;
  EXPECT_EQ(p.DisplayValue(), "-1 ()");
  p.Value = 1;
  EXPECT_EQ(read(recordOf(p))->DisplayValue(), "1 (B)");
}

// A string item rounds 1.256 to "1.26" and stores false as "0". A bool item from a string counts
// only "1" as true. From a number, 1.9 gives true and 0.9 gives false.
TEST(Params, EachKindServesEveryConversion) {
  TConfigItemString s;
  s.Value = "12";
  EXPECT_EQ(s.AsInteger(), 12);
  EXPECT_TRUE(s.AsBoolean());
  s.SetAsNumeric(Amount::parse("1.256").value());
  EXPECT_EQ(s.Value, "1.26");
  s.SetAsBoolean(false);
  EXPECT_EQ(s.Value, "0");
  s.Value = "x";
  EXPECT_EQ(errorOf([&] { s.AsInteger(); }), "'x' is not a valid integer value");

  TConfigItemBool b;
  b.SetAsString("2");
  EXPECT_FALSE(b.Value);  // only "1" is yes
  b.SetAsNumeric(Amount::parse("1.9").value());
  EXPECT_TRUE(b.Value);
  b.SetAsNumeric(Amount::parse("0.9").value());
  EXPECT_FALSE(b.Value);
  b.SetAsVariant(std::string("1"));
  EXPECT_EQ(b.AsString(), "1");
  EXPECT_EQ(b.AsNumeric(), Amount::fromWhole(1));
}

// The list takes ownership of each item. Save, load and save again give identical bytes, and
// WriteData/ReadData keeps all three items.
TEST(Params, ListsLoadAndSaveFileImagesAndStopAtAnUnknownType) {
  TConfigItemList list;
  auto text = std::make_unique<TConfigItemString>();
  text->ID = 1;
  text->Name = "N";
  text->Value = "v";
  list.Add(std::move(text));
  auto flag = std::make_unique<TConfigItemBool>();
  flag->ID = 2;
  flag->Name = "F";
  flag->ParamType = ptBool;
  flag->SetOptionText("否,是");
  flag->Value = true;
  list.Add(std::move(flag));
  list.Add(std::make_unique<TConfigItemInt>(integerAbc()));

  Bytes image = list.SaveToBytes();
  TConfigItemList back;
  back.LoadFromStream(image);
  EXPECT_EQ(back.SaveToBytes(), image);
  EXPECT_EQ(back.Items(1).DisplayValue(), "1 (是)");

  TConfigItemList fromData;
  fromData.ReadData(list.WriteData());
  EXPECT_EQ(fromData.Count(), 3u);

  link::MemoryStream bad(image);
  bad.seek(bad.size());
  link::WriteRecordImage(bad, 9, bytes({0x01, 0x41, 0x07}));
  // The unknown type 7 in the appended record throws, and the list keeps the three items it loaded
  // before.
  EXPECT_EQ(errorOf([&] { back.LoadFromStream(bad.bytes()); }), "未知的SPEC参数类型: 7");
  EXPECT_EQ(back.Count(), 3u);

  // Only the first 60 characters are compared, and the rest of the text is searched for as a
  // substring.
  EXPECT_EQ(SpecText(list).substr(0, 60),
            std::string("SPEC0001. N\r\nCurrent value:[v]\r\n\r\nSPEC0002. F\r\nCurrent value:[1 (是)]\r\n").substr(0, 60));
  EXPECT_NE(SpecText(list).find("Option:\r\n0. 否\r\n1. 是\r\n\r\nSPEC0012. ABC\r\nCurrent value:[5 (0 - 10)]\r\n\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace steelyard::content
