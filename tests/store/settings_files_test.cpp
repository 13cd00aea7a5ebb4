// The settings object in config.dat: stored form, compressed envelope,
// atomic replacement and the credentials file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/i18n/error.h"
#include "core/store/atomic_file.h"
#include "core/store/global_formats.h"
#include "core/store/logo_config.h"
#include "core/store/settings_update.h"
#include "core/store/station_options.h"
#include "core/store/xdb_config.h"
#include "core/store/xdb_productor.h"
#include "store_test_util.h"

namespace steelyard::store {
namespace {

using namespace testing;  // TempFolder, Bytes and the byte helpers

// Serializes cfg through writeComponent into the uncompressed component stream, without the file
// envelope, so tests can search it for exact byte runs with contains.
Bytes rawStream(const TXDBConfig& cfg) {
  ComponentWriter w;
  writeComponent(w, TXDBConfig::kClassName, TXDBConfig::properties(), cfg);
  return w.bytes();
}

// Collects the name/value pairs listProperties reports, in the order it reports them, so two
// configs compare equal only if both names and order match.
std::vector<std::pair<std::string, std::string>> listing(const TXDBConfig& cfg) {
  std::vector<std::pair<std::string, std::string>> out;
  cfg.listProperties([&](const std::string& n, const std::string& v) { out.emplace_back(n, v); });
  return out;
}

// Station.ini: the default until set, kept beside config.dat, and a value
// damaged by hand refused rather than taken.
TEST(StationOptions, DefaultStoredValueAndDamagedValue) {
  TempFolder dir;
  const DataFolder folder(dir.path(), DataFolder::Origin::Explicit);
  // Nothing has been written to Station.ini yet, so the read falls back to the default 1.
  EXPECT_EQ(readStationNumber(folder, "Schedule.IntervalMinutes"), 1);
  // The key is written in lower case and read back below in mixed case, so key lookup ignores
  // case.
  writeStationOption(folder, "schedule.intervalminutes", "15");
  EXPECT_EQ(readStationNumber(folder, "Schedule.IntervalMinutes"), 15);
  // 0 is refused with an Exception, and the check on the next line shows the refused write left
  // the stored 15 in place.
  EXPECT_THROW(writeStationOption(folder, "Schedule.IntervalMinutes", "0"), Exception);
  EXPECT_EQ(readStationNumber(folder, "Schedule.IntervalMinutes"), 15);
  writeStationOption(folder, "HeadOffice.URL", "postgresql://hq/steelyard");
  EXPECT_EQ(readStationOption(folder, "HeadOffice.URL"), "postgresql://hq/steelyard");

  // Writing the ini directly skips the checks writeStationOption makes, so the out-of-range 9999
  // reaches the reader, which throws instead of returning it.
  std::ofstream(dir.path() / "Station.ini") << "[Schedule]\nIntervalMinutes=9999\n";
  EXPECT_THROW(readStationNumber(folder, "Schedule.IntervalMinutes"), Exception);
  EXPECT_THROW(readStationOption(folder, "No.Such"), Exception);
}

TEST(TXDBConfig, ByteExactValues) {
  const struct {
    const char* property;
    std::string value;
    Bytes stored;  // name + value as they must appear
  } cases[] = {
      {"ErrorTryCount", "300", named("ErrorTryCount", {0x03, 0x2C, 0x01})},
      {"Qty", "-1", named("Qty", {0x02, 0xFF})},
      {"CurrentRVer", "70000", named("CurrentRVer", {0x04, 0x70, 0x11, 0x01, 0x00})},
      {"MarketInfo.POSNO", "17", named("MarketInfo.POSNO", {0x02, 0x11})},
      {"F1", "9", named("F1", {0x06, 0x01, '9'})},
      {"AddrFont", "fsG5", named("AddrFont", {0x07, 4, 'f', 's', 'G', '5'})},
      {"WTUnit", "wguKg", named("WTUnit", {0x07, 5, 'w', 'g', 'u', 'K', 'g'})},
      {"DefaultPrintPDate", "False", named("DefaultPrintPDate", {0x08})},
      {"TextConfig.Text07.Font", "5", named("TextConfig.Text07.Font", {0x02, 0x05})},
      {"UDF1.HasF1", "True", named("UDF1.HasF1", {0x09})},
  };
  // Each case starts from a fresh TXDBConfig, so the one property set is the only one that differs
  // from its default; contains looks for the bytes anywhere in the stream.
  for (const auto& c : cases) {
    TXDBConfig cfg;
    ASSERT_TRUE(cfg.setProperty(c.property, c.value)) << c.property;
    EXPECT_TRUE(contains(rawStream(cfg), c.stored)) << c.property << " = " << c.value;
  }

  // A text of 256 characters gets a different tag from the short texts above, followed by four
  // length bytes (0x00,0x01,0x00,0x00 is 256 with the low byte first) and then the characters.
  TXDBConfig cfg;
  cfg.PLUGRAPH_INI.assign(256, 'p');
  Bytes longText = named("PLUGRAPH_INI", {0x0C, 0x00, 0x01, 0x00, 0x00});
  longText.insert(longText.end(), 256, 'p');
  EXPECT_TRUE(contains(rawStream(cfg), longText));
}

TEST(TXDBConfig, DefaultsAreNotStored) {
  TXDBConfig cfg;
  const Bytes s = rawStream(cfg);
  // The stream opens with the four signature characters, the class name with its length 10 in
  // front, and a 0 byte.
  const Bytes head = {'T', 'P', 'F', '0', 10, 'T', 'X', 'D', 'B', 'C', 'o', 'n', 'f', 'i', 'g', 0};
  ASSERT_GT(s.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), s.begin()));
  EXPECT_EQ(s[s.size() - 1], 0);
  EXPECT_EQ(s[s.size() - 2], 0);
  // Each of these still holds its default, so its name must not appear anywhere in the stream.
  for (const char* absent : {"LFMT", "ThreadCount", "CurrentRVer", "MarketInfo.POSNO",
                             "ShopNameConfig.ShopName01.Font", "UDF1.HasF2", "ImportConfig.BM.Sequence", "WTUnit",
                             "TextConfig.Text01.Context"})
    EXPECT_FALSE(contains(s, named(absent, {}))) << absent;
  // Searching for the bare name catches any ImportConfig.Params entry, whatever follows it.
  EXPECT_FALSE(contains(s, bytesOf("ImportConfig.Params")));
  // No declared default, or a text that is not empty: always stored.
  for (const Bytes& present :
       {named("WeightFLAG", {0x06, 1, '0'}), named("MarketInfo.Eth0Mask", {0x06, 13, '2', '5', '5', '.'}), named("KeySetItems", {0x0E, 0x00}), named("CashierItems", {0x0E, 0x00}),
        named("UDF6.BlockItems", {0x0E, 0x00}), named("ImportConfig.PLU.Enabled", {0x09}),
        named("ImportConfig.BM.Enabled", {0x08}), named("ScrollTextConfig.Text01.Font", {0x02, 25}),
        named("ScrollTextConfig.Text01.Mode", {0x07, 14, 't', 's', 'm', 'R', 'i', 'g', 'h', 't', 'T', 'o', 'L', 'e', 'f', 't'})})
    EXPECT_TRUE(contains(s, present)) << std::string(present.begin() + 1, present.end());
  // The environment block: count 10, then each item as a short text.
  Bytes env = {0x0A};
  Bytes data = {10};
  for (int i = 0; i < 10; ++i) {
    const auto& item = GlobalFormats::defaults()[i];
    data.push_back(static_cast<std::uint8_t>(item.size()));
    data.insert(data.end(), item.begin(), item.end());
  }
  for (int i = 0; i < 4; ++i) env.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
  env.insert(env.end(), data.begin(), data.end());
  // GlobalFormats::instance() is one object for the whole process, and other tests change it
  // through the environment items; it is reset before the fresh config is serialized.
  GlobalFormats::instance().reset();
  EXPECT_TRUE(contains(rawStream(TXDBConfig()), named("Environment.Data", env)));
}

