// The objects the settings own, in their stored forms: environment items and
// global formats, key data and the key set file, logos and the MAC counter.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "core/i18n/error.h"
#include "core/store/atomic_file.h"
#include "core/store/global_formats.h"
#include "core/store/key_set.h"
#include "core/store/logo_config.h"
#include "core/store/text_config.h"
#include "core/store/xdb_config.h"
#include "core/store/xdb_productor.h"
#include "store_test_util.h"

namespace steelyard::store {
namespace {

using namespace testing;  // TempFolder, Bytes and the byte helpers

// Environment items are applied to the process-wide GlobalFormats, so each test in this fixture
// resets them when it finishes.
class EnvironmentTest : public ::testing::Test {
 protected:
  void TearDown() override { GlobalFormats::instance().reset(); }
};

TEST_F(EnvironmentTest, DataBlockReadsAsManyItemsAsItsCountSays) {
  TEnvironment env;
  ASSERT_EQ(env.Count(), 10u);
  EXPECT_EQ(env.Item(0), "MM-DD-YY");
  // Count 2: the first two items change, the others keep their values.
  env.ReadData(Bytes{2, 2, 'A', 'B', 0});
  EXPECT_EQ(env.Item(0), "AB");
  EXPECT_EQ(env.Item(1), "");
  EXPECT_EQ(env.Item(2), "0.000");
  // Count 12: the list grows to 12.
  Bytes twelve{12};
  // Twelve one-letter items 'a' to 'l'; WriteData must give back exactly the bytes that were read,
  // count first.
  for (int i = 0; i < 12; ++i) twelve.insert(twelve.end(), {1, static_cast<std::uint8_t>('a' + i)});
  env.ReadData(twelve);
  EXPECT_EQ(env.Count(), 12u);
  EXPECT_EQ(env.Item(11), "l");
  EXPECT_EQ(env.WriteData(), twelve);
}

TEST_F(EnvironmentTest, ItemsReachTheGlobalFormatsWhenLoadedOrSet) {
  TempFolder dir;
  TXDBConfig cfg;
  // SetItem updates the global formats at once, without any save or load.
  cfg.Environment.SetItem(5, "0.000");  // retail price pattern
  EXPECT_EQ(GlobalFormats::instance().retailPriceDecimals(), 3);
  cfg.Environment.SetItem(0, "YYYY-MM-DD");
  ASSERT_TRUE(cfg.SaveToFile(dir.file("config.dat")));

  // Reset returns the retail price to the default 2 decimals, so the 3 seen after loading can only
  // come from the loaded items.
  GlobalFormats::instance().reset();
  EXPECT_EQ(GlobalFormats::instance().retailPriceDecimals(), 2);
  TXDBConfig back;
  ASSERT_TRUE(back.LoadFromFile(dir.file("config.dat")));
  EXPECT_EQ(GlobalFormats::instance().dateFormat(), "YYYY-MM-DD");
  EXPECT_EQ(GlobalFormats::instance().retailPriceDecimals(), 3);
  EXPECT_EQ(GlobalFormats::instance().costPriceDecimals(), 4);
  EXPECT_EQ(GlobalFormats::instance().taxRateDecimals(), 2);
}

TEST(KeyData, LayoutAndOlderBlocksWithoutItemCodes) {
  TPreKeySetItem k;
  // Key data always takes 4096 bytes, whatever is set.
  EXPECT_EQ(k.WriteKeyData().size(), 4096u);
  k.Layers[0].PluNo[0] = 12345;
  k.Layers[0].Caption[0] = "AB";
  k.ItemCode[1] = "C9";
  const Bytes data = k.WriteKeyData();
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0x00, 0x01, 0x23, 0x45}));
  // Captions start at offset 1024, each as a length byte followed by its bytes.
  EXPECT_EQ(Bytes(data.begin() + 1024, data.begin() + 1027), (Bytes{2, 'A', 'B'}));

  // 3840 bytes: the three layers only; item codes stay as they were.
  TPreKeySetItem older;
  older.ItemCode[1] = "keep";
  // A block of 3840 bytes plus the two caption bytes has the three layers and no item codes;
  // reading it leaves ItemCode as it was.
  const Bytes layersOnly(data.begin(), data.begin() + 3840 + 2);  // + the 2 caption bytes "AB"
  older.ReadKeyData(layersOnly);
  EXPECT_EQ(older.Layers[0].PluNo[0], 12345);
  EXPECT_EQ(older.ItemCode[1], "keep");
  TPreKeySetItem full;
  full.ReadKeyData(data);
  EXPECT_EQ(full.ItemCode[1], "C9");
  // A caption longer than 255 bytes is cut on a whole character.
  TPreKeySetItem longCaption;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "苹";  // 300 bytes
  longCaption.Layers[1].Caption[0] = text;
  TPreKeySetItem cut;
  cut.ReadKeyData(longCaption.WriteKeyData());
  // Each 苹 takes 3 bytes in UTF-8, so 300 bytes are cut to 255, exactly 85 whole characters.
  EXPECT_EQ(cut.Layers[1].Caption[0], text.substr(0, 255));
}

