// The component stream: value tags, the property-table framework and the
// reader's behaviour on damaged or hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/i18n/error.h"
#include "core/store/component_stream.h"
#include "core/store/property_table.h"
#include "core/store/xdb_config.h"
#include "store_test_util.h"

namespace steelyard::store {
namespace {

using testing::bytesOf;
using testing::named;
using Bytes = std::vector<std::uint8_t>;

// Each case pairs a value with its exact encoding: one tag byte, then the value little-endian in
// 1, 2, 4 or 8 bytes, the narrowest that holds it. The pairs 127/128, -128/-129 and
// INT32_MIN/0x80000000 sit on each side of a width boundary. For example, 300 is 0x012C, too wide
// for a signed byte, so it is written as 0x03 0x2C 0x01.
TEST(ComponentWriter, IntegersTakeTheSmallestTag) {
  const struct {
    std::int64_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x02, 0x00}},
      {-1, {0x02, 0xFF}},
      {127, {0x02, 0x7F}},
      {-128, {0x02, 0x80}},
      {128, {0x03, 0x80, 0x00}},
      {300, {0x03, 0x2C, 0x01}},
      {-129, {0x03, 0x7F, 0xFF}},
      {32768, {0x04, 0x00, 0x80, 0x00, 0x00}},
      {INT32_MIN, {0x04, 0x00, 0x00, 0x00, 0x80}},
      {0x80000000LL, {0x13, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
      {-0x80000001LL, {0x13, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    ComponentWriter w;
    w.writeInteger(c.value);
    EXPECT_EQ(w.bytes(), c.bytes) << c.value;
    ComponentReader r(w.bytes());
    // Reading the same bytes back must give the value again, and atEnd shows the reader took the
    // whole payload and nothing more.
    EXPECT_EQ(r.readInteger(r.readTag()), c.value);
    EXPECT_TRUE(r.atEnd());
  }
}

TEST(ComponentWriter, TextsUpTo255BytesAreShortAndLongerOnesLong) {
  // The lengths sit on both sides of the 255/256 switch. 70000 is 0x011170, so its long head is
  // 0x0C 0x70 0x11 0x01 0x00.
  for (std::size_t n : {0u, 1u, 255u, 256u, 70000u}) {
    const std::string text(n, 'x');
    ComponentWriter w;
    w.writeString(text);
    // The short form is the tag and a single length byte. The long form is the tag and a four-byte
    // little-endian length, whose top byte is zero for every length tested here.
    Bytes head = n <= 255 ? Bytes{0x06, static_cast<std::uint8_t>(n)}
                          : Bytes{0x0C, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                  static_cast<std::uint8_t>(n >> 16), 0};
    // The text follows the head directly, with no terminator after it.
    ASSERT_EQ(w.bytes().size(), head.size() + n);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), w.bytes().begin())) << n;
    ComponentReader r(w.bytes());
    EXPECT_EQ(r.readString(r.readTag()), text);
  }
}

TEST(ComponentWriter, ExtendedPrecisionRoundTrips) {
  std::uint8_t one[10];
  doubleToExtended(1.0, one);
  // Only 1.0 is checked byte by byte. The other values are checked by round trip alone: zero, a
  // negative fraction, values near both ends of the double range, and a fraction that has no exact
  // binary form.
  const std::uint8_t expectOne[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(0, std::memcmp(one, expectOne, 10));
  for (double v : {0.0, 1.5, -2.25, 1e300, -3.0e-300, 12345.6789}) {
    std::uint8_t b[10];
    doubleToExtended(v, b);
    EXPECT_EQ(extendedToDouble(b), v);
  }
}

// A small class with every kind of property, as a label layout or any
// other component would declare it.
struct Sample {
  // 5 matches the default given to the table below, so a Sample left at 5 stores nothing for
  // Count.
  std::int32_t Count = 5;
  bool Flag = false;
  std::string Name;
  std::string Utf8;
  int Mode = 0;
  std::uint32_t States = 0;
  std::int64_t Price = 0;
  struct Sub {
    std::int32_t X = 0;
    // Built once on first call and shared by the object property Inner and the collection Items
    // below.
    static const PropertyTable<Sub>& properties() {
      static const PropertyTable<Sub> t = [] {
        PropertyTable<Sub> p;
        p.integer("X", &Sub::X, 0);
        return p;
      }();
      return t;
    }
  } Inner;
  std::vector<Sub> Items;
};

// A Mode value indexes this array, so Mode 1 is written as "mdTwo".
constexpr std::string_view kModes[] = {"mdOne", "mdTwo"};
// Bit i of States names entry i, so 0b101 is written as the set psA, psC.
constexpr std::string_view kStates[] = {"psA", "psB", "psC"};

const PropertyTable<Sample>& sampleTable() {
  static const PropertyTable<Sample> t = [] {
    PropertyTable<Sample> p;
    // Properties are written in the order they are chained here, which is the order the expected
    // bytes below follow.
    p.integer("Count", &Sample::Count, 5)
        .boolean("Flag", &Sample::Flag)
        .text("Name", &Sample::Name)
        .utf8Text("Utf8", &Sample::Utf8)
        .enumeration("Mode", &Sample::Mode, kModes)
        .set("States", &Sample::States, kStates)
        .currency("Price", &Sample::Price)
        .object("Inner", &Sample::Inner, Sample::Sub::properties())
        .collection("Items", &Sample::Items, Sample::Sub::properties());
    return p;
  }();
  return t;
}

TEST(PropertyTable, WritesInDeclarationOrderWithDefaultsLeftOut) {
  Sample s;
  s.Flag = true;
  s.Utf8 = "\xC3\xA9";
  s.Mode = 1;
  s.States = 0b101;
  s.Price = 15000;
  s.Inner.X = 300;
  s.Items = {{1}, {0}};
  ComponentWriter w;
  writeComponent(w, "TSample", sampleTable(), s);

  Bytes expect = bytesOf("TPF0");
  auto add = [&](const Bytes& b) { expect.insert(expect.end(), b.begin(), b.end()); };
  // A length byte and the class name, then a zero-length component name.
  add({7, 'T', 'S', 'a', 'm', 'p', 'l', 'e', 0});
  // Count = 5 (its default) and the empty Name are not stored.
  add(named("Flag", {0x09}));
  // The tag, a four-byte length of 2, then the two bytes exactly as given.
  add(named("Utf8", {0x14, 2, 0, 0, 0, 0xC3, 0xA9}));
  add(named("Mode", {0x07, 5, 'm', 'd', 'T', 'w', 'o'}));
  add(named("States", {0x0B, 3, 'p', 's', 'A', 3, 'p', 's', 'C', 0}));
  // 15000 is 0x3A98, stored as eight little-endian bytes.
  add(named("Price", {0x10, 0x98, 0x3A, 0, 0, 0, 0, 0, 0}));
  // An object's properties are written under the object's name as a dotted prefix, not as a nested
  // block.
  add(named("Inner.X", {0x03, 0x2C, 0x01}));
  // Items: the second item's X is its default, so the item is empty.
  add(named("Items", {0x0E, 0x01, 1, 'X', 0x02, 0x01, 0x00, 0x01, 0x00, 0x00}));
  // Two closing zeros, matching the two writeEnd calls that the hand-built stream in the next test
  // uses.
  add({0, 0});
  EXPECT_EQ(w.bytes(), expect);

  Sample back;
  // Preset to a non-default value to show that a property absent from the stream is left alone,
  // not reset to its default.
  back.Count = 9;
  ComponentReader r(w.bytes());
  readComponent(r, "TSample", sampleTable(), back);
  EXPECT_EQ(back.Count, 9);  // not in the stream: left as it was
  EXPECT_TRUE(back.Flag);
  EXPECT_EQ(back.Utf8, s.Utf8);
  EXPECT_EQ(back.Mode, 1);
  EXPECT_EQ(back.States, 0b101u);
  EXPECT_EQ(back.Price, 15000);
  EXPECT_EQ(back.Inner.X, 300);
  ASSERT_EQ(back.Items.size(), 2u);
  EXPECT_EQ(back.Items[0].X, 1);
}

// The stream puts an unknown dotted name, with a text value, before Count.
TEST(PropertyTable, UnknownNamesAreSkippedOrRefusedAsAsked) {
  ComponentWriter w;
  w.writeSignature();
  w.writeName("TSample");
  w.writeName("");
  w.writeName("Unknown.Thing");
  w.writeString("zzz");
  w.writeName("Count");
  w.writeInteger(7);
  w.writeEnd();
  w.writeEnd();

  Sample skipped;
  ComponentReader r1(w.bytes());
  // The default reader steps over the unknown name and its value and still reaches Count.
  readComponent(r1, "TSample", sampleTable(), skipped);
  EXPECT_EQ(skipped.Count, 7);

  Sample strict;
  ComponentReader r2(w.bytes());
  // ReadOptions{false} makes an unknown name an error. Because that name comes first, reading
  // stops before Count, which keeps its default 5.
  EXPECT_THROW(readComponent(r2, "TSample", sampleTable(), strict, ReadOptions{false}), Exception);
  EXPECT_EQ(strict.Count, 5);

  // A strict reader that declares the name as ignored steps over it.
  PropertyTable<Sample> withIgnored;
  // Ignoring "Unknown" also covers "Unknown.Thing", so only the leading part of a dotted name has
  // to be declared.
  withIgnored.ignored("Unknown").integer("Count", &Sample::Count, 5);
  Sample tolerant;
  ComponentReader r3(w.bytes());
  readComponent(r3, "TSample", withIgnored, tolerant, ReadOptions{false});
  EXPECT_EQ(tolerant.Count, 7);
}

// setProperty reaches nested objects, named collection items, enumeration identifiers, string
// lists and indexed collection items through one dotted text name, and converts the text to the
// property's type.
TEST(PropertyTable, TextAccessByDottedName) {
  TXDBConfig cfg;
  EXPECT_TRUE(cfg.setProperty("MarketInfo.POSNO", "17"));
  EXPECT_EQ(cfg.MarketInfo.POSNO, 17);
  EXPECT_TRUE(cfg.setProperty("ShopNameConfig.ShopName01.Context", "Fresh"));
  EXPECT_EQ(cfg.ShopNameConfig.Items(0).Context, "Fresh");
  EXPECT_TRUE(cfg.setProperty("AddrFont", "fsG5"));
  EXPECT_EQ(cfg.AddrFont.load(), TFontSize::fsG5);
  EXPECT_TRUE(cfg.setProperty("ImportConfig.Params.ODBCDSN", "shop"));
  EXPECT_EQ(cfg.ImportConfig.Param("ODBCDSN"), "shop");
  EXPECT_TRUE(cfg.setProperty("Environment.SlprcFormat", "0.000"));
  EXPECT_EQ(cfg.Environment.Item(5), "0.000");
  cfg.KeySetItems.resize(1);
  EXPECT_TRUE(cfg.setProperty("KeySetItems[0].ScaleNo", "4"));
  EXPECT_EQ(cfg.getProperty("KeySetItems[0].ScaleNo"), "4");
  EXPECT_EQ(cfg.getProperty("UDF3.HasCRC"), "True");

  // An unknown name or an index past the end gives false rather than an exception.
  EXPECT_FALSE(cfg.setProperty("MarketInfo.NoSuch", "1"));
  EXPECT_FALSE(cfg.setProperty("KeySetItems[5].ScaleNo", "1"));
  EXPECT_FALSE(cfg.getProperty("ShopNameConfig.ShopName33.Font").has_value());
  // Values that do not fit their property are refused and change nothing.
  EXPECT_THROW(cfg.setProperty("LFMT", "256"), Exception);
  EXPECT_THROW(cfg.setProperty("ThreadCount", "ten"), Exception);
  EXPECT_THROW(cfg.setProperty("WTUnit", "wguStone"), Exception);
  // 17 and 20 are the defaults, so the refused writes left both untouched.
  EXPECT_EQ(cfg.LFMT.load(), 17);
  EXPECT_EQ(cfg.ThreadCount.load(), 20);

  std::vector<std::string> names;
  // Only the names are collected. The spot-checks below reach into nested objects, collections and
  // string lists.
  cfg.listProperties([&](const std::string& n, const std::string&) { names.push_back(n); });
  for (const char* n : {"LFMT", "MarketInfo.POSNO", "TextConfig.Text32.Font", "ScrollTextConfig.Text01.Mode",
                        "ImportConfig.EnableDisc.Sequence", "UDF6.BlockItems", "WTUnit", "Environment.DateFormat"})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

// ---- hostile streams -------------------------------------------------------

// "TPF0", class, name, ThreadCount = 5, then `tail` (unterminated).
Bytes streamWith(const Bytes& tail) {
  // The stream is left open at the end, so each tail decides whether it is well formed.
  // ThreadCount = 5 comes first so that every case can check that values read before a fault are
  // kept.
  ComponentWriter w;
  w.writeSignature();
  w.writeName("TXDBConfig");
  w.writeName("");
  w.writeName("ThreadCount");
  w.writeInteger(5);
  Bytes b = w.bytes();
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes deepLists(int depth) {
  // depth list openings, then as many closings, under the unknown name Deep, with nothing after
  // them to end the component.
  Bytes b = named("Deep", {});
  for (int i = 0; i < depth; ++i) b.push_back(0x01);
  for (int i = 0; i < depth; ++i) b.push_back(0x00);
  return b;
}

// Every failure must come out as the same generic message. LFMT keeps 17 in every case because
// none of the damaged LFMT values is accepted.
TEST(ComponentReader, HostileStreamsFailCleanlyKeepingWhatWasRead) {
  const struct {
    const char* what;
    Bytes tail;
    bool loads;  // the whole stream reads
  } cases[] = {
      {"well formed end", {0, 0}, true},
      {"cut inside a name", {5, 'L', 'F'}, false},
      {"name without value", named("LFMT", {}), false},
      {"text tag for an integer", named("LFMT", {0x06, 1, 'x'}), false},
      {"byte property out of range", named("LFMT", {0x03, 0x2C, 0x01}), false},
      {"unknown identifier", named("AddrFont", {0x07, 4, 'f', 's', 'G', '9'}), false},
      {"unknown tag", named("Unknown", {0x77}), false},
      {"long text longer than the stream", named("WeightFLAG", {0x0C, 0xF0, 0xFF, 0xFF, 0xFF, 'a'}), false},
      {"block longer than the stream", named("Environment.Data", {0x0A, 0xFF, 0xFF, 0xFF, 0x7F, 1}), false},
      {"wide text longer than the stream", named("Unknown", {0x12, 0xFF, 0xFF, 0xFF, 0x7F}), false},
      {"environment count beyond its data", named("Environment.Data", {0x0A, 3, 0, 0, 0, 200, 1, 'x'}), false},
      {"collection tag missing", named("CashierItems", {0x01, 0x00}), false},
      {"collection item without list tag", named("CashierItems", {0x0E, 0x06, 0}), false},
      {"collection never ended", named("CashierItems", {0x0E, 0x01, 0x00, 0x01}), false},
      {"nesting beyond the limit", deepLists(100), false},
      {"nesting within the limit", [] {
         // Ten levels pass where a hundred are refused, so the nesting limit lies between them.
         // The two zeros end the stream.
         Bytes b = deepLists(10);
         b.push_back(0);
         b.push_back(0);
         return b;
       }(), true},
      {"key data with a bad BCD digit", named("KeySetItems", {0x0E, 0x01, 7, 'K', 'E', 'Y', 'D', 'A', 'T', 'A', 0x0A, 4,
                                                               0, 0, 0, 0xAF, 0, 0, 0, 0x00, 0x00}),
       false},
      {"more key sets than the limit", [] {
         Bytes b = named("KeySetItems", {0x0E});
         // i runs from 0 through kMaxSets, giving one empty key set more than the limit.
         for (std::size_t i = 0; i <= TPreKeySetItem::kMaxSets; ++i) b.insert(b.end(), {0x01, 0x00});
         b.insert(b.end(), {0x00, 0x00, 0x00});
         return b;
       }(), false},
      {"params that are not a list", named("ImportConfig.Params.Strings", {0x06, 1, 'x'}), false},
  };
  for (const auto& c : cases) {
    TXDBConfig cfg;
    const Bytes stream = streamWith(c.tail);
    ComponentReader r(stream);
    bool loaded = true;
    try {
      readComponent(r, TXDBConfig::kClassName, TXDBConfig::properties(), cfg);
    } catch (const Exception& e) {
      loaded = false;
      EXPECT_STREQ(e.what(), "Stream read error") << c.what;
    }
    EXPECT_EQ(loaded, c.loads) << c.what;
    EXPECT_EQ(cfg.ThreadCount.load(), 5) << c.what;  // read before the damage
    EXPECT_EQ(cfg.LFMT.load(), 17) << c.what;
  }
}

TEST(ComponentReader, BadSignatureReadsNothing) {
  Bytes stream = streamWith({0, 0});
  // Changes the last byte of the signature, so the reader must refuse before reading any property.
  // ThreadCount keeps its default 20.
  stream[3] = '1';
  TXDBConfig cfg;
  ComponentReader r(stream);
  EXPECT_THROW(readComponent(r, TXDBConfig::kClassName, TXDBConfig::properties(), cfg), Exception);
  EXPECT_EQ(cfg.ThreadCount.load(), 20);
}

}  // namespace
}  // namespace steelyard::store
