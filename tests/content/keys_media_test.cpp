// Preset keys, logos, scroll messages, media control and clerks.
#include <gtest/gtest.h>

#include "core/content/keys.h"
#include "core/content/media_records.h"
#include "core/link/codec.h"
#include "jobs/job_test_support.h"

namespace steelyard::content {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace jobs::testing;

// Returns the exception's message, or "no error" if the call returns normally, so that exact error
// texts can be compared.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// PLU i gets the item code "I<i>" and the name "P<i>", for i from 1 to n.
std::vector<KeyPlu> plus(int n) {
  std::vector<KeyPlu> out;
  for (int i = 1; i <= n; ++i) out.push_back({i, "I" + std::to_string(i), "P" + std::to_string(i)});
  return out;
}

// The PNG signature followed by three filler bytes, enough for the format check to recognise it.
const Bytes kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};

// The expectations show 56 keys per layer, filled starting at layer 2: layer 2 holds PLUs 1 to 56
// and layer 3 holds 57 to 112. PLU 130 is the 18th on layer 4, at index 17. Key 19 on layer 4
// (index 18) was assigned beforehand, so it keeps PLU 999.
TEST(Keys, AutoDistributionFillsLayersInTurnAndKeepsTheRest) {
  store::TPreKeySetItem set;
  assignKey(set, 4, 19, {999, "X", "kept"}, false);
  autoDistribute(set, plus(130));
  EXPECT_EQ(set.layer(2)->PluNo[0], 1);
  EXPECT_EQ(set.ItemCode[55], "I56");
  EXPECT_EQ(set.layer(3)->PluNo[55], 112);
  EXPECT_EQ(set.layer(4)->PluNo[17], 130);
  EXPECT_EQ(set.layer(4)->PluNo[18], 999);
  EXPECT_EQ(keyButtonCaption(set, 2, 1, true), "P1\r\nI1");
  EXPECT_EQ(keyButtonCaption(set, 3, 1, true), "P57");
  // Once a key is cleared, its caption falls back to the key number and a dot.
  clearKey(set, 2, 1);
  EXPECT_EQ(keyButtonCaption(set, 2, 1, true), "1.");
}