TEST(KeySetFile, IsTheCollectionAloneAndReplacesOnlyWhenWhole) {
  TempFolder dir;
  TPreKeySetItems sets(2);
  sets[0].ScaleNo = 1;
  sets[0].Layers[2].PluNo[55] = 77;
  sets[1].ScaleNo = 300;
  saveKeySetFile(dir.file("keys.dat"), sets);
  const Bytes file = readBytes(dir.file("keys.dat"));
  // The file begins with the collection tag, the start of the first item, its ScaleNo and the
  // KEYDATA entry with the length 4096 (0x00,0x10,0x00,0x00, low byte first).
  Bytes head{0x0E, 0x01};
  const Bytes scaleNo = named("ScaleNo", {0x02, 0x01});
  head.insert(head.end(), scaleNo.begin(), scaleNo.end());
  const Bytes keyData = named("KEYDATA", {0x0A, 0x00, 0x10, 0x00, 0x00});
  head.insert(head.end(), keyData.begin(), keyData.end());
  ASSERT_GT(file.size(), head.size());
  EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(head.size())), head);
  // 0x0E, two items (0x01, ScaleNo, KEYDATA, 4096 bytes, 0x00), 0x00; 300 takes one byte more.
  EXPECT_EQ(file.size(), 1 + 2 * (1 + scaleNo.size() + keyData.size() + 4096 + 1) + 1 + 1);
  EXPECT_EQ(file.back(), 0x00);

  // The five items in loaded are replaced entirely by the two from the file.
  TPreKeySetItems loaded(5);
  loadKeySetFile(dir.file("keys.dat"), loaded);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1].ScaleNo, 300);
  EXPECT_EQ(loaded[0].Layers[2].PluNo[55], 77);
  // findKeySet looks an item up by ScaleNo and returns null when no item has that number.
  ASSERT_NE(findKeySet(loaded, 300), nullptr);
  EXPECT_EQ(findKeySet(loaded, 2), nullptr);

  // A wrong first byte, a file missing its last byte and an empty file all throw, and the
  // collection passed in keeps its 3 items.
  for (const Bytes& bad : {Bytes{0x01, 0x00}, Bytes(file.begin(), file.end() - 1), Bytes{}}) {
    writeBytes(dir.file("bad.dat"), bad);
    TPreKeySetItems kept(3);
    EXPECT_THROW(loadKeySetFile(dir.file("bad.dat"), kept), Exception);
    EXPECT_EQ(kept.size(), 3u);
  }
}

TEST(TextConfigs, CaptionsDefaultsAndStoredNames) {
  TTextConfig texts;
  // Captions are numbered from 01; DisplayCaption adds the context in brackets once one is set.
  EXPECT_EQ(texts.Caption(0), "文本01");
  EXPECT_EQ(texts.Caption(31), "文本32");
  EXPECT_EQ(texts.DisplayCaption(0), "文本01");
  texts.SetDefaultValues();
  EXPECT_EQ(texts.Items(0).Context, "包装日期");
  EXPECT_EQ(texts.Items(5).Context, "数量(个)");
  EXPECT_EQ(texts.DisplayCaption(0), "文本01 - [包装日期]");
  // SetDefaultValues fills only some items; item 6 stays empty.
  EXPECT_EQ(texts.Items(6).Context, "");
  EXPECT_EQ(TShopNameConfig().Caption(31), "店名32");
  EXPECT_EQ(TScrollTextConfig().Caption(0), "滚动消息01");
}

