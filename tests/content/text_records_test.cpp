// Shop-name and text records (files 49 and 50) and their jobs.
#include <gtest/gtest.h>

#include "core/content/text_records.h"
#include "core/link/codec.h"
#include "jobs/job_test_support.h"

namespace steelyard::content {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace jobs::testing;

// Builds a byte vector from int literals so expected record bodies can be written as hex lists;
// each int is narrowed to std::uint8_t.
Bytes bytes(std::initializer_list<int> b) { return Bytes(b.begin(), b.end()); }
// Concatenates s n times; an n of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A record body is one font byte, one length byte, then the text bytes; because the length fits in
// one byte, a text is cut to at most 255 bytes and never to a partial UTF-8 character.
TEST(TextRecords, BodyIsFontThenShortTextCutOnAWholeCharacter) {
  struct Case {
    std::string text;
    std::size_t kept;  // bytes of the text that go out
  };
  // "中" is three UTF-8 bytes, so 100 of them are 300 bytes and 85 fill exactly 255; with a leading
  // "a", 84 characters end at byte 253 and the 85th would end at byte 256, one past the limit.
  const Case cases[] = {
      {"ABC", 3},
      {"", 0},
      {std::string(300, 'x'), 255},   // not 300 mod 256 = 44
      {repeat("中", 100), 255},        // 85 whole characters
      {"a" + repeat("中", 100), 253},  // the 85th character would end at byte 256
  };
  for (const auto& c : cases) {
    const Bytes body = encodeTextRecord({5, c.text});
    // ASSERT rather than EXPECT, so body[0] and body[1] below are only read once the size is
    // known; the text's length is printed on failure.
    ASSERT_EQ(body.size(), 2 + c.kept) << c.text.size();
    EXPECT_EQ(body[0], 5);
    EXPECT_EQ(body[1], c.kept);
    EXPECT_EQ(std::string(body.begin() + 2, body.end()), c.text.substr(0, c.kept));
    // Decoding the encoded body gives back the cut text, so encoding and decoding agree on every
    // case.
    EXPECT_EQ(decodeTextRecord(body).Context, c.text.substr(0, c.kept));
  }
  // The exact bytes: font 3, length 3, then the ASCII codes of "ABC".
  EXPECT_EQ(encodeTextRecord({3, "ABC"}), bytes({0x03, 0x03, 0x41, 0x42, 0x43}));
}

TEST(TextRecords, ReadingAFileSetsOnlyTheItemsItHolds) {
  store::TTextConfig texts;
  // Item 2 is given a value first, so the test can show that a file without its record leaves it
  // alone.
  texts.Items(2).Context = "kept";
  link::MemoryStream image;
  // Records with keys 1 and 2 fill items 0 and 1, as the checks below show.
  for (std::uint32_t k : {1u, 2u, 40u}) link::WriteRecordImage(image, k, encodeTextRecord({7, "T" + std::to_string(k)}));
  ReadFileImage(texts, image.bytes());
  EXPECT_EQ(texts.Items(0).Context, "T1");
  EXPECT_EQ(texts.Items(1).Context, "T2");
  EXPECT_EQ(texts.Items(1).Font, 7);
  EXPECT_EQ(texts.Items(2).Context, "kept");
  // Font 3 is the value item 2 already had; no record with key 3 was written, so neither of its
  // fields changes.
  EXPECT_EQ(texts.Items(2).Font, 3);
}

TEST(TextRecords, ShopNamesAndTextsTravelToAScaleAndBack) {
  SimScales sims(loopbackAddresses("127.0.9", 1, 1));
  auto sent = std::make_shared<store::TXDBConfig>();
  sent->ShopNameConfig.Items(0) = {4, "超市"};
  sent->TextConfig.SetDefaultValues();
  // The jobs read their settings from the object set here; the last test shows what happens when
  // none is set.
  setStationConfig(sent);
  TDownloadShopNameThread shop(sims.address(0), 1, {}, {});
  TDownloadTextThread text(sims.address(0), 1, {}, {});
  runToEnd(shop, fastSettings());
  runToEnd(text, fastSettings());
  ASSERT_TRUE(shop.succeeded()) << shop.errorMessage();
  ASSERT_TRUE(text.succeeded()) << text.errorMessage();
  // All 32 shop-name items are sent, not only the one the test filled in.
  EXPECT_EQ(sims.scale(0).recordCount(link::kFileShopName), 32u);
  EXPECT_EQ(*sims.scale(0).recordBody(link::kFileShopName, 1), encodeTextRecord({4, "超市"}));

  auto received = std::make_shared<store::TXDBConfig>();
  // The upload jobs write into the object set as station config, so `received` is where the values
  // read from the scale arrive.
  setStationConfig(received);
  TUploadShopNameThread shopBack(sims.address(0), 0, {}, {});
  TUploadTextThread textBack(sims.address(0), 0, {}, {});
  runToEnd(shopBack, fastSettings());
  runToEnd(textBack, fastSettings());
  ASSERT_TRUE(textBack.succeeded()) << textBack.errorMessage();
  EXPECT_EQ(received->ShopNameConfig.Items(0).Context, "超市");
  EXPECT_EQ(received->ShopNameConfig.Items(0).Font, 4);
  // Item 2 was filled only by SetDefaultValues on the sent side, so this checks that the defaults
  // made the round trip.
  EXPECT_EQ(received->TextConfig.Items(2).Context, "单价:元/KG");
  EXPECT_EQ(TUploadTextThread::JobCaption(), "回收文本档");
}

TEST(TextRecords, AJobWithoutASettingsObjectFailsBeforeSendingAnything) {
  SimScales sims(loopbackAddresses("127.0.9", 2, 1));
  setStationConfig(nullptr);
  TDownloadTextThread job(sims.address(0), 1, {}, {});
  runToEnd(job, fastSettings());
  EXPECT_FALSE(job.succeeded());
  EXPECT_EQ(job.errorMessage(), "没有可用的设置对象");
  // The scale holds no text records, which shows the job failed before sending.
  EXPECT_EQ(sims.scale(0).recordCount(link::kFileText), 0u);
}

}  // namespace
}  // namespace steelyard::content