TEST(TXDBConfig, MissingFileLeavesTheDefaults) {
  TempFolder dir;
  TXDBConfig cfg;
  // A missing file makes LoadFromFile return false without throwing and leaves every field at its
  // default.
  EXPECT_FALSE(cfg.LoadFromFile(dir.file("config.dat")));
  EXPECT_EQ(cfg.ThreadCount.load(), 20);
  EXPECT_EQ(cfg.CurrentRVer.load(), 50000);
  EXPECT_EQ(cfg.MarketInfo.POSNO, 16);
  EXPECT_EQ(cfg.StartAddr, "192.168.1.11");
  // The path is recorded even though nothing was read, so a later save without a path writes
  // there.
  EXPECT_EQ(cfg.FileName(), dir.file("config.dat"));
}

// A stored value the setting cannot use loads as its default, with a note;
// it is not damage: what follows it in the file still loads.
TEST(TXDBConfig, StoredValueOutsideItsRangeLoadsAsTheDefault) {
  TempFolder dir;
  {
    TXDBConfig cfg;
    // ThreadCount and ProgressBarColumns are given values outside their ranges; ErrorTryCount and
    // CurrentRVer get values that are in range and must come back unchanged.
    cfg.ThreadCount = 0;
    cfg.ProgressBarColumns = -3;
    cfg.ErrorTryCount = 5;
    cfg.CurrentRVer = 60000;
    ASSERT_TRUE(cfg.SaveToFile(dir.file("config.dat")));
  }
  TXDBConfig cfg;
  // Out-of-range values do not make the load fail; each one is replaced by its default and gives
  // one note, in the order the values are read.
  ASSERT_TRUE(cfg.loadFromFileOrRaise(dir.file("config.dat")));
  EXPECT_EQ(cfg.ThreadCount.load(), 20);
  EXPECT_EQ(cfg.ProgressBarColumns.load(), 2);
  EXPECT_EQ(cfg.ErrorTryCount.load(), 5);
  EXPECT_EQ(cfg.CurrentRVer.load(), 60000);
  EXPECT_EQ(cfg.loadNotes(), (std::vector<std::string>{
                                 "ThreadCount: the stored value 0 is outside 1..1000; the default 20 is used",
                                 "ProgressBarColumns: the stored value -3 is outside 1..100; the default 2 is used"}));
}

