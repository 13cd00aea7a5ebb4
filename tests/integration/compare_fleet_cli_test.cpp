// A scale compared with the station, and whole scales backed up and
// restored, as an operator runs them against simulated scales.
#include <algorithm>

#include "cli_fixture.h"
#include "core/content/scale_backup.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// Fixture for this file's tests. The simulated scales are made once for the suite and held in the
// shared `sims_`, so one test's writes would reach the next if `SetUp` did not reset them.
class CompareFleetCliTest : public CliTest {
 protected:
  // Scales 0 and 1 are backed up, 2 and 3 restored to; each test sees them
  // emptied first.
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.124", 1, 4)); }

  // Resets every simulated scale before each test. It drops faults, restores the default identity
  // and empties each file except `kFileSystemInfo`, which stays as the simulator holds it.
  void SetUp() override {
    CliTest::SetUp();
    for (std::size_t i = 0; i < sims_->size(); ++i) {
      auto& scale = sims_->scale(i);
      // Undoes the `error=`, `refuse=` and other faults that earlier tests set.
      scale.setFault("clear");
      // The protocol-version test gives scale 2 another identity; this puts the default back.
      scale.setIdentity({});
      for (const std::uint8_t file : scale.files())
        if (file != link::kFileSystemInfo) scale.putFileImage(file, {});
    }
  }

  // Registers simulated scale `sim` under database scale number `no`, by its loopback address and
  // port. For example, `addScaleNo(3, 2)` makes scale 3 talk to simulated scale 2.
  void addScaleNo(int no, std::size_t sim) {
    ok({"scale", "add", "--no", std::to_string(no), "--addr", ip(sim) + ":" + port(sim)});
  }

  // Scale 1 got PLUs 1-3 and then the station changed: PLU 4 is new, PLU 9
  // was deleted, PLU 2 renamed.
  void driftApart() {
    // The end state: the station holds PLUs 1, 2 ("renamed"), 3 and 4, and the scale holds 1, 2
    // ("p2"), 3 and 9. A compare therefore finds one record missing (4), one extra (9) and one
    // differing (2).
    addScale(0);
    // PLU 9 is added and downloaded before it is deleted, so afterwards it exists only on the
    // scale.
    for (const char* no : {"1", "2", "3", "9"})
      ok({"plu", "add", "--no", no, "--name", std::string("p") + no});
    ok({"plu", "download", "--scale", "1"});
    ok({"plu", "add", "--no", "4", "--name", "p4"});
    ok({"plu", "delete", "--no", "9"});
    ok({"plu", "edit", "--no", "2", "--name", "renamed"});
  }

  // Walks the file image record by record with `ReadRecordImage` until the reader is at its end.
  // It returns the record numbers in the order the image stores them.
  static std::vector<std::uint32_t> recordNumbers(sim::Scale& scale, std::uint8_t file) {
    std::vector<std::uint32_t> out;
    const auto image = scale.fileImage(file);
    link::ByteReader r(image);
    while (!r.atEnd()) out.push_back(link::ReadRecordImage(r).recordNo);
    return out;
  }

  // True only when every file in `backupFiles()` holds zero records. The refused restores use it
  // to show that nothing reached the target scale.
  static bool holdsNothing(sim::Scale& scale) {
    return std::ranges::all_of(content::backupFiles(), [&](const content::BackupFile& f) {
      return scale.recordCount(f.number) == 0;
    });
  }

  // The one folder a backup run made under `to`.
  static fs::path runFolder(const fs::path& to) {
    // A backup run is expected to create exactly one folder under `to`.
    std::vector<fs::path> runs;
    for (const auto& entry : fs::directory_iterator(to)) runs.push_back(entry.path());
    EXPECT_EQ(runs.size(), 1u);
    // With no folder it returns `to` itself, so callers still build a path and the failed
    // `EXPECT_EQ` reports the problem.
    return runs.empty() ? to : runs.front();
  }
  // The per-scale folder inside the run folder, named by `backupFolderName` from the scale number
  // and its `ip:port`.
  static fs::path scaleFolder(const fs::path& to, int no, std::size_t sim) {
    return runFolder(to) / content::backupFolderName(no, ip(sim) + ":" + port(sim));
  }

