// The promotion, reference-table and picture commands as an operator runs
// them against a simulated scale.
#include <SQLiteCpp/SQLiteCpp.h>

#include "cli_fixture.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

class PromoTableCliTest : public CliTest {
 protected:
  // Two simulated scales shared by the suite; each test picks one through current_.
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.23", 1, 2)); }

  // Scale 1 of the database is simulated scale i; PLUs 5 and 6 in group 0.
  void prepare(std::size_t i) {
    addScale(i);
    ok({"plu", "add", "--no", "5", "--name", "苹果"});
    ok({"plu", "add", "--no", "6", "--name", "梨"});
  }
  // Needs a non-zero exit and the message on either stream, and returns the run for further
  // checks.
  CliRun refused(const std::vector<std::string>& args, const std::string& message) {
    CliRun r = run(args);
    EXPECT_NE(r.exitCode, 0) << describe(r);
    // Errors of a command on stderr, failed jobs in the run log on stdout.
    EXPECT_NE((r.err + r.out).find(message), std::string::npos) << describe(r);
    return r;
  }
  // Parses the selected scale's file image record by record and collects the record numbers in the
  // order the image holds them.
  std::vector<std::uint32_t> records(std::uint8_t file) {
    const auto image = sims_->scale(current_).fileImage(file);
    link::ByteReader r(image);
    std::vector<std::uint32_t> out;
    while (!r.atEnd()) out.push_back(link::ReadRecordImage(r).recordNo);
    return out;
  }
  // The simulated scale that records() reads; each test sets it through its prepare call.
  std::size_t current_ = 0;
};

TEST_F(PromoTableCliTest, PromotionsAreEditedSentReceivedAndSwitched) {
  prepare(current_ = 0);
  ok({"promo", "add", "--plu", "5", "--discount", "15", "--from", "2026-12-01", "--to", "2026-12-31"});
  ok({"promo", "add", "--plu", "6", "--price", "3.5", "--from", "2026-12-01", "--to", "2026-12-31", "--begin",
      "08:00:00", "--end", "12:00:00"});
  ok({"promo", "add", "--plu", "5", "--price", "9.9", "--from", "2026-12-24", "--to", "2026-12-24"});
  // A 100% discount is refused with the same message as a bad price.
  refused({"promo", "add", "--plu", "5", "--discount", "100", "--from", "2026-12-01", "--to", "2026-12-31"},
          "商品促销扣率或促销单价错误。");
  refused({"promo", "add", "--plu", "5", "--discount", "10", "--from", "2026-02-30", "--to", "2026-12-31"},
          "'2026-02-30' is not a valid date");
  const CliRun list = ok({"promo", "list", "--plu", "5"});
  // Rows 1 and 3 belong to PLU 5, row 2 to PLU 6; the first row has no --begin or --end and lists
  // the full day 00:00:00 to 23:59:59.
  EXPECT_EQ(
      unmatched(list.out, {"1 +5 +0 +限时折扣 +15\\.00 +0\\.00 +2026-12-01 +2026-12-31 +00:00:00 +23:59:59",
                           "3 +5 +0 +限时价格 +0\\.00 +9\\.90 +2026-12-24 .*"}),
      std::nullopt)
      << list.out;

  ok({"promo", "download", "--scale", "1"});
  // Records are numbered by PLU, not by promotion row, so the two promotions of PLU 5 share record
  // 5.
  EXPECT_EQ(records(link::kFilePromotion), (std::vector<std::uint32_t>{5, 6}));
  EXPECT_EQ(sims_->scale(0).recordBody(link::kFilePromotion, 5)->at(0), 2);  // two promotions in record 5

  ok({"promo", "delete", "--row", "2"});
  // Deleting the same row again is refused with a message naming the row.
  refused({"promo", "delete", "--row", "2"}, "促销记录 2 不存在");
  ok({"promo", "receive", "--scale", "1"});  // PLU 6's promotion comes back
  // The restored promotion gets a new row number, so the pattern takes any digits but keeps its
  // price and time window.
  EXPECT_EQ(unmatched(ok({"promo", "list", "--plu", "6"}).out,
                      {"\\d+ +6 +0 +限时价格 +0\\.00 +3\\.50 .* 08:00:00 +12:00:00"}),
            std::nullopt);

  // Switching on writes record 44 of the parameter file; switching off writes record 43.
  ok({"promo", "switch", "on", "--scale", "1", "--function", "allowance"});
  EXPECT_EQ(sims_->scale(0).recordBody(link::kFileParameters, 44), (std::vector<std::uint8_t>{0, 1, 1, 0}));
  ok({"promo", "switch", "off", "--scale", "1"});
  EXPECT_EQ(sims_->scale(0).recordBody(link::kFileParameters, 43), (std::vector<std::uint8_t>{0, 1, 0, 0}));
  ok({"promo", "delete-file", "--scale", "1"});
  // Deleting the file leaves the promotion image with no records.
  EXPECT_TRUE(records(link::kFilePromotion).empty());
}