TEST(TXDBConfig, EveryObjectRoundTripsThroughTheFile) {
  TempFolder dir;
  TXDBConfig cfg;
  // Every published leaf gets a value of its own, different from its default.
  int n = 0;
  // n counts every listed entry, skipped ones included, so each numeric value depends on its
  // position; for example, at n = 19 with a stored "20", n % 100 + 1 would equal the current
  // value, so 21 is used.
  for (const auto& [name, value] : listing(cfg)) {
    ++n;
    // Values starting with '<' are blocks or collections, and Params entries are set through
    // SetParam below; neither can be set through setProperty here.
    if (value.rfind('<', 0) == 0 || name.find("Params") != std::string::npos) continue;  // blocks, collections
    std::string v;
    if (value == "True" || value == "False") v = value == "True" ? "False" : "True";
    else if (name == "F1" || name == "F2") v = "7";
    else if (name.find("Font") != std::string::npos && value.rfind("fsG", 0) == 0) v = "fsG7";
    else if (name == "BCDFmt") v = "bfUDF3";
    else if (name == "WTUnit") v = "wgu500g";
    else if (name == "MediaMode") v = "2";  // 0..2: what its record byte means
    else if (name.ends_with(".Mode")) v = "tsmLeftToRight";
    else if (!value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-') &&
             value.find_first_not_of("-0123456789") == std::string::npos)
      v = std::to_string(n % 100 + 1 == std::stoi(value) ? n % 100 + 2 : n % 100 + 1);
    else v = "text " + std::to_string(n) + " 文本";
    // ASSERT stops at the first value setProperty refuses, naming that property.
    ASSERT_TRUE(cfg.setProperty(name, v)) << name;
  }
  // Storing an emptied text whose initial value is not empty is the only way it can read back
  // empty; otherwise it would load as its initial value.
  cfg.NotInclude.clear();  // an emptied text whose initial value is not empty
  cfg.ImportConfig.SetParam("MSSQLServerADDR", "10.0.0.5");
  cfg.ImportConfig.SetParam("ODBCDSN", "shop");
  // The collections and blocks skipped in the loop are filled in by hand, including non-ASCII
  // captions and names, and the highest layer and key indexes used here.
  cfg.KeySetItems.resize(2);
  cfg.KeySetItems[0].ScaleNo = 3;
  cfg.KeySetItems[0].Layers[0].PluNo[0] = 1001;
  cfg.KeySetItems[0].Layers[2].PluNo[55] = 99999999;
  cfg.KeySetItems[0].Layers[1].Caption[4] = "苹果";
  cfg.KeySetItems[0].ItemCode[0] = "A-1";
  cfg.KeySetItems[1].ScaleNo = 7;
  cfg.CashierItems = {{12, 3456, "张三", "J1"}, {13, 0, "", ""}};
  cfg.UDF2.BlockItems = {{TEANDataSource::edsAmount, 5, 1}, {TEANDataSource::edsBEIAN, 3, 7}};
  cfg.Environment.SetItem(5, "0.000");

  ASSERT_TRUE(cfg.SaveToFile(dir.file("config.dat")));
  TXDBConfig back;
  ASSERT_TRUE(back.LoadFromFile(dir.file("config.dat")));
  EXPECT_EQ(listing(back), listing(cfg));
  EXPECT_EQ(back.NotInclude, "");
  EXPECT_EQ(back.ImportConfig.Params, cfg.ImportConfig.Params);
  ASSERT_EQ(back.KeySetItems.size(), 2u);
  EXPECT_EQ(back.KeySetItems[0].WriteKeyData(), cfg.KeySetItems[0].WriteKeyData());
  EXPECT_EQ(back.KeySetItems[0].Layers[1].Caption[4], "苹果");
  EXPECT_EQ(back.KeySetItems[1].ScaleNo, 7);
  ASSERT_EQ(back.CashierItems.size(), 2u);
  EXPECT_EQ(back.CashierItems[0].CNAME, "张三");
  ASSERT_EQ(back.UDF2.BlockItems.size(), 2u);
  EXPECT_EQ(back.UDF2.BlockItems[1].EANDataSource, TEANDataSource::edsBEIAN);
  EXPECT_EQ(back.UDF2.BlockItems[1].ShiftMode, 7);
  EXPECT_EQ(back.UDF2.RecordNo(), 16);
  // Comparing the raw streams shows that loading and then serializing reproduces the same bytes,
  // not just the same listed values.
  EXPECT_EQ(rawStream(back), rawStream(cfg));
  // SetItem(5) above changed the process-wide formats, so they are restored here.
  GlobalFormats::instance().reset();
}