// In "1,2,99,3", scale 99 is not among the listed scales and 3 is the source, so only scales 1 and
// 2 get a copy. Each copy takes the target's own ScaleNo, and no set is created for 99.
TEST(Keys, CopyGoesOnlyToListedScalesOtherThanTheSource) {
  store::TPreKeySetItems items;
  assignKey(keySetOfScale(items, 3), 2, 7, {6, "", "苹果"}, false);
  keySetOfScale(items, 1);
  const std::int32_t listed[] = {1, 2, 3};
  EXPECT_EQ(copyKeySet(items, 3, "1,2,99,3", listed), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(store::findKeySet(items, 2)->layer(2)->Caption[6], "苹果");
  EXPECT_EQ(store::findKeySet(items, 2)->ScaleNo, 2);
  EXPECT_EQ(store::findKeySet(items, 99), nullptr);
}

// A full set goes out as 168 records (3 layers × 56 keys) even though only three PLUs are placed.
// Key 56 of layer 4 is sent with a zero body, and no key 57 exists.
TEST(Keys, AFullSetTravelsAs168RecordsAndComesBackWithNamesFromThePlus) {
  SimScales sims(loopbackAddresses("127.0.9", 20, 1));
  auto config = std::make_shared<store::TXDBConfig>();
  autoDistribute(keySetOfScale(config->KeySetItems, 1), plus(3));
  setStationConfig(config);
  TDownloadKeysetThread job(sims.address(0), 1, {}, {});
  runToEnd(job, fastSettings());
  ASSERT_TRUE(job.succeeded()) << job.errorMessage();
  auto& scale = sims.scale(0);
  EXPECT_EQ(scale.recordCount(link::kFileKeyset), 168u);
  EXPECT_EQ(*scale.recordBody(link::kFileKeyset, 2000003), (Bytes{0, 0, 0, 3}));
  EXPECT_EQ(*scale.recordBody(link::kFileKeyset, 4000056), (Bytes{0, 0, 0, 0}));
  EXPECT_FALSE(scale.recordBody(link::kFileKeyset, 2000057));

  auto back = std::make_shared<store::TPreKeySetItem>();
  TUploadFileKeysetThread receive(sims.address(0), 0, back, {});
  runToEnd(receive, fastSettings());
  ASSERT_TRUE(receive.succeeded()) << receive.errorMessage();
  EXPECT_EQ(back->layer(2)->PluNo[2], 3);
  // Each key's caption is looked up from its PLU through the callback. PLU 1 gets a name, while
  // PLU 2's nullopt leaves an empty caption.
  captionsFromPlus(*back, [](std::int32_t plu) -> std::optional<std::string> {
    if (plu == 1) return "一";
    return std::nullopt;
  });
  EXPECT_EQ(back->layer(2)->Caption[0], "一");
  EXPECT_EQ(back->layer(2)->Caption[1], "");
}

// The station config has no key set for scale 5, so the job fails with this message and never
// touches the two records already on the scale.
TEST(Keys, AScaleWithoutAKeySetGetsNothingAndIsTold) {
  SimScales sims(loopbackAddresses("127.0.9", 21, 1));
  sims.scale(0).putFileImage(link::kFileKeyset, makeFileImage(2, 4));
  setStationConfig(std::make_shared<store::TXDBConfig>());
  TDownloadKeysetThread job(sims.address(0), 5, {}, {});
  runToEnd(job, fastSettings());
  EXPECT_FALSE(job.succeeded());
  EXPECT_EQ(job.errorMessage(), "电子秤 5 没有预设键, 未下传.");
  EXPECT_EQ(sims.scale(0).recordCount(link::kFileKeyset), 2u);  // the scale's keys stay
}

// Only Mode and Context are checked after reading back; the byte layout is pinned by the exact
// body.
TEST(Media, ScrollMessageBodyIsByteExact) {
  store::TScrollTextItem item;
  item.Mode = store::TTextScrollMode::tsmLeftToRight;
  item.ColorR = 255;
  item.Context = "ABC";
  link::MemoryStream s;
  WriteScrollMessage(s, item);
  EXPECT_EQ(s.vector(), (Bytes{0x01, 0xFF, 0x00, 0x00, 0x19, 0x03, 0x41, 0x42, 0x43}));
  store::TScrollTextItem back;
  ReadScrollMessage(s.bytes(), back);
  EXPECT_EQ(back.Mode, item.Mode);
  EXPECT_EQ(back.Context, "ABC");
}

// A logo of 65536 bytes is refused and one of 65535 bytes is accepted. Unrecognised bytes are
// refused and leave slot 1 holding its earlier PNG. In the loop each pair is a copy, so patching
// byte 1 to 'M' turns the twenty Bs into a "BM" bitmap header without changing the table.
TEST(Media, LogosAreKeptAsTheirFileBytesAndRefusedWhenTooBigOrUnknown) {
  store::TLOGOConfig logos;
  setLogo(logos, 1, kPng);
  EXPECT_EQ(logos.Logos[0], kPng);
  Bytes big(65536, 0);
  std::copy(kPng.begin(), kPng.end(), big.begin());
  EXPECT_EQ(errorOf([&] { setLogo(logos, 1, big); }), "文件太大。");
  big.resize(65535);
  setLogo(logos, 2, big);
  EXPECT_EQ(errorOf([&] { setLogo(logos, 1, {'x', 'y'}); }), "无法识别的图片格式 (支持 PNG, JPEG, BMP, GIF)");
  EXPECT_EQ(logos.Logos[0], kPng);
  const std::pair<Bytes, PictureFormat> formats[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0}, PictureFormat::Jpeg},
      {Bytes{'G', 'I', 'F', '8', '9', 'a'}, PictureFormat::Gif},
      {Bytes(20, 'B'), PictureFormat::Bmp}};
  for (auto [bytes, format] : formats) {
    bytes[1] = format == PictureFormat::Bmp ? 'M' : bytes[1];
    EXPECT_EQ(pictureFormatOf(bytes), format);
  }
}

