// The file and record job bases and the generic jobs against a simulated scale.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/jobs/chunked_file_jobs.h"
#include "core/jobs/delete_jobs.h"
#include "core/jobs/file_name_jobs.h"
#include "core/jobs/log_file_jobs.h"
#include "core/jobs/mac_job.h"
#include "core/jobs/upload_jobs.h"
#include "core/link/scale_files.h"
#include "job_test_support.h"

namespace steelyard::jobs {
namespace {

using namespace testing;
using Bytes = std::vector<std::uint8_t>;

// Copies the stream's bytes so they can be compared with a vector.
Bytes bytesOf(const link::MemoryStream& s) { return s.vector(); }

// One set of four simulated scales is shared by the whole suite. SetUp clears every scale's faults
// so none leak into the next test. Files on the scales are not reset, so each test puts or deletes
// the files it uses.
class FileJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sims_ = new SimScales(loopbackAddresses("127.0.5", 1, 4)); }
  static void TearDownTestSuite() {
    delete sims_;
    sims_ = nullptr;
  }
  void SetUp() override {
    for (std::size_t i = 0; i < sims_->size(); ++i) sims_->scale(i).setFaults({});
  }
  static sim::Scale& scale(std::size_t i = 0) { return sims_->scale(i); }
  static std::string address(std::size_t i = 0) { return sims_->address(i); }