TEST(TXDBConfig, FileIsTheCompressedEnvelope) {
  TempFolder dir;
  TXDBConfig cfg;
  cfg.ThreadCount = 7;
  ASSERT_TRUE(cfg.SaveToFile(dir.file("config.dat")));
  const Bytes file = readBytes(dir.file("config.dat"));
  const Bytes stream = rawStream(cfg);
  ASSERT_GT(file.size(), 6u);
  // The first four bytes of the file are the uncompressed stream's length, low byte first.
  const std::uint32_t declared = file[0] | (file[1] << 8) | (file[2] << 16) | (file[3] << 24);
  EXPECT_EQ(declared, stream.size());
  EXPECT_EQ(file[4], 0x78);  // zlib header, best compression
  EXPECT_EQ(file[5], 0xDA);
  Bytes inflated(declared);
  uLongf len = declared;
  // The zlib data starts right after the length field; inflating it into a buffer of exactly the
  // declared size must give back the whole stream.
  ASSERT_EQ(uncompress(inflated.data(), &len, file.data() + 4, static_cast<uLong>(file.size() - 4)), Z_OK);
  EXPECT_EQ(inflated, stream);
}

TEST(TXDBConfig, DamagedFilesKeepWhatWasReadBeforeTheDamage) {
  TempFolder dir;
  TXDBConfig cfg;
  cfg.ThreadCount = 7;
  // WTUnit is read last, so finding it loaded shows that the loader reached the end of the stream.
  cfg.WTUnit = TWeightUnit::wguKg;  // the last property
  ASSERT_TRUE(cfg.SaveToFile(dir.file("config.dat")));
  const Bytes good = readBytes(dir.file("config.dat"));
  const Bytes stream = rawStream(cfg);

  // A declared length larger than the inflated data still loads in full: the case below expects
  // true and the last property.
  Bytes hugeLength = good;  // declared length far beyond what inflates
  hugeLength[0] = hugeLength[1] = hugeLength[2] = hugeLength[3] = 0xFF;
  Bytes shortLength = zipEnvelope(stream);  // declared length cuts the stream
  // Only the two low length bytes are rewritten; this relies on the stream being shorter than
  // 65536 bytes, so the upper two bytes are already zero.
  shortLength[0] = static_cast<std::uint8_t>(stream.size() - 3);
  shortLength[1] = static_cast<std::uint8_t>((stream.size() - 3) >> 8);
  // Dropping the last 8 bytes cuts the zlib data short, so inflating cannot complete.
  Bytes cutZlib(good.begin(), good.begin() + static_cast<long>(good.size() - 8));
  Bytes garbage = {4, 0, 0, 0, 1, 2, 3, 4, 5};

  const struct {
    const char* what;
    Bytes file;
    bool loads;
    int threadCount;
  } cases[] = {
      {"declared length too large", hugeLength, true, 7},
      {"declared length too small", shortLength, false, 7},
      {"zlib stream cut short", cutZlib, false, 7},
      {"not zlib at all", garbage, false, 20},
      {"shorter than the length field", {1, 2}, false, 20},
      {"empty file", {}, false, 20},
  };
  // ThreadCount comes before the damage in the cut cases, so it keeps the stored 7 even though the
  // load reports false; if nothing can be inflated, it stays at the default 20.
  for (const auto& c : cases) {
    writeBytes(dir.file("bad.dat"), c.file);
    TXDBConfig back;
    EXPECT_EQ(back.LoadFromFile(dir.file("bad.dat")), c.loads) << c.what;
    EXPECT_EQ(back.ThreadCount.load(), c.threadCount) << c.what;
    if (c.loads) {
      EXPECT_EQ(back.WTUnit.load(), TWeightUnit::wguKg) << c.what;
    }
  }
}

