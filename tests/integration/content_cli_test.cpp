// The commands for the scale documents as an operator runs them.
#include <SQLiteCpp/SQLiteCpp.h>

#include "cli_fixture.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/store/data_folder.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// Two simulated scales at `127.0.22.x`, shared by the suite.
class ContentCliTest : public CliTest {
 protected:
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.22", 1, 2)); }

  // Scale 1 of the database is simulated scale i; PLU 6 "苹果" in group 0.
  void prepare(std::size_t i) {
    addScale(i);
    SQLite::Database db((home() / "DB" / "MainData.db").string(), SQLite::OPEN_READWRITE);
    db.exec("insert into XBAS_PLU_MAIN (PLUNO, ITEMCODE, PLUNAME) values (6, '0006', '苹果')");
  }
};

TEST_F(ContentCliTest, TheCheckedCommandsWorkAsWritten) {
  prepare(0);
  sim::Scale& scale = sims_->scale(0);
  // `seed` gives the scale content, including the parameters file that `spec receive` reads.
  scale.seed();
  const std::string img = (dir_ / "P.img").string();
  const std::string png = (dir_ / "FILE.png").string();
  // The PNG signature followed by four zero bytes. The logo is expected on the scale exactly as
  // these bytes.
  writeBytes(png, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0});

  EXPECT_EQ(unmatched(ok({"spec", "receive", "--scale", "1", "--path", img}).out, {"\\d+ parameters received into .*"}),
            std::nullopt);
  const auto params = scale.fileImage(link::kFileParameters);
  // The received file must equal the scale's parameters file byte for byte.
  EXPECT_EQ(readAll(img), std::string(params.begin(), params.end()));
  EXPECT_EQ(unmatched(ok({"spec", "show", "--path", img}).out, {"SPEC-\\d{4}\\..*  \\[.*\\]"}), std::nullopt);

  ok({"clerk", "add", "--id", "5", "--name", "王五"});
  ok({"clerk", "send", "--scale", "1"});
  const auto clerk = scale.recordBody(link::kFileClerk, 5);
  ASSERT_TRUE(clerk);
  // The clerk's name sits in body bytes 2 to 7. "王五" is six bytes in UTF-8.
  EXPECT_EQ(std::string(clerk->begin() + 2, clerk->begin() + 8), "王五");

  ok({"keys", "assign", "--scale", "1", "--layer", "2", "--key", "7", "--plu", "6"});
  ok({"keys", "send", "--scale", "1"});
  // One assigned key still sends a full keyset of 168 records.
  EXPECT_EQ(scale.recordCount(link::kFileKeyset), 168u);
  // Record 2000007 matches layer 2, key 7 (2·1000000 + 7). Its body ends with PLU 6.
  EXPECT_EQ(*scale.recordBody(link::kFileKeyset, 2000007), (std::vector<std::uint8_t>{0, 0, 0, 6}));

  ok({"logo", "set", "1", png});
  ok({"logo", "send", "--scale", "1"});
  EXPECT_EQ(*scale.recordBody(link::kFileLogo, 1), bytesOf(readAll(png)));

  ok({"env", "send", "--scale", "1"});
  EXPECT_EQ(scale.recordCount(link::kFileEnvironment), 10u);
  ok({"time", "sync", "--scale", "1"});
  // `time sync` rewrites environment record 1 with a 7-byte body.
  EXPECT_EQ(scale.recordBody(link::kFileEnvironment, 1)->size(), 7u);
  EXPECT_EQ(unmatched(ok({"time", "show", "--scale", "1"}).out, {"\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"}),
            std::nullopt);
}

TEST_F(ContentCliTest, RefusedInputChangesNothing) {
  prepare(1);
  const std::string big = (dir_ / "big.png").string();
  // 65536 bytes starting with `0x89` is refused as too large.
  std::vector<std::uint8_t> bytes(65536, 0);
  bytes[0] = 0x89;
  writeBytes(big, bytes);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"logo", "set", "1", big}, "文件太大。"},
      {{"clerk", "add", "--id", "-3", "--name", "x"}, "登录账号: -3 超出 1..99999999"},
      {{"clerk", "add", "--id", "7", "--password", "123456789"}, "店员 7 的登录密码超出范围 (0 到 99999999)"},
      {{"keys", "assign", "--scale", "1", "--key", "1", "--plu", "99"}, "商品 99 不存在"},
  };
  // Each refused command must exit non-zero and print its own message on stderr.
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_NE(r.exitCode, 0) << describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << describe(r);
  }
  // Because the key assignment was refused, there are no keys to send. The send exits 1 and writes
  // nothing to the scale.
  const CliRun send = run({"keys", "send", "--scale", "1"});
  EXPECT_EQ(send.exitCode, 1);
  EXPECT_NE(send.out.find("电子秤 1 没有预设键, 未下传."), std::string::npos) << describe(send);
  EXPECT_EQ(sims_->scale(1).recordCount(link::kFileKeyset), 0u);
  // An empty clerk list shows that neither refused `clerk add` stored anything.
  EXPECT_EQ(ok({"clerk", "list"}).out, "");
}

}  // namespace
}  // namespace steelyard::jobs