  // Writes the bytes to a file in a per-test temp directory, made on first use and removed in
  // TearDown.
  std::filesystem::path tempFile(const std::string& name, const Bytes& content) {
    if (dir_.empty()) dir_ = uniqueTempDir("sy-jobs-files");
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    return path;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  static SimScales* sims_;
  std::filesystem::path dir_;
};
SimScales* FileJobs::sims_ = nullptr;

// Progress is the whole percent of records received: 1 of 3 gives 33, 2 of 3 gives 66, then 100.
TEST_F(FileJobs, ReceivingAFileKeepsTheRecordImagesInOrderWithProgressSteps) {
  scale().putFileImage(0x40, makeFileImage(3));
  auto target = std::make_shared<link::MemoryStream>();
  TUploadFileToStreamThread job(address(), 0x40, target, {});
  EventLog log;
  runToEnd(job, fastSettings(), &log);
  EXPECT_EQ(bytesOf(*target), makeFileImage(3));
  EXPECT_EQ(log.only("progress:"),
            (std::vector<std::string>{"progress:33", "progress:66", "progress:100"}));
  // The upload is built without a scale number, and its events carry 0.
  EXPECT_EQ(log.numbers().front(), 0);  // uploads report scale number 0
  EXPECT_TRUE(job.succeeded());
}

// A deleted file has no records: nothing is written, and progress still reports 100 once.
TEST_F(FileJobs, ReceivingAnEmptyFileLeavesAnEmptyTargetAtFullProgress) {
  scale().deleteFile(0x41);
  auto target = std::make_shared<std::ostringstream>();
  TUploadFileToStreamThread job(address(), 0x41, std::shared_ptr<std::ostream>(target), {});
  EventLog log;
  runToEnd(job, fastSettings(), &log);
  EXPECT_TRUE(target->str().empty());
  EXPECT_EQ(log.only("progress:"), std::vector<std::string>{"progress:100"});
  EXPECT_TRUE(job.succeeded());
}

TEST_F(FileJobs, ReceivingOneRecordKeepsOneRecordImage) {
  scale().putFileImage(0x42, makeFileImage(5, 7));
  auto target = std::make_shared<link::MemoryStream>();
  TUploadRecordToStreamThread job(address(), 0x42, 4, target);
  runToEnd(job, fastSettings());
  const Bytes all = makeFileImage(5, 7);
  // makeFileImage(5, 7) gives 13-byte records (a 6-byte head plus a 7-byte body), so record 4 is
  // bytes 39 to 51.
  const Bytes fourth(all.begin() + 3 * 13, all.begin() + 4 * 13);  // 6 + 7 bytes each
  EXPECT_EQ(bytesOf(*target), fourth);
}

TEST_F(FileJobs, UploadsReportOnceAndDoNotRetry) {
  sim::Faults faults;
  // A rule with no record number returns E5 for any request on file 0x43, so counting the records
  // fails.
  faults.statusRules.push_back({0x43, std::nullopt, 0xE5});
  scale().setFaults(faults);
  auto target = std::make_shared<link::MemoryStream>();
  TUploadFileToStreamThread job(address(), 0x43, target, {});
  EventLog log;
  runToEnd(job, fastSettings(5), &log);
  // ErrorTryCount 5 still gives a single failure, because uploads are not retried.
  EXPECT_EQ(log.only("failed:"), std::vector<std::string>{"failed:统计文件 (43) 的记录数发生错误. 错误代码是: E5"});
  EXPECT_FALSE(job.succeeded());
}

TEST_F(FileJobs, LogFilesKeepOnlyTheBodiesBackToBack) {
  const Bytes image = makeFileImage(3, 5);
  scale().putFileImage(link::kFileSystemLog, image);
  auto target = std::make_shared<link::MemoryStream>();
  TUploadSYSLOGThread job(address(), 99, target, {});
  runToEnd(job, fastSettings());
  Bytes bodies;
  // Records here are 11 bytes (6-byte head plus 5-byte body). The job keeps only bytes r*11+6 to
  // r*11+11 of each record, joined.
  for (int r = 0; r < 3; ++r) bodies.insert(bodies.end(), image.begin() + r * 11 + 6, image.begin() + r * 11 + 11);
  EXPECT_EQ(bytesOf(*target), bodies);
}

// A file image received from scale 0, saved to disk and sent by name to scale 1 arrives byte for
// byte.
TEST_F(FileJobs, AFileReceivedAndSentBackByNameIsReproduced) {
  const Bytes image = makeFileImage(12, 30);
  scale(0).putFileImage(link::kFilePLU, image);
  auto target = std::make_shared<link::MemoryStream>();
  TUploadFileToStreamThread recv(address(0), link::kFilePLU, target, {});
  runToEnd(recv, fastSettings());
  const auto saved = tempFile("plu.img", bytesOf(*target));

  scale(1).deleteFile(link::kFilePLU);
  TDownloadPLUFileNameThread send(address(1), 2, saved.string(), {});
  runToEnd(send, fastSettings());
  EXPECT_TRUE(send.succeeded()) << send.errorMessage();
  EXPECT_EQ(scale(1).fileImage(link::kFilePLU), image);
}

TEST_F(FileJobs, ARetriedSendByNameStartsAgainFromTheFirstRecord) {
  const Bytes image = makeFileImage(10);
  const auto saved = tempFile("retry.img", image);
  scale().deleteFile(link::kFileText);
  sim::Faults faults;
  // The scale drops the connection after four records, so the first attempt fails part-way.
  faults.closeAfterRecords = 4;  // the first attempt breaks off mid-file
  scale().setFaults(faults);
  TDownloadTEXTFileNameThread job(address(), 1, saved.string(), {});
  EventLog log;
  log.attach(job);
  auto failed = job.OnFailed;
  job.OnFailed = [&](TDownloadThread& s, const std::string& ip, int n, const std::string& m) {
    failed(s, ip, n, m);
    scale().setFaults({});  // the scale behaves on the next attempt
  };
  runToEnd(job, fastSettings(2));
  EXPECT_EQ(log.only("failed:").size(), 1u);
  EXPECT_TRUE(job.succeeded()) << job.errorMessage();
  // A whole image after one failure shows the retry sent from record 1 again, not only the records
  // the first attempt missed.
  EXPECT_EQ(scale().fileImage(link::kFileText), image);  // the whole file, not its tail
}

// An image 4 bytes short is not whole records. It is reported once, before any begin, even with
// ErrorTryCount 3.
TEST_F(FileJobs, ACutSourceImageIsReportedOnceWithoutAnyAttempt) {
  Bytes image = makeFileImage(3);
  image.resize(image.size() - 4);
  const auto saved = tempFile("cut.img", image);
  TDownloadSHOPFileNameThread job(address(), 1, saved.string(), {});
  EventLog log;
  runToEnd(job, fastSettings(3), &log);
  ASSERT_EQ(log.only("failed:").size(), 1u);
  EXPECT_TRUE(log.only("begin").empty());
}

// Firmware goes out in 65535-byte chunks. Chunk i has record number 100000 + i, and the last chunk
// gets 10000 more: one chunk is 110000. 150000 bytes make 65535 + 65535 + 18930 in records 100000,
// 100001 and 110002. An empty file writes no record and still succeeds.
TEST_F(FileJobs, ChunkedFilesGoOutAsNumberedChunks) {
  struct Case {
    std::size_t size;
    std::vector<std::pair<std::uint32_t, std::size_t>> chunks;
  } cases[] = {
      {0, {}},
      {65535, {{110000, 65535}}},
      {150000, {{100000, 65535}, {100001, 65535}, {110002, 18930}}},
  };
  for (const Case& c : cases) {
    Bytes content(c.size);
    // Position-dependent bytes make a misplaced or swapped chunk show up in the joined comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    const auto path = tempFile("firmware.bin", content);
    scale().deleteFile(link::kFileFirmware);
    TDownloadFileNameFireWareThread job(address(), 1, path.string(), {});
    runToEnd(job, fastSettings());
    EXPECT_TRUE(job.succeeded()) << job.errorMessage();
    ASSERT_EQ(scale().recordCount(link::kFileFirmware), c.chunks.size()) << c.size;
    Bytes joined;
    for (auto [record, size] : c.chunks) {
      const auto body = scale().recordBody(link::kFileFirmware, record);
      ASSERT_TRUE(body) << record;
      EXPECT_EQ(body->size(), size);
      joined.insert(joined.end(), body->begin(), body->end());
    }
    EXPECT_EQ(joined, content);
  }
}

// Deleting record 3 of 4 leaves three records and no body for 3, and deleting the file then leaves
// none.
TEST_F(FileJobs, DeletingAFileAndARecord) {
  scale().putFileImage(0x44, makeFileImage(4));
  TDeleteRecordThread deleteRecord(address(), 1, 0x44, 3);
  runToEnd(deleteRecord, fastSettings());
  EXPECT_EQ(scale().recordCount(0x44), 3u);
  EXPECT_FALSE(scale().recordBody(0x44, 3));

  TDeleteFileThread deleteFile(address(), 1, 0x44, {});
  runToEnd(deleteFile, fastSettings());
  EXPECT_EQ(scale().recordCount(0x44), 0u);
}

TEST_F(FileJobs, RefusedDeleteAndInvalidRecordNumbers) {
  sim::Faults faults;
  // E1 only for record 25 of file 0x25.
  faults.statusRules.push_back({0x25, 25, 0xE1});
  scale().setFaults(faults);
  TDeleteRecordThread refused(address(), 1, 0x25, 25);
  EventLog log;
  runToEnd(refused, fastSettings(1), &log);
  // ErrorTryCount 1 gives two attempts, each with the same message.
  EXPECT_EQ(log.only("failed:"),
            std::vector<std::string>(2, "failed:删文件 (25) 的记录 (25) 发生错误. 错误代码是: E1"));

  // Record numbers 0 and 100000000 are rejected before any attempt: one failure and no begin.
  for (std::int64_t bad : {std::int64_t{0}, std::int64_t{100000000}}) {
    TDeleteRecordThread invalid(address(), 1, 0x25, bad);
    EventLog badLog;
    runToEnd(invalid, fastSettings(3), &badLog);
    EXPECT_EQ(badLog.only("failed:").size(), 1u) << bad;  // once, no attempt
    EXPECT_TRUE(badLog.only("begin").empty());
  }
}

class CountingMacSource : public MacAddressSource {
 public:
  // Each take advances the counter, so index tells how many addresses were taken.
  MacAddress takeMacAddress() override { return macAddressOfIndex(++index); }
  std::uint64_t index = 0;
};

// The address is 26 3F followed by the low 32 bits of the counter, high byte first. So 257 gives
// ...01 01, and 0x1'0000'0002 loses its upper bits and gives ...00 02.
TEST(MacAddress, FromTheCounterValue) {
  EXPECT_EQ(macAddressOfIndex(1), (MacAddress{0x26, 0x3F, 0, 0, 0, 1}));
  EXPECT_EQ(macAddressOfIndex(257), (MacAddress{0x26, 0x3F, 0, 0, 1, 1}));
  EXPECT_EQ(macAddressOfIndex(0x1'0000'0002ULL), (MacAddress{0x26, 0x3F, 0, 0, 0, 2}));
}

TEST_F(FileJobs, ARetriedMacJobSendsTheAddressItHasJustTaken) {
  auto source = std::make_shared<CountingMacSource>();
  scale().deleteFile(link::kFileHardware);
  sim::Faults faults;
  // E4 on writing record 2 of the hardware file fails the first attempt, and the hook below clears
  // it for the retry.
  faults.statusRules.push_back({link::kFileHardware, 2, 0xE4});
  scale().setFaults(faults);
  TDownloadMACThread job(address(), 1, std::shared_ptr<MacAddressSource>(source), {});
  EventLog log;
  log.attach(job);
  auto failed = job.OnFailed;
  job.OnFailed = [&](TDownloadThread& s, const std::string& ip, int n, const std::string& m) {
    failed(s, ip, n, m);
    scale().setFaults({});
  };
  runToEnd(job, fastSettings(3));
  EXPECT_TRUE(job.succeeded()) << job.errorMessage();
  // Two takes mean each attempt took a fresh address, and record 2 holds the second one.
  EXPECT_EQ(source->index, 2u);
  // The stored body is a length byte of 6 followed by the six address bytes.
  EXPECT_EQ(scale().recordBody(link::kFileHardware, 2), (Bytes{6, 0x26, 0x3F, 0, 0, 0, 2}));
}

// A database-less download that answers CanBatchWrite, to see both write paths.
class BatchableJob : public TDownloadFileDocumentThread {
 public:
  BatchableJob(std::string ip, int records) : TDownloadFileDocumentThread(std::move(ip), 1, {}, {}), n_(records) {}
  static std::string JobCaption() { return "batchable"; }
  std::string caption() const override { return JobCaption(); }