// A settings file holding another kind of settings (mac.dat copied over
// config.dat) is refused as a damaged one and left as it is.
template <class T>
void expectForeignFileRefused(const TempFolder& dir, const Bytes& foreign, std::string_view foreignClass) {
  const std::string path = dir.file("target.dat");
  writeBytes(path, foreign);
  const std::string what = std::string(foreignClass) + " as " + std::string(T::kClassName);
  // A plain load reports the foreign file as not loaded, without throwing.
  T silent;
  EXPECT_FALSE(silent.LoadFromFile(path)) << what;
  try {
    // updateSettingsFile with an update that changes nothing must still throw the damaged-file
    // message for this path, instead of writing its own class over the file.
    updateSettingsFile<T>(path, [](T&) {});
    ADD_FAILURE() << what << " taken";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              Exception::formatCatalog(mainconsts::Id::err_settings_file_damaged, path))
        << what;
  }
  // The refused file keeps its exact bytes.
  EXPECT_EQ(readBytes(path), foreign) << what;
}

template <class T>
Bytes settingsFileOf(const TempFolder& dir) {
  // Each call saves the defaults of T to the same source.dat and reads the bytes back, so each
  // call overwrites the file from the call before.
  T settings;
  EXPECT_TRUE(settings.SaveToFile(dir.file("source.dat")));
  return readBytes(dir.file("source.dat"));
}

// Each of the three classes is tried against the files of the other two, six pairs in all.
TEST(SettingsFiles, AFileOfAnotherSettingsClassIsRefusedUntouched) {
  TempFolder dir;
  const Bytes config = settingsFileOf<TXDBConfig>(dir);
  const Bytes logos = settingsFileOf<TLOGOConfig>(dir);
  const Bytes mac = settingsFileOf<TXDBProductor>(dir);
  expectForeignFileRefused<TXDBConfig>(dir, mac, TXDBProductor::kClassName);
  expectForeignFileRefused<TXDBConfig>(dir, logos, TLOGOConfig::kClassName);
  expectForeignFileRefused<TLOGOConfig>(dir, config, TXDBConfig::kClassName);
  expectForeignFileRefused<TLOGOConfig>(dir, mac, TXDBProductor::kClassName);
  expectForeignFileRefused<TXDBProductor>(dir, config, TXDBConfig::kClassName);
  expectForeignFileRefused<TXDBProductor>(dir, logos, TLOGOConfig::kClassName);
}

