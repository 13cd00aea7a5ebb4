// Reads that end early as an operator meets them: a scale that ends a file
// before the count it gave, switches off or cuts the connection mid-file.
// Such a run fails naming the numbers, a database receive keeps nothing, and
// a PC file being received into stays as it was.
#include <SQLiteCpp/SQLiteCpp.h>

#include "cli_fixture.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// Simulated scales at `127.0.26.x`. The helpers open the station database on each call, so they
// see whatever the command's process committed.
class CountedReadCliTest : public CliTest {
 protected:
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.26", 1, 2)); }

  void exec(const std::string& sql) {
    SQLite::Database db((home() / "DB" / "MainData.db").string(), SQLite::OPEN_READWRITE);
    db.exec(sql);
  }
  std::int64_t count(const std::string& sql) {
    SQLite::Database db((home() / "DB" / "MainData.db").string(), SQLite::OPEN_READONLY);
    return db.execAndGet(sql).getInt64();
  }
  // Record numbers of a simulated scale's file, in image order.
  std::vector<std::uint32_t> records(std::size_t i, std::uint8_t file) {
    const auto image = sims_->scale(i).fileImage(file);
    link::ByteReader r(image);
    std::vector<std::uint32_t> out;
    while (!r.atEnd()) out.push_back(link::ReadRecordImage(r).recordNo);
    return out;
  }
};

TEST_F(CountedReadCliTest, AFileTheScaleEndsBeforeItsCountFailsNamingBothNumbers) {
  addScale(0);
  sim::Scale& scale = sims_->scale(0);
  scale.seed();  // sales (48) and parameters (17)
  for (int n = 1; n <= 10; ++n)
    exec("insert into XBAS_PLU_MAIN (PLUNO, ITEMCODE, PLUNAME) values (" + std::to_string(n) + ", '" +
         std::to_string(n) + "', 'P" + std::to_string(n) + "')");
  for (int n = 1; n <= 5; ++n)
    exec("insert into XBAS_DEPT (DPTNO, NAME) values (" + std::to_string(n) + ", 'D" + std::to_string(n) +
         "')");
  // Downloading puts the PLU and department rows on the scale, so the receives below have complete
  // files to read.
  ok({"plu", "download", "--scale", "1"});
  ok({"dept", "download", "--scale", "1"});
  // A complete receive would bring the rows back.
  exec("delete from XBAS_PLU_MAIN");
  exec("delete from XBAS_DEPT");
  // The PC files start with known contents, so any overwrite by a failed receive shows up.
  const fs::path params = dir_ / "params.img";
  const fs::path image = dir_ / "plu.img";
  writeBytes(params, bytesOf("old parameters"));
  writeBytes(image, bytesOf("old image"));

  struct Case {
    const char* name;
    std::uint8_t file;
    std::vector<std::string> args;
  } cases[] = {
      {"sales collect", link::kFileSales, {"sales", "collect", "--scale", "1"}},
      {"plu receive", link::kFilePLU, {"plu", "receive", "--scale", "1"}},
      {"dept receive", link::kFileDepartment, {"dept", "receive", "--scale", "1"}},
      {"parameter receive",
       link::kFileParameters,
       {"spec", "receive", "--scale", "1", "--path", params.string()}},
      {"read-file", link::kFilePLU, {"read-file", ip(0), "37", "--port", port(0), "--out", image.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto numbers = records(0, c.file);
    // At least four records are needed so that half of them is at least 2 and the cut falls inside
    // the file.
    ASSERT_GE(numbers.size(), 4u);
    const std::size_t received = numbers.size() / 2;
    // The scale answers with an error at record `numbers[received]`, so exactly `received` records
    // arrive. With 10 records, `received` is 5, the fault targets the sixth, and the run must
    // report "收到 5 笔, 应有 10 笔".
    scale.setFault("error=" + std::to_string(c.file) + "/" + std::to_string(numbers[received]) + ":E5");
    const CliRun r = run(c.args);
    // Faults are cleared right after the run, so the next case reads a healthy scale.
    scale.setFaults({});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    const std::string figures =
        "收到 " + std::to_string(received) + " 笔, 应有 " + std::to_string(numbers.size()) + " 笔";
    EXPECT_NE((r.out + r.err).find(figures), std::string::npos) << describe(r);
    // A cut-short run must not print the completion message.
    EXPECT_EQ((r.out + r.err).find("功能执行完成"), std::string::npos) << describe(r);
  }
  // Database receives keep nothing; PC files stay as they were; the whole
  // transactions stored before the cut stay, as the log says.
  EXPECT_EQ(count("select count(*) from XBAS_PLU_MAIN"), 0);
  EXPECT_EQ(count("select count(*) from XBAS_DEPT"), 0);
  EXPECT_EQ(readAll(params), "old parameters");
  EXPECT_EQ(readAll(image), "old image");
  // Sales collect keeps the whole transactions it stored before the cut.
  EXPECT_GT(count("select count(*) from POS_HEAD"), 0);
}

// Simulated scale 1 holds a 20-record PLU file. Every failing case must leave the target with its
// old contents.
TEST_F(CountedReadCliTest, AReceiveIntoAPcFileReplacesItOnlyWhenItCompleted) {
  addScale(1);
  sim::Scale& scale = sims_->scale(1);
  scale.putFileImage(link::kFilePLU, makeFileImage(20));
  const fs::path target = dir_ / "received.img";
  const std::string old = "the image received last week";
  const std::string scaleAddress = ip(1) + ":" + port(1);

  struct Case {
    const char* name;
    std::string address;
    std::string fault;  // empty: none
    std::vector<std::string> job;
  } cases[] = {
      {"scale off", closedAddress(), "", {"recv-file", "--file", "37"}},
      {"closed mid-file", scaleAddress, "close-after=8", {"recv-file", "--file", "37"}},
      {"error status mid-file", scaleAddress, "error=37/11:E5", {"recv-file", "--file", "37"}},
      {"one record, scale off", closedAddress(), "", {"recv-record", "--file", "37", "--record", "3"}},
      {"log file, scale off", closedAddress(), "", {"recv-syslog"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old contents are rewritten for each case, so every case checks its own run.
    writeBytes(target, bytesOf(old));
    if (!c.fault.empty()) scale.setFault(c.fault);
    std::vector<std::string> args = {"job", "run"};
    args.insert(args.end(), c.job.begin(), c.job.end());
    args.insert(args.end(),
                {"--addr", c.address, "--path", target.string(), "--retries", "1", "--interval", "0"});
    const CliRun r = run(args);
    scale.setFaults({});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_EQ(readAll(target), old);
  }
  // A complete receive with no fault replaces the target with the scale's file.
  const CliRun r =
      run({"job", "run", "recv-file", "--file", "37", "--addr", scaleAddress, "--path", target.string()});
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  const auto image = makeFileImage(20);
  EXPECT_EQ(readAll(target), std::string(image.begin(), image.end()));
  // The receive must not leave a temporary file next to the target.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file left next to the target";
}

}  // namespace
}  // namespace steelyard::jobs