TEST_F(PromoTableCliTest, ADownloadCutShortAfterEmptyingTheScaleLeavesTheRowThatItBegan) {
  prepare(current_ = 0);
  ok({"promo", "add", "--plu", "5", "--discount", "15", "--from", "2026-12-01", "--to", "2026-12-31"});
  ok({"promo", "download", "--scale", "1"});
  ASSERT_EQ(records(link::kFilePromotion), std::vector<std::uint32_t>{5});
  // Sets a fault on record 5 of the promotion file, the only record, so the next download fails.
  sims_->scale(0).setFault("refuse=" + std::to_string(link::kFilePromotion) + "/5");
  const CliRun sent = run({"promo", "download", "--scale", "1"});
  EXPECT_NE(sent.exitCode, 0) << describe(sent);
  // The failed download has already emptied the scale's promotion file, so no record remains.
  EXPECT_TRUE(records(link::kFilePromotion).empty());

  const std::string trail = ok({"audit", "list", "--kind", "transfer", "--scale", "1"}).out;
  // Takes the last "began" entry so that an earlier, successful download is not matched.
  const auto began = trail.rfind(" began ");
  ASSERT_NE(began, std::string::npos) << trail;
  EXPECT_NE(trail.find(" failed ", began), std::string::npos) << trail;
}

TEST_F(PromoTableCliTest, ReferenceTablesAndPicturesGoToTheScaleAndBack) {
  prepare(current_ = 1);
  ok({"dept", "add", "--no", "3", "--name", "果蔬"});
  ok({"group", "add", "--no", "12", "--name", "苹果类", "--dept", "3"});
  ok({"tax", "add", "--no", "1", "--taxrate", "17", "--taxtype", "0"});
  // A non-numeric rate is refused with the field's caption and the value in quotes.
  refused({"tax", "add", "--no", "2", "--taxrate", "x", "--taxtype", "0"},
          "税率: 'x' 不是有效的数字");
  const fs::path origins = dir_ / "addr.txt";
  // The blank line and the line without a comma are skipped, so only two origin rows are imported.
  writeBytes(origins, bytesOf("001,山东\n\nno comma\n002,河北\n"));
  EXPECT_EQ(unmatched(ok({"origin", "import", origins.string()}).out, {"2 origin rows imported"}),
            std::nullopt);
  // Code A appears twice; the second line is refused and, as the next list shows, the earlier rows
  // stay.
  writeBytes(origins, bytesOf("A,a\nA,b\n"));
  refused({"origin", "import", origins.string()}, "第 2 行: ");
  EXPECT_EQ(unmatched(ok({"origin", "list"}).out, {"1 +001 +山东", "2 +002 +河北"}), std::nullopt);
  ok({"brand", "add", "--no", "4", "--code", "B4", "--name", "Acme"});

  for (const char* noun : {"dept", "group", "tax", "origin", "brand"}) ok({noun, "download", "--scale", "1"});
  EXPECT_EQ(records(link::kFileDepartment), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(records(link::kFileMainGroup), (std::vector<std::uint32_t>{12}));
  EXPECT_EQ(records(link::kFileTax), (std::vector<std::uint32_t>{1}));
  // Origins are numbered by row, 1 and 2, not by their codes 001 and 002.
  EXPECT_EQ(records(link::kFileOrigin), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(records(link::kFileBrand), (std::vector<std::uint32_t>{4}));

  // Deleting locally and then receiving shows that the rows come back from the scale.
  ok({"tax", "delete", "--no", "1"});
  ok({"dept", "delete", "--no", "3"});
  for (const char* noun : {"dept", "group", "tax"}) ok({noun, "receive", "--scale", "1"});
  // The received tax rate is listed with four decimals.
  EXPECT_EQ(unmatched(ok({"tax", "list"}).out, {"1 +17\\.0000 +0"}), std::nullopt);
  EXPECT_EQ(unmatched(ok({"dept", "list"}).out, {"3 +果蔬"}), std::nullopt);
  // PLUs come back the same way.
  ok({"plu", "download", "--scale", "1"});
  ok({"plu", "delete", "--no", "6"});
  refused({"plu", "show", "--no", "6"}, "商品 6 不存在");
  ok({"plu", "receive", "--scale", "1"});
  EXPECT_NE(ok({"plu", "show", "--no", "6"}).out.find("梨"), std::string::npos);

  const fs::path picture = dir_ / "5.png";
  // 1000 bytes that begin with the 8-byte PNG signature.
  std::vector<std::uint8_t> png(1000, 7);
  std::copy_n("\x89PNG\r\n\x1A\n", 8, png.begin());
  writeBytes(picture, png);
  ok({"image", "put", "5", picture.string()});
  const fs::path big = dir_ / "6.png";
  // A picture of 65536 bytes is refused, and the message gives its size.
  writeBytes(big, std::vector<std::uint8_t>(65536, 1));
  refused({"image", "put", "6", big.string()}, "商品 6 的图片有 65536 字节");
  // Only PLU 5 has a stored picture, so the library download sends one record.
  ok({"image", "download", "--library", "--scale", "1"});
  EXPECT_EQ(records(link::kFilePLUImage), (std::vector<std::uint32_t>{5}));
  // A file list that holds a picture that is too big is refused.
  refused({"image", "download", "--files", picture.string(), big.string(), "--scale", "1"},
          "商品 6 的图片有 65536 字节");
  // Ten bytes without a PNG signature are still taken; the record number 6 comes from the file
  // name.
  const fs::path six = dir_ / "6.jpg";
  writeBytes(six, std::vector<std::uint8_t>(10, 6));
  ok({"image", "download", "--files", six.string(), picture.string(), "--scale", "1"});
  EXPECT_EQ(records(link::kFilePLUImage), (std::vector<std::uint32_t>{5, 6}));
  // The scale holds the file's bytes unchanged as record 6.
  EXPECT_EQ(sims_->scale(1).recordBody(link::kFilePLUImage, 6), std::vector<std::uint8_t>(10, 6));
}

}  // namespace
}  // namespace steelyard::jobs