TEST(TXDBConfig, FailedSaveLeavesTheOldFileByteIdentical) {
  TempFolder dir;
  const std::string path = dir.file("config.dat");
  TXDBConfig cfg;
  cfg.ThreadCount = 7;
  ASSERT_TRUE(cfg.SaveToFile(path));
  const Bytes before = readBytes(path);
  // Nothing but the file itself is left in the folder after a save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // The temporary file cannot be created: a folder sits in its place.
  std::filesystem::create_directory(temporaryPathFor(path));
  cfg.ThreadCount = 8;
  // SaveToFile() without a path saves to the last path used; the folder at the temporary path
  // makes it fail before config.dat is touched.
  EXPECT_FALSE(cfg.SaveToFile());
  EXPECT_EQ(readBytes(path), before);
  // The blocking folder is removed so it does not get in the way of the saves that follow.
  std::filesystem::remove(temporaryPathFor(path));

  // The target's folder does not exist.
  EXPECT_FALSE(cfg.SaveToFile(dir.file("missing/config.dat")));

  // The file still holds the 7 from the first save, though cfg now has 8.
  TXDBConfig back;
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(back.ThreadCount.load(), 7);
}

// A config.dat of an older writer: the password in Params, in the clear.
Bytes legacyConfig() {
  ComponentWriter w;
  w.writeSignature();
  w.writeName("TXDBConfig");
  // The empty name gives the 0 byte that follows the class name in the stream head checked in
  // DefaultsAreNotStored.
  w.writeName("");
  w.writeName("MarketInfo.WiFiNodePwd");
  w.writeString("wifi-secret");
  w.writeName("ImportConfig.Params.Strings");
  w.writeTag(ValueTag::List);
  w.writeString("MSSQLServerADDR=10.0.0.5");
  w.writeString("MSSQLServerPWD=s3cret");
  w.writeEnd();
  w.writeEnd();
  w.writeEnd();
  return zipEnvelope(w.bytes());
}

TEST(TXDBConfig, PasswordsMoveToTheOwnerOnlyCredentialsFile) {
  TempFolder dir;
  const std::string path = dir.file("config.dat");
  writeBytes(path, legacyConfig());

  TXDBConfig cfg;
  ASSERT_TRUE(cfg.LoadFromFile(path));
  // Passwords stored in the clear by an older writer still load into their fields.
  EXPECT_EQ(cfg.ImportConfig.Param("MSSQLServerPWD"), "s3cret");
  EXPECT_EQ(cfg.MarketInfo.WiFiNodePwd, "wifi-secret");
  // The save goes to the path the config was loaded from and moves the secrets out of config.dat.
  ASSERT_TRUE(cfg.SaveToFile());

  const auto stream = unzipEnvelope(readBytes(path));
  EXPECT_FALSE(contains(stream, bytesOf("s3cret")));
  EXPECT_FALSE(contains(stream, bytesOf("wifi-secret")));
  // Only the password entry leaves Params; the address stays in config.dat.
  EXPECT_TRUE(contains(stream, bytesOf("MSSQLServerADDR=10.0.0.5")));

  const std::string credentials = dir.file("credentials.dat");
  struct stat st {};
  ASSERT_EQ(::stat(credentials.c_str(), &st), 0);
  // The credentials file may be read and written by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(contains(readBytes(credentials), bytesOf("s3cret")));

  TXDBConfig back;
  ASSERT_TRUE(back.LoadFromFile(path));
  // Loading config.dat merges the passwords back in from credentials.dat beside it.
  EXPECT_EQ(back.ImportConfig.Param("MSSQLServerPWD"), "s3cret");
  EXPECT_EQ(back.MarketInfo.WiFiNodePwd, "wifi-secret");
  // Listing masks the secrets.
  for (const auto& [name, value] : listing(back))
    if (name == "ImportConfig.Params.MSSQLServerPWD" || name == "MarketInfo.WiFiNodePwd") {
      EXPECT_EQ(value, "********");
    }

  // Clearing the secrets removes the credentials file.
  back.ImportConfig.SetParam("MSSQLServerPWD", "");
  back.MarketInfo.WiFiNodePwd.clear();
  ASSERT_TRUE(back.SaveToFile());
  EXPECT_FALSE(std::filesystem::exists(credentials));
}