  // A record numbered past every other in each file a restore empties: a
  // used replacement scale's own.
  static void addForeignRecords(sim::Scale& scale) {
    // Only files that a restore empties first get the extra record. The record goes after the
    // records the scale already holds, so it is the highest-numbered one.
    for (const auto& f : content::backupFiles()) {
      if (!f.emptiedFirst()) continue;
      link::MemoryStream image;
      const auto held = scale.fileImage(f.number);
      image.write(held.data(), held.size());
      // The body carries the file number, so each file's foreign record differs from the others.
      const std::uint8_t body[] = {0xEE, f.number};
      link::WriteRecordImage(image, 99999, body);
      scale.putFileImage(f.number, image.bytes());
    }
  }

  // Sample content in every backed-up file of a scale, distinct per scale.
  static void fill(sim::Scale& scale, std::uint8_t seed) {
    // Every backup file gets records numbered `no * 7 + seed`. Seed 1 gives records 8, 15 and 22;
    // seed 2 gives 9, 16 and 23. Two filled scales therefore differ in both record numbers and
    // bodies.
    for (const auto& f : content::backupFiles()) {
      link::MemoryStream image;
      for (std::uint32_t no = 1; no <= 3; ++no) {
        const std::uint8_t body[] = {seed, f.number, static_cast<std::uint8_t>(no), 0x5A};
        link::WriteRecordImage(image, no * 7 + seed, body);
      }
      scale.putFileImage(f.number, image.bytes());
    }
  }
};

// A compare that finds differences exits 1. Each difference gets its own line, and a summary
// counts them: 1 missing, 1 extra, 1 differing.
TEST_F(CompareFleetCliTest, CompareNamesTheMissingTheExtraAndTheDifferingFieldsAndExitsOne) {
  driftApart();
  const CliRun r = run({"scale", "compare", "--scale", "1"});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(
      unmatched(r.out, {"记录 4: 电子秤上没有", "记录 9: 本机没有", "记录 2: 品名: 本机 renamed, 电子秤 p2",
                        "电子秤缺少 1 笔, 多出 1 笔, 1 笔不同"}),
      std::nullopt)
      << describe(r);
  // Only the name differs; the unchanged PLUs are not listed.
  for (const char* quiet : {"记录 1:", "记录 3:", "记录 2: 零售单价"})
    EXPECT_EQ(r.out.find(quiet), std::string::npos) << quiet << "\n" << r.out;
}

// `--send` sends the missing and differing records (4 and 2) and deletes the extra one (9), and
// then reports the scale equal.
TEST_F(CompareFleetCliTest, CompareSendLeavesTheScaleHoldingExactlyTheStationsRecords) {
  driftApart();
  const CliRun sent = run({"scale", "compare", "--scale", "1", "--send"});
  EXPECT_EQ(sent.exitCode, 0) << describe(sent);
  EXPECT_EQ(unmatched(sent.out, {"下传 2 笔, 删除 1 笔", "电子秤与本机相同"}), std::nullopt)
      << describe(sent);
  // After the send the scale holds exactly the station's PLU numbers, in order.
  EXPECT_EQ(recordNumbers(sims_->scale(0), link::kFilePLU), (std::vector<std::uint32_t>{1, 2, 3, 4}));

  // A second compare with nothing to send must exit 0.
  const CliRun again = run({"scale", "compare", "--scale", "1"});
  EXPECT_EQ(again.exitCode, 0) << describe(again);
  // The bytes now equal what a download sends.
  const auto compared = sims_->scale(0).fileImage(link::kFilePLU);
  // A full download rewrites the PLU file. Equal bytes show the send left the same image a
  // download produces.
  ok({"plu", "download", "--scale", "1"});
  EXPECT_EQ(sims_->scale(0).fileImage(link::kFilePLU), compared);
}