// CID 0 returns false without throwing. Saving CID 5 a second time replaces the first entry. An
// account outside 1 to 99999999 or a password outside 0 to 99999999 throws and leaves the list
// unchanged. Deleting the same clerk twice returns false the second time.
TEST(Media, ClerksOutsideTheirFieldsAreRefusedWhenSaved) {
  store::TCashierItems clerks;
  EXPECT_FALSE(saveClerk(clerks, {0, 1, "零", ""}));
  EXPECT_TRUE(saveClerk(clerks, {5, 123456, "王五", "J5"}));
  EXPECT_TRUE(saveClerk(clerks, {5, 1, "王五", "J6"}));
  ASSERT_EQ(clerks.size(), 1u);
  EXPECT_EQ(clerks[0].JOBNO, "J6");
  EXPECT_EQ(errorOf([&] { saveClerk(clerks, {-3, 1, "", ""}); }), "店员登录账号 -3 超出范围 (1 到 99999999)");
  EXPECT_EQ(errorOf([&] {
              saveClerk(clerks, {100000000, 1, "", ""});
            }),
            "店员登录账号 100000000 超出范围 (1 到 99999999)");
  EXPECT_EQ(errorOf([&] {
              saveClerk(clerks, {6, 123456789, "", ""});
            }),
            "店员 6 的登录密码超出范围 (0 到 99999999)");
  EXPECT_EQ(clerks.size(), 1u);
  EXPECT_TRUE(deleteClerk(clerks, 5));
  EXPECT_FALSE(deleteClerk(clerks, 5));
}

TEST(Media, LogosScrollMessagesMediaAndClerksTravelAndReceivesEndAtTheirLimits) {
  SimScales sims(loopbackAddresses("127.0.9", 22, 1));
  auto config = std::make_shared<store::TXDBConfig>();
  auto logos = std::make_shared<store::TLOGOConfig>();
  setLogo(*logos, 2, kPng);
  config->ScrollTextConfig.Items(0).Context = "欢迎";
  config->MSGIdle = 7;
  config->CashierItems = {{5, 42, "王五", "J5"}};
  setStationConfig(config);
  setStationLogos(logos);
  TDownloadLOGOThread logo(sims.address(0), 1, {}, {});
  TDownloadSCROLLMSGThread scroll(sims.address(0), 1, {}, {});
  TDownloadMediaCTRLThread media(sims.address(0), 1, {}, {});
  TDownloadClerkThread clerk(sims.address(0), 1, {}, {});
  for (jobs::TDownloadThread* job :
       std::initializer_list<jobs::TDownloadThread*>{&logo, &scroll, &media, &clerk}) {
    runToEnd(*job, fastSettings());
    ASSERT_TRUE(job->succeeded()) << job->caption() << ": " << job->errorMessage();
  }
  auto& scale = sims.scale(0);
  // All 16 logo records are written, and record 1 is empty because only logo 2 was set.
  EXPECT_EQ(scale.recordCount(link::kFileLogo), 16u);
  EXPECT_TRUE(scale.recordBody(link::kFileLogo, 1)->empty());
  EXPECT_EQ(*scale.recordBody(link::kFileClerk, 5),
            (Bytes{2, 'J', '5', 6, 0xE7, 0x8E, 0x8B, 0xE4, 0xBA, 0x94, 0, 0, 0, 0x42}));
  // Records beyond the items end each receive.
  scale.writeRecord(link::kFileLogo, 17, kPng);
  scale.writeRecord(link::kFileMediaControl, 4, Bytes{9});
  scale.writeRecord(link::kFileScrollMessage, 33, Bytes{0, 0, 0, 0, 1, 0});
  scale.writeRecord(link::kFileClerk, 8, Bytes{0, 0, 0, 0, 0, 1});

  auto received = std::make_shared<store::TXDBConfig>();
  auto receivedLogos = std::make_shared<store::TLOGOConfig>();
  // A value placed in slot 0 beforehand shows that an empty logo record on the scale leaves the
  // station's logo unchanged.
  receivedLogos->Logos[0] = {'k', 'e', 'p', 't'};
  // Clerk 5 is overwritten by the scale's copy and clerk 9 stays; the scale's clerk 8 is then
  // appended, giving the order 5, 9, 8 checked below.
  received->CashierItems = {{5, 1, "old", ""}, {9, 1, "station only", ""}};
  setStationConfig(received);
  setStationLogos(receivedLogos);
  TUploadLOGOThread logoBack(sims.address(0), 0, {}, {});
  TUploadSCROLLMSGThread scrollBack(sims.address(0), 0, {}, {});
  TUploadMediaCTRThread mediaBack(sims.address(0), 0, {}, {});
  TUploadClerkThread clerkBack(sims.address(0), 0, {}, {});
  for (jobs::TDownloadThread* job :
       std::initializer_list<jobs::TDownloadThread*>{&logoBack, &scrollBack, &mediaBack, &clerkBack}) {
    runToEnd(*job, fastSettings());
    ASSERT_TRUE(job->succeeded()) << job->caption() << ": " << job->errorMessage();
  }
  EXPECT_EQ(receivedLogos->Logos[0], (Bytes{'k', 'e', 'p', 't'}));  // empty record: unchanged
  EXPECT_EQ(receivedLogos->Logos[1], kPng);
  EXPECT_EQ(received->ScrollTextConfig.Items(0).Context, "欢迎");
  EXPECT_EQ(received->MSGIdle.load(), 7);
  ASSERT_EQ(received->CashierItems.size(), 3u);
  EXPECT_EQ(received->CashierItems[0].CNAME, "王五");
  EXPECT_EQ(received->CashierItems[0].PWD, 42);
  EXPECT_EQ(received->CashierItems[1].CNAME, "station only");
  EXPECT_EQ(received->CashierItems[2].CID, 8);
}