TEST(TLOGOConfig, PicturesKeepTheirBytesAndEmptyOnesAreNotStored) {
  TempFolder dir;
  TLOGOConfig logos;
  EXPECT_EQ(logos.Count(), 16u);
  logos.Logos[0] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  // 65535 bytes checks that a large picture keeps every byte through the compressed file.
  logos.Logos[15].assign(65535, 0xAB);
  ASSERT_TRUE(logos.SaveToFile(dir.file("logocfg.dat")));
  const Bytes stream = unzipEnvelope(readBytes(dir.file("logocfg.dat")));
  // A picture is stored with a four-byte length, low byte first, and then its bytes unchanged; the
  // empty LOGO02 is not written at all.
  EXPECT_TRUE(contains(stream, named("LOGO01.Data", {0x0A, 7, 0, 0, 0, 0x89, 'P', 'N', 'G', 1, 2, 3})));
  EXPECT_FALSE(contains(stream, testing::bytesOf("LOGO02")));

  TLOGOConfig back;
  // Pictures that are not in the file keep what they held before the load.
  back.Logos[1] = {1};  // not in the file: kept
  ASSERT_TRUE(back.LoadFromFile(dir.file("logocfg.dat")));
  EXPECT_EQ(back.Logos[0], logos.Logos[0]);
  EXPECT_EQ(back.Logos[15], logos.Logos[15]);
  EXPECT_EQ(back.Logos[1], Bytes{1});
}

TEST(TXDBProductor, AddressesCountUpAndSurviveARestart) {
  TempFolder dir;
  TXDBProductor mac;
  // A missing mac.dat reports false but records the path, so TakeMAC saves the counter there.
  EXPECT_FALSE(mac.LoadFromFile(dir.file("mac.dat")));
  EXPECT_EQ(mac.TakeMAC(), (std::array<std::uint8_t, 6>{0x26, 0x3F, 0, 0, 0, 1}));
  // As if 256 addresses had been taken: the 257th.
  mac.MACIndex = 256;
  mac.CreateCount = 256;
  // Taking an address increments MACIndex and puts it in the last bytes: 256 becomes 257, which
  // gives 0x01,0x01.
  EXPECT_EQ(mac.TakeMAC(), (std::array<std::uint8_t, 6>{0x26, 0x3F, 0, 0, 1, 1}));

  TXDBProductor restarted;
  ASSERT_TRUE(restarted.LoadFromFile(dir.file("mac.dat")));
  // The counter saved by the last TakeMAC is read back, so the next address after a restart
  // continues at 258.
  EXPECT_EQ(restarted.MACIndex, 257u);
  EXPECT_EQ(restarted.CreateCount, 257);
  EXPECT_EQ(restarted.TakeMAC(), (std::array<std::uint8_t, 6>{0x26, 0x3F, 0, 0, 1, 2}));
}

TEST(TXDBProductor, ConcurrentTakersNeverShareAnAddress) {
  TempFolder dir;
  TXDBProductor mac;
  mac.setFileName(dir.file("mac.dat"));
  std::vector<std::vector<std::array<std::uint8_t, 6>>> taken(4);
  std::vector<std::thread> threads;
  for (auto& t : taken)
    threads.emplace_back([&mac, &t] {
      for (int i = 0; i < 10; ++i) t.push_back(mac.TakeMAC());
    });
  for (auto& t : threads) t.join();
  std::set<std::array<std::uint8_t, 6>> all;
  for (const auto& t : taken) all.insert(t.begin(), t.end());
  // 4 threads each take 10 addresses; all 40 must be different, and the saved counter must end at
  // 40.
  EXPECT_EQ(all.size(), 40u);
  TXDBProductor back;
  ASSERT_TRUE(back.LoadFromFile(dir.file("mac.dat")));
  EXPECT_EQ(back.MACIndex, 40u);
}

TEST(TXDBProductor, AnAddressWhoseCounterCannotBeSavedIsNotHandedOut) {
  TempFolder dir;
  TXDBProductor mac;
  mac.setFileName(dir.file("mac.dat"));
  mac.TakeMAC();
  std::filesystem::create_directory(temporaryPathFor(dir.file("mac.dat")));
  // The temporary file cannot be created, so the counter cannot be saved; TakeMAC throws and
  // MACIndex and CreateCount go back to 1.
  EXPECT_THROW(mac.TakeMAC(), Exception);
  EXPECT_EQ(mac.MACIndex, 1u);
  EXPECT_EQ(mac.CreateCount, 1);
  std::filesystem::remove(temporaryPathFor(dir.file("mac.dat")));
  // The failed call used up no address: the next one is 2.
  EXPECT_EQ(mac.TakeMAC(), (std::array<std::uint8_t, 6>{0x26, 0x3F, 0, 0, 0, 2}));
}

}  // namespace
}  // namespace steelyard::store