TEST(TXDBConfig, ClerkPasswordsMoveToTheCredentialsFileByClerkNumber) {
  TempFolder dir;
  const std::string path = dir.file("config.dat");
  ComponentWriter w;  // an older writer's config.dat: two clerks with their passwords
  w.writeSignature();
  w.writeName("TXDBConfig");
  w.writeName("");
  w.writeName("CashierItems");
  w.writeTag(ValueTag::Collection);
  // Clerk 5 has a password and clerk 9 has 0, both written into config.dat the way an older writer
  // did.
  for (const auto& [cid, pwd] : {std::pair{5, 13572468}, std::pair{9, 0}}) {
    w.writeTag(ValueTag::List);
    w.writeName("CID");
    w.writeInteger(cid);
    w.writeName("PWD");
    w.writeInteger(pwd);
    w.writeName("CNAME");
    w.writeString("clerk");
    w.writeEnd();
  }
  w.writeEnd();
  w.writeEnd();
  w.writeEnd();
  writeBytes(path, zipEnvelope(w.bytes()));

  TXDBConfig cfg;
  ASSERT_TRUE(cfg.LoadFromFile(path));
  ASSERT_EQ(cfg.CashierItems.size(), 2u);
  EXPECT_EQ(cfg.CashierItems[0].PWD, 13572468);
  cfg.CashierItems[1].PWD = 2468;
  ASSERT_TRUE(cfg.SaveToFile());

  // No PWD entry remains in the config.dat stream, not even for clerk 9.
  EXPECT_FALSE(contains(unzipEnvelope(readBytes(path)), named("PWD", {})));
  const std::string credentials = dir.file("credentials.dat");
  struct stat st {};
  ASSERT_EQ(::stat(credentials.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Clerk 9 moves to the front: each password stays with its clerk.
  std::swap(cfg.CashierItems[0], cfg.CashierItems[1]);
  ASSERT_TRUE(cfg.SaveToFile());
  TXDBConfig back;
  ASSERT_TRUE(back.LoadFromFile(path));
  ASSERT_EQ(back.CashierItems.size(), 2u);
  EXPECT_EQ(back.CashierItems[0].CID, 9);
  EXPECT_EQ(back.CashierItems[0].PWD, 2468);
  EXPECT_EQ(back.CashierItems[1].PWD, 13572468);
  for (const auto& [name, value] : listing(back))
    if (name.ends_with("].PWD")) {
      EXPECT_EQ(value, "********") << name;
    }
}

// Whatever follows a PWD or Password key, in any letter case, is listed as asterisks up to the
// next ';'; a braced value is replaced whole, including the ';' and the doubled '}' inside it; the
// spaces before '=' are kept, and the space after it is masked along with the value.
TEST(TXDBConfig, AnOdbcDataSourceIsListedWithoutItsPassword) {
  const struct {
    const char* dsn;
    const char* shown;
  } cases[] = {
      {"shop", "shop"},
      {"shop;UID=sa;PWD=s3cret", "shop;UID=sa;PWD=********"},
      {"DSN=shop;pwd={a;b}}c};UID=sa", "DSN=shop;pwd=********;UID=sa"},
      {"DSN=shop; Password = x", "DSN=shop; Password =********"},
  };
  for (const auto& c : cases) {
    TXDBConfig cfg;
    cfg.ImportConfig.SetParam("ODBCDSN", c.dsn);
    std::string shown = "(not listed)";
    for (const auto& [name, value] : listing(cfg))
      if (name == "ImportConfig.Params.ODBCDSN") shown = value;
    EXPECT_EQ(shown, c.shown) << c.dsn;
  }
}

TEST(TXDBConfig, CredentialsThatCannotBeWrittenLeaveConfigUntouched) {
  TempFolder dir;
  const std::string path = dir.file("config.dat");
  writeBytes(path, legacyConfig());
  const Bytes before = readBytes(path);
  TXDBConfig cfg;
  ASSERT_TRUE(cfg.LoadFromFile(path));
  std::filesystem::create_directory(temporaryPathFor(dir.file("credentials.dat")));
  // The credentials file cannot be written, so the whole save reports failure and config.dat is
  // not rewritten.
  EXPECT_FALSE(cfg.SaveToFile());
  EXPECT_EQ(readBytes(path), before);  // the only copy of the password stays
}

}  // namespace
}  // namespace steelyard::store