// The settings window sends from a copy of its settings and receives into a
// private copy: a job given an object in its Data leaves the station's alone.
TEST(Media, AJobGivenASettingsObjectWorksOnItNotOnTheStations) {
  SimScales sims(loopbackAddresses("127.0.9", 23, 1));
  auto station = std::make_shared<store::TXDBConfig>();
  station->MSGIdle = 1;
  setStationConfig(station);
  auto given = std::make_shared<store::TXDBConfig>();
  given->MSGIdle = 33;
  auto logos = std::make_shared<store::TLOGOConfig>();
  setLogo(*logos, 3, kPng);
  // Both jobs get their own objects as Data, so what they send comes from `given` and `logos` and
  // not from the station's config, whose MSGIdle is 1.
  TDownloadMediaCTRLThread media(sims.address(0), 1, given, {});
  TDownloadLOGOThread logo(sims.address(0), 1, logos, {});
  for (jobs::TDownloadThread* job : std::initializer_list<jobs::TDownloadThread*>{&media, &logo}) {
    runToEnd(*job, fastSettings());
    ASSERT_TRUE(job->succeeded()) << job->caption() << ": " << job->errorMessage();
  }
  EXPECT_EQ(*sims.scale(0).recordBody(link::kFileMediaControl, 1), Bytes{33});
  EXPECT_EQ(*sims.scale(0).recordBody(link::kFileLogo, 3), kPng);

  auto into = std::make_shared<store::TXDBConfig>();
  auto logosInto = std::make_shared<store::TLOGOConfig>();
  // The uploads fill `into` and `logosInto`; the checks below show the station's MSGIdle still at
  // 1.
  TUploadMediaCTRThread mediaBack(sims.address(0), 0, into, {});
  TUploadLOGOThread logoBack(sims.address(0), 0, logosInto, {});
  for (jobs::TDownloadThread* job : std::initializer_list<jobs::TDownloadThread*>{&mediaBack, &logoBack}) {
    runToEnd(*job, fastSettings());
    ASSERT_TRUE(job->succeeded()) << job->caption() << ": " << job->errorMessage();
  }
  EXPECT_EQ(into->MSGIdle.load(), 33);
  EXPECT_EQ(station->MSGIdle.load(), 1);
  EXPECT_EQ(logosInto->Logos[2], kPng);
}

}  // namespace
}  // namespace steelyard::content
