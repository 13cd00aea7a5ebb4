// Function keys, user-defined barcode layouts and the jobs that move
// prepared file images (files 17, 53, 56).
#include <gtest/gtest.h>

#include "core/content/funckeys.h"
#include "core/content/param_jobs.h"
#include "core/content/udf_barcode.h"
#include "core/link/codec.h"
#include "jobs/job_test_support.h"

namespace steelyard::content {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace jobs::testing;

// A key whose function code is 0 is still found by its position, but its panel caption is only the
// position number and a dot. A key with a code shows its name, and a position without a key
// returns -1.
TEST(FuncKeys, KeysWithoutAFunctionCodeNeverShowOnThePanel) {
  TFUNCKEYItems keys;
  keys.Items = {{0, "none", 3}, {12, "PLU", 3}, {7, "Total", 5}};
  EXPECT_EQ(keys.FindByPosition(3), 0);
  EXPECT_EQ(keys.FindByPosition(9), -1);
  EXPECT_EQ(keys.PanelCaption(3), "3.");
  EXPECT_EQ(keys.PanelCaption(5), "Total");
  // The code-0 key is removed before saving, so the image and the round trip hold two keys.
  keys.Items.erase(keys.Items.begin());
  link::MemoryStream image;
  keys.SaveToFileImage(image);
  // Only the first record's 11 bytes are pinned here; the round trip below covers the rest.
  EXPECT_EQ(Bytes(image.vector().begin(), image.vector().begin() + 11),
            (Bytes{0x00, 0x00, 0x00, 0x12, 0x05, 0x00, 0x03, 'P', 'L', 'U', 0x03}));
  TFUNCKEYItems back;
  back.LoadFromFileImage(image.bytes());
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.Items[1].KEYPosition, 5);
  // FuncKeyText starts with a header line, then lists each code as four digits followed by its
  // name, with CRLF between lines.
  EXPECT_EQ(back.FuncKeyText(), "No=Name\r\n0012=PLU\r\n0007=Total\r\n");
}

// With the defaults, the preview ends in an S for the check digit. ShiftMode 1 turns WWWWW into
// 0WWWW, and ShiftMode 5 turns it into WWW00. Once HasCRC is off there is no trailing S, and the
// date and time blocks are filled from the fixed `now`.
TEST(Udf, PreviewsShowFlagsCodesShiftedBlocksAndTheCheckDigit) {
  const link::DateTime now{{2026, 3, 4}, {5, 6, 7}};
  store::TEANParser p(15);
  p.ItemCodeCount = 5;
  p.BlockItems = {{store::TEANDataSource::edsWeight, 5, 0}};
  EXPECT_EQ(Preview(p, now), "F2CCCCCWWWWWS");
  p.BlockItems[0].ShiftMode = 1;
  EXPECT_EQ(Preview(p, now), "F2CCCCC0WWWWS");
  p.BlockItems[0].ShiftMode = 5;
  EXPECT_EQ(Preview(p, now), "F2CCCCCWWW00S");
  p.SetHasF1(true);
  p.HasCRC = false;
  p.BlockItems = {{store::TEANDataSource::edsDate6, 6, 0}, {store::TEANDataSource::edsTime4, 4, 4}};
  EXPECT_EQ(Preview(p, now), "F1F2CCCCC2603045060");
  EXPECT_TRUE(p.HasF2());
  EXPECT_EQ(dataSourceCaption(14), "X的校验位");
  EXPECT_EQ(shiftModeCaption(7), "左移4位");
}

// Only UDF3 is set, but the image still holds six records, numbered 15 to 20, and reading it back
// restores the block's ShiftMode.
TEST(Udf, TheSixLayoutsAreRecords15To20) {
  store::TXDBConfig config;
  config.UDF3.ItemCodeCount = 4;
  config.UDF3.BlockItems = {{store::TEANDataSource::edsPrice, 5, 2}};
  const Bytes image = udfFileImage(config);
  link::ByteReader r(image);
  std::vector<std::uint32_t> numbers;
  while (!r.atEnd()) numbers.push_back(link::ReadRecordImage(r).recordNo);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{15, 16, 17, 18, 19, 20}));
  store::TXDBConfig back;
  readUDFFileImage(image, back);
  ASSERT_EQ(back.UDF3.BlockItems.size(), 1u);
  EXPECT_EQ(back.UDF3.BlockItems[0].ShiftMode, 2);
  link::MemoryStream body;
  WriteUDFRecord(body, config.UDF3);
  EXPECT_EQ(body.vector(), (Bytes{0, 1, 1, 4, 1, 3, 5, 2}));
}

// Source 16, the last of the range, reads back unchanged. Patching record 18's first source byte
// to 17 makes the read throw and leaves the layout of UDF4 exactly as it was before the call.
TEST(Udf, AReceivedBlockWithAnUnknownDataSourceRefusesItsRecord) {
  store::TXDBConfig config;
  config.UDF2.BlockItems = {{store::TEANDataSource::edsBEIAN, 5, 0}};  // source 16, the last
  config.UDF4.BlockItems = {{store::TEANDataSource::edsPrice, 5, 0}};
  Bytes image = udfFileImage(config);
  store::TXDBConfig back;
  readUDFFileImage(image, back);
  EXPECT_EQ(back.UDF2.BlockItems[0].EANDataSource, store::TEANDataSource::edsBEIAN);

  // Record 18 (UDF4) with source 17: taken as weight before.
  link::ByteReader r(image);
  // Reading past three records (15, 16 and 17) leaves the reader at the start of record 18.
  for (int i = 0; i < 3; ++i) link::ReadRecordImage(r);
  const std::size_t at = r.position() + link::kRecordHeadSize + 5;  // the first block's source byte
  ASSERT_EQ(image[at], static_cast<std::uint8_t>(store::TEANDataSource::edsPrice));
  image[at] = 17;
  store::TXDBConfig refused;
  refused.UDF4.BlockItems = {{store::TEANDataSource::edsWeight, 3, 1}};
  try {
    readUDFFileImage(image, refused);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "自定义条码格式记录 (18) 的数据源 17 超出 0..16");
  }
  ASSERT_EQ(refused.UDF4.BlockItems.size(), 1u);  // the record changed nothing
  EXPECT_EQ(refused.UDF4.BlockItems[0].SourceCount, 3);
}

// The scale's parameter file must end up byte-identical to the prepared image, and receiving it
// must return the same bytes.
TEST(ParamJobs, APreparedImageGoesOutWholeAndComesBack) {
  SimScales sims(loopbackAddresses("127.0.9", 30, 1));
  auto image = std::make_shared<link::MemoryStream>(makeFileImage(4, 9));
  TDownloadSPECThread send(sims.address(0), 1, image, {});
  image->clear();  // the job holds its own copy
  runToEnd(send, fastSettings());
  ASSERT_TRUE(send.succeeded()) << send.errorMessage();
  EXPECT_EQ(sims.scale(0).fileImage(link::kFileParameters), makeFileImage(4, 9));

  auto back = std::make_shared<link::MemoryStream>();
  TUploadSPECThread receive(sims.address(0), 0, back, {});
  runToEnd(receive, fastSettings());
  EXPECT_EQ(back->vector(), makeFileImage(4, 9));
  // JobCaption is static and can be read without creating a job.
  EXPECT_EQ(TDownloadBCDUDFThread::JobCaption(), "下传自定义条码格式");
}

}  // namespace
}  // namespace steelyard::content