// The send writes one audit row for file 37 with three records. Listing by PLU must find that row
// for 2, 4 and 9 (the ones sent or deleted) and not for 1 or 3.
TEST_F(CompareFleetCliTest, CompareSendsTrailRowCountsWhatWentAndLinksThosePlus) {
  driftApart();  // PLU 2 differs, 4 is missing, 9 is extra: three records go
  ok({"scale", "compare", "--scale", "1", "--send"});
  const std::pair<const char*, bool> plus[] = {{"1", false}, {"2", true}, {"3", false}, {"4", true}, {"9", true}};
  for (const auto& [plu, linked] : plus) {
    const std::string listed = ok({"audit", "list", "--plu", plu}).out;
    EXPECT_EQ(listed.find("FILE: 37; RECORDS: 3;") != std::string::npos, linked) << plu << "\n" << listed;
  }
}

// Each case downloads one kind, then compares only that kind with `--what`. The file changes from
// earlier cases stay on the scale, but they fall outside the later compares.
TEST_F(CompareFleetCliTest, EachKindEqualsItsOwnDownloadAndDiffersOnceTheScaleLosesARecord) {
  addScale(0);
  ok({"dept", "add", "--no", "3", "--name", "fresh"});
  ok({"group", "add", "--no", "5", "--name", "fruit", "--dept", "3"});
  ok({"tax", "add", "--no", "2", "--taxrate", "13", "--taxtype", "0"});
  const struct {
    const char* what;
    std::vector<std::string> download;
    std::uint8_t file;
  } cases[] = {
      {"dept", {"dept", "download", "--scale", "1"}, link::kFileDepartment},
      {"group", {"group", "download", "--scale", "1"}, link::kFileMainGroup},
      {"tax", {"tax", "download", "--scale", "1"}, link::kFileTax},
      {"texts", {"text", "send", "--scale", "1"}, link::kFileText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ok(c.download);
    const CliRun same = run({"scale", "compare", "--scale", "1", "--what", c.what});
    EXPECT_EQ(same.exitCode, 0) << describe(same);
    // Takes the first record number in the image order of that kind's file. The download must have
    // put at least one record there.
    const auto first = recordNumbers(sims_->scale(0), c.file).front();
    // Removes that record from the scale directly by address, file and record number, leaving the
    // station's data untouched.
    ok({"delete-record", ip(0) + ":" + port(0), std::to_string(c.file), std::to_string(first)});
    const CliRun lost = run({"scale", "compare", "--scale", "1", "--what", c.what});
    EXPECT_EQ(lost.exitCode, 1) << describe(lost);
    EXPECT_EQ(unmatched(lost.out, {"记录 " + std::to_string(first) + ": 电子秤上没有"}), std::nullopt)
        << describe(lost);
  }
}

// Simulated scales 0 and 1 are scales 1 and 2. They are filled with different seeds, so a restore
// that swapped backups would fail the byte comparison.
TEST_F(CompareFleetCliTest, TwoScalesBackedUpAndRestoredToFreshScalesHoldByteIdenticalFiles) {
  addScale(0);
  addScaleNo(2, 1);
  fill(sims_->scale(0), 1);
  fill(sims_->scale(1), 2);
  const fs::path to = dir_ / "backups";
  const CliRun b = run({"fleet", "backup", "--all", "--to", to.string()});
  ASSERT_EQ(b.exitCode, 0) << describe(b);
  // One table row per scale, each with its number and `ip:port` in the output.
  EXPECT_EQ(unmatched(b.out, {"电子秤 +IP地址 +结果 *", "1 +" + ip(0) + ":" + port(0) + " +.*",
                              "2 +" + ip(1) + ":" + port(1) + " +.*"}),
            std::nullopt)
      << describe(b);

  // Scales 3 and 4 are the empty restore targets, simulated scales 2 and 3.
  addScaleNo(3, 2);
  addScaleNo(4, 3);
  // A dry run lists the files it would empty and write, for example three records for file 37,
  // since `fill` writes three per file.
  const CliRun dry =
      run({"fleet", "restore", "--scale", "3", "--from", scaleFolder(to, 1, 0).string(), "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << describe(dry);
  EXPECT_EQ(unmatched(dry.out, {"清空文件 80 \\(promotions\\)", "清空文件 37 \\(plu\\)",
                                "写入文件 37 \\(plu\\): 3 笔"}),
            std::nullopt)
      << describe(dry);
  // The dry run must have left the target scale untouched.
  EXPECT_TRUE(holdsNothing(sims_->scale(2)));

  // Each tuple is (source simulated scale, backed-up scale number, target simulated scale). Scale
  // 1's backup goes to scale 3, and scale 2's backup goes to scale 4 (`no + 2`).
  for (const auto& [from, no, target] : {std::tuple{0, 1, 2}, std::tuple{1, 2, 3}}) {
    const CliRun r = run({"fleet", "restore", "--scale", std::to_string(no + 2), "--from",
                          scaleFolder(to, no, static_cast<std::size_t>(from)).string()});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    // Every backed-up file on the target must match the source scale byte for byte.
    for (const auto& f : content::backupFiles())
      EXPECT_EQ(sims_->scale(static_cast<std::size_t>(target)).fileImage(f.number),
                sims_->scale(static_cast<std::size_t>(from)).fileImage(f.number))
          << "file " << int(f.number) << " of scale " << no;
  }
}

// Scale 1 (simulated scale 0) gets an error fault, while scale 2 is filled and healthy.
TEST_F(CompareFleetCliTest, AFailingScaleDoesNotStopTheOthersBackup) {
  addScale(0);
  addScaleNo(2, 1);
  ok({"settings", "set", "ErrorTryCount", "1"});
  fill(sims_->scale(1), 2);
  sims_->scale(0).setFault("error=17:E3");
  const fs::path to = dir_ / "backups";
  const CliRun b = run({"fleet", "backup", "--scale", "1", "--scale", "2", "--to", to.string()});
  // The run exits 1 because one scale failed, even though scale 2 was backed up.
  EXPECT_EQ(b.exitCode, 1) << describe(b);
  EXPECT_EQ(unmatched(b.out, {"1 +" + ip(0) + ":" + port(0) + " +错误: .*"}), std::nullopt) << describe(b);
  // The failed scale gets no manifest, and the healthy one gets a complete backup.
  EXPECT_FALSE(fs::exists(scaleFolder(to, 1, 0) / "manifest.txt"));
  EXPECT_TRUE(fs::exists(scaleFolder(to, 2, 1) / "manifest.txt"));
}

// Each refusal below is checked against an empty target scale 3. `holdsNothing` then shows the
// check came before any write.
TEST_F(CompareFleetCliTest, ARestoreIsRefusedBeforeAnythingIsWritten) {
  addScale(0);
  addScaleNo(3, 2);
  fill(sims_->scale(0), 1);
  const fs::path to = dir_ / "backups";
  ok({"fleet", "backup", "--scale", "1", "--to", to.string()});
  const fs::path folder = scaleFolder(to, 1, 0);

  // Another protocol version: both are named.
  sims_->scale(2).setIdentity({.protocolVersion = 20150302});
  const CliRun version = run({"fleet", "restore", "--scale", "3", "--from", folder.string()});
  EXPECT_EQ(version.exitCode, 1) << describe(version);
  EXPECT_NE(
      (version.out + version.err).find("备份的协议版本是 20160909, 电子秤的协议版本是 20150302, 不能恢复"),
      std::string::npos)
      << describe(version);
  EXPECT_TRUE(holdsNothing(sims_->scale(2)));

  // A file that no longer matches its manifest.
  sims_->scale(2).setIdentity({});
  auto image = bytesOf(readAll(folder / "file_37.img"));
  // Flipping one bit keeps the file's size, so only the checksum in the manifest can catch the
  // change.
  image.back() ^= 1;
  writeBytes(folder / "file_37.img", image);
  const CliRun damaged = run({"fleet", "restore", "--scale", "3", "--from", folder.string()});
  EXPECT_EQ(damaged.exitCode, 1) << describe(damaged);
  EXPECT_NE(damaged.err.find("备份文件 " + (folder / "file_37.img").string() + " 的校验和与清单不符"),
            std::string::npos)
      << describe(damaged);
  EXPECT_TRUE(holdsNothing(sims_->scale(2)));
}

// A used scale put in place of scale 1: the restore leaves exactly the
// backup on it, and the next incremental download brings it to the rows the
// station changed since the backup.
TEST_F(CompareFleetCliTest, ARestoreOntoAUsedScaleLeavesTheBackupAndTheNextUpdateCatchesUp) {
  // The backup holds PLUs 1 to 3 with PLU 2 named "p2".
  addScale(0);
  for (const char* no : {"1", "2", "3"}) ok({"plu", "add", "--no", no, "--name", std::string("p") + no});
  ok({"plu", "download", "--scale", "1"});
  const fs::path to = dir_ / "backups";
  ok({"fleet", "backup", "--scale", "1", "--to", to.string()});
  const fs::path folder = scaleFolder(to, 1, 0);
  ok({"plu", "edit", "--no", "2", "--name", "renamed"});
  // After this update the scale holds the rename, which the restore then has to undo.
  ok({"plu", "download", "--update", "--scale", "1"});
  // Adds record 99999 to every file a restore empties, playing the replacement scale's own
  // leftovers.
  addForeignRecords(sims_->scale(0));

  const CliRun r = run({"fleet", "restore", "--scale", "1", "--from", folder.string()});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  // Equal bytes show the restore removed both record 99999 and the rename.
  EXPECT_EQ(sims_->scale(0).fileImage(link::kFilePLU), bytesOf(readAll(folder / "file_37.img")));
  // The station still holds "renamed" for PLU 2, so the restored scale differs from it.
  EXPECT_EQ(run({"scale", "compare", "--scale", "1"}).exitCode, 1) << "the backup's name of PLU 2";

  // The incremental update resends what changed since the backup, and the compare then finds the
  // scale equal.
  ok({"plu", "download", "--update", "--scale", "1"});
  const CliRun compared = run({"scale", "compare", "--scale", "1"});
  EXPECT_EQ(compared.exitCode, 0) << describe(compared);
}

TEST_F(CompareFleetCliTest, ARestoreOfAnotherScalesBackupSaysSoAndOneCutShortNamesTheFilesItChanged) {
  addScale(0);
  addScaleNo(3, 2);
  ok({"settings", "set", "ErrorTryCount", "1"});
  fill(sims_->scale(0), 1);
  const fs::path to = dir_ / "backups";
  ok({"fleet", "backup", "--scale", "1", "--to", to.string()});
  // The target scale refuses the write of the backup's first PLU record, so the restore stops
  // partway through file 37.
  sims_->scale(2).setFault("refuse=37/" +
                           std::to_string(recordNumbers(sims_->scale(0), link::kFilePLU).front()));
  const CliRun r = run({"fleet", "restore", "--scale", "3", "--from", scaleFolder(to, 1, 0).string()});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  // The backup came from scale 1 but goes to scale 3. The error names both scales with their
  // addresses.
  EXPECT_NE(r.err.find("备份来自电子秤 1 (" + ip(0) + ":" + port(0) + "), 将恢复到电子秤 3 (" + ip(2) + ":" +
                       port(2) + ")"),
            std::string::npos)
      << describe(r);
  // The files already rewritten may be reported on either stream, so both are searched.
  const std::string all = r.out + r.err;
  // File 16 and file 37 are listed as changed, and file 38 must not be listed.
  EXPECT_NE(all.find("电子秤上已改写的文件: 16 ("), std::string::npos) << describe(r);
  EXPECT_NE(all.find(", 37 (plu)"), std::string::npos) << describe(r);
  EXPECT_EQ(all.find(", 38 ("), std::string::npos) << describe(r);
}

}  // namespace
}  // namespace steelyard::jobs