 protected:
  int RecordCount() override { return n_; }
  bool CanBatchWrite() override { return true; }
  std::uint8_t FileNo() override { return 0x45; }
  // Each record gets a 9-byte body filled with its RecordIndex as record number, then defers to
  // the base NextRecord.
  void NextRecord(link::MemoryStream& s, std::uint32_t& recordNo, std::size_t& length) override {
    // Past n_ it returns before writing anything or calling the base NextRecord.
    if (RecordIndex > n_) return;
    const Bytes body(9, static_cast<std::uint8_t>(RecordIndex));
    s.write(body);
    recordNo = static_cast<std::uint32_t>(RecordIndex);
    length = body.size();
    TDownloadFileDocumentThread::NextRecord(s, recordNo, length);
  }

 private:
  int n_;
};

// The job always answers CanBatchWrite true, and only the setting varies. Off, five records go in
// one CMD_WRITE_FILE. On, they go in one CMD_WRITE_FILE_BLOCK.
TEST_F(FileJobs, BlockWriteOnlyWhenTheSettingAndTheJobAllowIt) {
  for (bool batch : {false, true}) {
    scale().deleteFile(0x45);
    const auto blocksBefore = scale().servedCommands(link::CMD_WRITE_FILE_BLOCK);
    const auto writesBefore = scale().servedCommands(link::CMD_WRITE_FILE);
    JobSettings settings = fastSettings();
    settings.batchWriteRecord = batch;
    BatchableJob job(address(), 5);
    runToEnd(job, settings);
    EXPECT_TRUE(job.succeeded()) << job.errorMessage();
    EXPECT_EQ(scale().recordCount(0x45), 5u);
    EXPECT_EQ(scale().servedCommands(link::CMD_WRITE_FILE_BLOCK) - blocksBefore, batch ? 1u : 0u);
    EXPECT_EQ(scale().servedCommands(link::CMD_WRITE_FILE) - writesBefore, batch ? 0u : 1u);
  }
}

// With zero records one write command is still sent and progress reaches 100.
TEST_F(FileJobs, NothingToSendStillEndsTheFileAndReachesFullProgress) {
  scale().putFileImage(0x45, makeFileImage(2));
  const auto writes = [&] {
    return scale().servedCommands(link::CMD_WRITE_FILE) + scale().servedCommands(link::CMD_WRITE_FILE_BLOCK);
  };
  const std::uint64_t before = writes();
  BatchableJob job(address(), 0);
  EventLog log;
  runToEnd(job, fastSettings(), &log);
  EXPECT_TRUE(job.succeeded());
  EXPECT_EQ(writes() - before, 1u);
  // The two records already in file 0x45 survive the empty write.
  EXPECT_EQ(scale().fileImage(0x45), makeFileImage(2));  // a keyed file: an empty write removes nothing
  EXPECT_EQ(log.only("progress:"), std::vector<std::string>{"progress:100"});
}

TEST_F(FileJobs, StopDuringAWriteEndsTheFileWithTheEndMarker) {
  const Bytes image = makeFileImage(300);
  const auto saved = tempFile("long.img", image);
  scale().deleteFile(link::kFileKeyset);
  sim::Faults slow;
  // Each reply is delayed 3 ms so the stop lands while records are still being written.
  slow.replyDelayMs = 3;
  scale().setFaults(slow);
  TDownloadPLUKEYSETFileNameThread job(address(), 1, saved.string(), {});
  EventLog log;
  log.attach(job);
  auto progress = job.OnProgress;
  job.OnProgress = [&](TDownloadThread& s, const std::string& ip, int n, int p) {
    progress(s, ip, n, p);
    // Stops the job from its own progress handler once 10% has been reported.
    if (p >= 10) s.terminate();
  };
  runToEnd(job, fastSettings());
  const std::size_t kept = scale().recordCount(link::kFileKeyset);
  // The scale keeps a file only after the end marker: a shorter, whole file.
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, 300u);
  // The scale kept the first kept records whole (26 bytes each here) and nothing after them.
  const Bytes head(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kept * 26));
  EXPECT_EQ(scale().fileImage(link::kFileKeyset), head);
  EXPECT_FALSE(job.succeeded());
  EXPECT_EQ(log.only("done").size(), 0u);
  // A stopped job ends with this one failure line and no done event.
  EXPECT_EQ(log.only("failed:"), std::vector<std::string>{"failed:功能已停止, 未执行完成."});
}

}  // namespace
}  // namespace steelyard::jobs
