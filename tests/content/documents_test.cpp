// Settings documents: environment, system information, market and stall
// records, and their jobs against a simulated scale.
#include <gtest/gtest.h>

#include "core/content/documents.h"
#include "core/link/codec.h"
#include "core/store/global_formats.h"
#include "jobs/job_test_support.h"

namespace steelyard::content {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace jobs::testing;

// Encodes text exactly as the codec writes a short text, so a record body stored on a simulated
// scale can be compared byte for byte with the text it should carry.
Bytes textBody(const std::string& t) {
  link::MemoryStream s;
  link::WriteShortText(s, t);
  return s.release();
}

// The image is hand-built: record 1 has an all-zero date, records 2, 5 and 11 carry text, and
// record 12 comes next, followed by record 3. Items 0, 5 and 9 take the texts of records 2, 5 and
// 11. Item 1 still reads "HH:NN:SS" because record 3, written after record 12, is never applied.
TEST(Documents, EnvironmentUploadSkipsANeverSetClockAndStopsAfterRecord11) {
  // GlobalFormats is a process-wide singleton, so it is reset on entry and on exit to keep the
  // retail price format set here from leaking into other tests.
  store::GlobalFormats::instance().reset();
  store::TEnvironment env;
  link::MemoryStream image;
  link::WriteRecordImage(image, 1, Bytes(7, 0x00));  // all-zero date: a clock never set
  link::WriteRecordImage(image, 2, textBody("YYYY-MM-DD"));
  link::WriteRecordImage(image, 5, textBody("0.000"));
  link::WriteRecordImage(image, 11, textBody("元"));
  link::WriteRecordImage(image, 12, textBody("ignored"));
  link::WriteRecordImage(image, 3, textBody("after the stop"));
  readEnvironmentImage(image.bytes(), env);
  EXPECT_EQ(env.Item(0), "YYYY-MM-DD");
  EXPECT_EQ(env.Item(5), "0.000");
  EXPECT_EQ(env.Item(9), "元");
  EXPECT_EQ(env.Item(1), "HH:NN:SS");
  // The retail price format feeds the record encoders at once.
  EXPECT_EQ(store::GlobalFormats::instance().retailPriceDecimals(), 3);
  // The all-zero date in record 1 yields no clock value.
  EXPECT_FALSE(scaleClockOf(image.bytes()));
  store::GlobalFormats::instance().reset();
}

// Records 9 to 12 sit at indexes 8 to 11. At 20141130 all four bodies are empty, at 20150101 only
// records 9 and 10 have one, and from 20150907 all four do. With one-character fields, each body
// written is expected to be 2 bytes long.
TEST(Documents, MarketRecords9To12FollowTheProtocolVersion) {
  store::TMarketInfo info;
  info.DownloadMainPGAddr = "a";
  info.WebServiceAddr = "b";
  info.QRPrefix = "c";
  info.QRSurfix = "d";
  struct Case {
    std::uint32_t version;
    std::size_t lengths[4];  // bodies of records 9..12
  };
  for (const Case& c : {Case{20141130, {0, 0, 0, 0}}, Case{20150101, {2, 2, 0, 0}}, Case{20150907, {2, 2, 2, 2}}}) {
    const auto records = marketRecordsOfFile(link::kFileMarketInfo);
    ASSERT_EQ(records.size(), 12u);
    for (int i = 0; i < 4; ++i) {
      link::MemoryStream s;
      WriteMarketRecord(s, info, records[8 + i], c.version);
      EXPECT_EQ(s.size(), c.lengths[i]) << c.version << " record " << 9 + i;
    }
  }
}

TEST(Documents, EnvironmentMarketAndStallTravelToAScaleAndBack) {
  // One simulated scale that answers with protocol version 20150101; the download jobs below read
  // the config installed by setStationConfig because they are given no Data of their own.
  SimScales sims(loopbackAddresses("127.0.9", 10, 1), 20150101);
  auto sent = std::make_shared<store::TXDBConfig>();
  sent->Environment.SetItem(7, "¥");
  sent->MarketInfo.POSNO = 7;
  sent->MarketInfo.MarketName = "东门市场";
  sent->MarketInfo.UploadServerPort = 8080;
  sent->MarketInfo.QRPrefix = "not below 20150907";
  sent->MarketInfo.VIIServer = "v2";
  setStationConfig(sent);
  TDownloadEnvironmentThread env(sims.address(0), 1, {}, {});
  TDownloadMarketInfoThread market(sims.address(0), 1, {}, {});
  TDownloadHardwareThread hardware(sims.address(0), 1, {}, {});
  // The jobs run one after another, and the first failure stops the test with that job's caption
  // and error message.
  for (jobs::TDownloadThread* job : std::initializer_list<jobs::TDownloadThread*>{&env, &market, &hardware}) {
    runToEnd(*job, fastSettings());
    ASSERT_TRUE(job->succeeded()) << job->caption() << ": " << job->errorMessage();
  }
  auto& scale = sims.scale(0);
  EXPECT_EQ(*scale.recordBody(link::kFileEnvironment, 4), textBody("¥"));  // item 7 is record 4
  EXPECT_EQ(scale.recordCount(link::kFileEnvironment), 10u);
  // Hardware record 1 is expected to hold the POSNO of 7 that was set above.
  EXPECT_EQ(*scale.recordBody(link::kFileHardware, 1), (Bytes{0x00, 0x00, 0x00, 0x07}));
  EXPECT_EQ(*scale.recordBody(link::kFileMarketInfo, 6), (Bytes{0x90, 0x1F}));
  // At protocol 20150101 record 11 goes out empty, as the previous test shows, so the QRPrefix set
  // above never reaches the scale.
  EXPECT_TRUE(scale.recordBody(link::kFileMarketInfo, 11)->empty());

  // A fresh config becomes the station config, so the upload jobs below fill it and not the one
  // that was sent.
  auto received = std::make_shared<store::TXDBConfig>();
  setStationConfig(received);
  auto version = std::make_shared<TScaleVersionInfo>();
  TUploadFileEnvironmentThread envBack(sims.address(0), 0, {}, {});
  TUploadFileMarketInfoThread marketBack(sims.address(0), 0, {}, {});
  TUploadFileHardwareThread hardwareBack(sims.address(0), 0, {}, {});
  // The version job writes into its own TScaleVersionInfo, which is passed as its Data.
  TUploadVERSIONThread versionBack(sims.address(0), 0, version, {});
  // The clock last: a file written whole holds only what was sent.
  TDownloadEnvironmentCurrentDateTimeThread clock(sims.address(0), 1, {}, {});
  auto image = std::make_shared<link::MemoryStream>();
  // The clock upload stores the raw file image in the given stream, which scaleClockOf parses
  // afterwards.
  TUploadFileEnvironmentCurrentDateTimeThread clockBack(sims.address(0), 0, image, {});
  for (jobs::TDownloadThread* job : std::initializer_list<jobs::TDownloadThread*>{
           &envBack, &marketBack, &hardwareBack, &versionBack, &clock, &clockBack}) {
    runToEnd(*job, fastSettings());
    ASSERT_TRUE(job->succeeded()) << job->caption() << ": " << job->errorMessage();
  }
  EXPECT_EQ(received->Environment.Item(7), "¥");
  EXPECT_TRUE(scaleClockOf(image->bytes()).has_value());
  EXPECT_EQ(received->MarketInfo.MarketName, "东门市场");
  EXPECT_EQ(received->MarketInfo.UploadServerPort, 8080);
  EXPECT_EQ(received->MarketInfo.POSNO, 7);
  EXPECT_EQ(received->MarketInfo.VIIServer, "v2");
  // CVERSION matches the protocol version the simulator was created with.
  EXPECT_EQ(version->CVERSION, "20150101");
  EXPECT_FALSE(version->VERSION.empty());
  store::GlobalFormats::instance().reset();
}

}  // namespace
}  // namespace steelyard::content
