// steelyard-cli as a user runs it: exit codes, output and round trips.
#include <algorithm>

#include "cli_fixture.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// Commands whose last step's exit code and output tell the whole story;
// earlier steps prepare and must succeed.
TEST_F(CliTest, CommandsGiveTheirExitCodeAndOutput) {
  // Scale 0 holds file 37, and the count cases expect it to print "12". Scale 0 is used only by
  // this test's cases, so no other test changes it.
  sims_->scale(0).putFileImage(37, makeFileImage(12));
  sims_->scale(1).putFileImage(37, makeFileImage(3));
  // With this fault, scale 1 answers file 37 with the error code E3. The "error status" case
  // expects that code in the station's message on stderr, with exit code 1.
  sims_->scale(1).setFault("error=37:E3");
  // The job case expects a network failure here, after one retry and no wait between tries.
  const std::string closed = closedAddress();
  // The image is kept in the test folder, outside home, so the per-case removal of home leaves it
  // for the job case.
  const fs::path plu = dir_ / "plu.img";
  writeBytes(plu, makeFileImage(4));

  // A case's steps run in order. Only the last step's exit code, stdout and stderr are checked.
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> steps;
    int exitCode;
    std::vector<std::string> outLines;  // patterns of whole lines of stdout
    std::vector<std::string> errLines;  // ... of stderr
    // The count is the number of newline characters on stdout. For example, "scales of a range"
    // expects a header and three rows, so 4.
    int outLineCount = -1;              // -1: any
  } cases[] = {
      {"count a written file", {{"count", ip(0), "37", "--port", port(0)}}, 0, {"12"}, {}, 1},
      {"usage error", {{"count", ip(0), "37", "--no-such-option"}}, 2, {}, {".*--no-such-option.*"}, 0},
      {"error status",
       {{"count", ip(1), "37", "--port", port(1)}},
       1,
       {},
       {"统计文件 \\(25\\) 的记录数发生错误\\. 错误代码是: E3"},  // file 37 is 0x25
       0},
      {"job on a closed port",
       {{"job", "run", "send-plu-file", "--addr", closed, "--path", plu.string(), "--retries", "1", "--interval",
         "0"}},
       1,
       {".*0-" + closed + ": 网络连接失败!"},
       {".*\\(end\\)"}},
      {"scales of a range",
       {{"db", "init"}, {"scale", "add-range", "127.0.0.11-13"}, {"scale", "list"}},
       0,
       {"SCALENO\\s+ADDR.*", "1\\s+127\\.0\\.0\\.11\\s+1", "2\\s+127\\.0\\.0\\.12\\s+1",
        "3\\s+127\\.0\\.0\\.13\\s+1"},
       {},
       4},
      {"settings set then get",
       {{"settings", "set", "MarketInfo.POSNO", "7"}, {"settings", "get", "MarketInfo.POSNO"}},
       0,
       {"7"},
       {},
       1},
      {"count by IP:PORT", {{"count", ip(0) + ":" + port(0), "37"}}, 0, {"12"}, {}, 1},
      // A part above 255 never reaches 231.1.1.1: the address is refused before connecting.
      {"count on an address part above 255",
       {{"count", "999.1.1.1", "37"}},
       1,
       {},
       {"电子秤地址无效: \"999\\.1\\.1\\.1\".*"},
       0},
      {"scale address part above 255",
       {{"scale", "add", "--no", "1", "--addr", "300.2.3.4"}},
       1,
       {},
       {"电子秤地址无效: \"300\\.2\\.3\\.4\".*"},
       0},
      {"scale address normalised", {{"scale", "add", "--no", "1", "--addr", "010.000.000.007-old"}, {"scale", "list"}},
       0, {"1\\s+10\\.0\\.0\\.7-old\\s+1"}, {}, 2},
      {"range above 255", {{"scale", "add-range", "10.0.0.250-260"}}, 1, {}, {"电子秤地址范围无效: \"10\\.0\\.0\\.250-260\".*"}, 0},
      {"range without dots", {{"scale", "add-range", "nodots"}}, 1, {}, {"电子秤地址范围无效: \"nodots\".*"}, 0},
      {"integer setting out of range", {{"settings", "set", "LFMT", "256"}}, 1, {}, {"LFMT: 256 is outside 0\\.\\.255"}, 0},
      {"ThreadCount below 1",
       {{"settings", "set", "ThreadCount", "0"}},
       1,
       {},
       {"ThreadCount: 0 is outside 1\\.\\.1000"},
       0},
      {"boolean setting", {{"settings", "set", "DefaultPrintPDate", "5"}}, 1, {}, {"DefaultPrintPDate: 5 is outside True/False"}, 0},
      {"enumeration setting", {{"settings", "set", "AddrFont", "fsG9"}}, 1, {}, {"AddrFont: fsG9 is outside fsG0\\.\\.fsG7 \\(0\\.\\.7\\)"}, 0},
      {"nested setting", {{"settings", "set", "MarketInfo.POSNO", "x"}}, 1, {}, {"MarketInfo\\.POSNO: x is outside .*"}, 0},
      {"station option set then get",
       {{"settings", "set", "audit.retentiondays", "30"}, {"settings", "get", "Audit.RetentionDays"}},
       0,
       {"30"},
       {},
       1},
      {"station option listed with its default",
       {{"settings", "show"}},
       0,
       {"Schedule\\.IntervalMinutes = 1"},
       {},
       -1},
      {"station option out of range",
       {{"settings", "set", "Audit.RetentionDays", "-1"}},
       1,
       {},
       {"Audit\\.RetentionDays: -1 is outside 0\\.\\.36500"},
       0},
      {"station option not a number",
       {{"settings", "set", "HeadOffice.Store", "7x"}},
       1,
       {},
       {"HeadOffice\\.Store: 7x is outside 0\\.\\.999999"},
       0},
      {"settings get masks secrets",
       {{"settings", "set", "MarketInfo.WiFiNodePwd", "s3cret"}, {"settings", "get", "MarketInfo.WiFiNodePwd"}},
       0,
       {"\\*{8}"},
       {},
       1},
  };
  // All cases share the suite's simulated scales, so what one case writes to a scale stays there
  // for later cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stdout.N and stderr.N files and plu.img sit in the test folder, not in home, so they
    // survive. Each run truncates the output files anyway.
    fs::remove_all(dir_ / "home");  // every case starts with an empty data folder
    CliRun r;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      r = run(c.steps[i]);
      if (i + 1 < c.steps.size()) {
        // ASSERT returns from the whole test function, so a failed preparing step ends every later
        // case too, not just this one.
        ASSERT_EQ(r.exitCode, 0) << describe(r);
      }
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    // An empty pattern list always passes. Silence on a stream is therefore shown by outLineCount
    // 0, not by an empty list.
    EXPECT_EQ(unmatched(r.out, c.outLines), std::nullopt) << describe(r);
    EXPECT_EQ(unmatched(r.err, c.errLines), std::nullopt) << describe(r);
    if (c.outLineCount >= 0) {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.outLineCount) << describe(r);
    }
  }
}

// As the desktop does: on a new data folder, where no language was chosen,
// the texts follow the locale.
TEST_F(CliTest, OnANewDataFolderTheTextsFollowTheLocale) {
  // programEnvironment removes the test's LC_ALL and LC_MESSAGES, plus any variable named in
  // locale_. With {"LANG=C"}, for example, the test's own LANG is replaced as well.
  const struct {
    std::vector<std::string> locale;
    std::string said;
  } cases[] = {
      {{"LANG=en_US.UTF-8"}, "The number must be greater than 0"},
      {{"LC_ALL=zh_CN.UTF-8"}, "编号不能小于或者等于0"},
      {{"LANG=C"}, "The number must be greater than 0"},
  };
  // home is not removed between cases. Later cases see a new data folder only because no language
  // file is ever saved.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.front());
    locale_ = c.locale;
    // The number 0 is refused before any scale is reached, so the refusal text is all the program
    // prints.
    const CliRun r = run({"scale", "add", "--no", "0", "--addr", "1.2.3.4"});
    // The check is an exact match, so any other stderr output fails the case.
    EXPECT_EQ(r.err, c.said + "\n") << describe(r);
    // If the language chosen from the locale were saved, the next case would read that saved
    // choice and ignore its own locale.
    EXPECT_FALSE(fs::exists(home() / "Languages" / "LanguageDef.ini"));
  }
}

// A file image sent to a scale and read back is the same to the byte, by
// the direct file commands and by the job runner.
TEST_F(CliTest, SentFileReadsBackByteIdentical) {
  const fs::path source = dir_ / "source.img";
  const fs::path target = dir_ / "target.img";
  // The send case expects "25 records sent", so the first argument is the record count.
  const auto image = makeFileImage(25, 31);
  writeBytes(source, image);

  // read-file reports the byte size, so the expected line is built from the image's real size.
  const std::string bytes = std::to_string(image.size());
  const std::string done = ".*功能执行完成\\.";
  const std::string progressEnd = ".*\\(end\\)";  // the job's bar, on stderr

  // Each case uses its own scale, 2 or 3, so one case's file 37 can't satisfy another's check.
  struct Case {
    const char* name;
    std::size_t scale;
    std::vector<std::string> send;
    std::vector<std::string> receive;
    std::vector<std::string> sendOut, sendErr, receiveOut, receiveErr;  // line patterns
  } cases[] = {
      {"send-file, read-file",
       2,
       {"send-file", ip(2), "37", source.string(), "--port", port(2)},
       {"read-file", ip(2), "37", "--port", port(2), "--out", target.string()},
       {"25 records sent"},
       {},
       {"25 records, " + bytes + " bytes"},
       {}},
      {"job run send-plu-file, recv-file",
       3,
       {"job", "run", "send-plu-file", "--addr", ip(3) + ":" + port(3), "--path", source.string()},
       {"job", "run", "recv-file", "--addr", ip(3) + ":" + port(3), "--file", "37", "--path", target.string()},
       {done},
       {progressEnd},
       {done},
       {"\\[   0\\] " + progressEnd}},  // the scale's number (0: a bare address), not the file number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A target left by the previous case would otherwise pass the byte comparison without a
    // receive.
    fs::remove(target);
    const CliRun sent = run(c.send);
    ASSERT_EQ(sent.exitCode, 0) << describe(sent);
    EXPECT_EQ(unmatched(sent.out, c.sendOut), std::nullopt) << describe(sent);
    EXPECT_EQ(unmatched(sent.err, c.sendErr), std::nullopt) << describe(sent);
    // The simulator's copy is checked before the read-back, so a failure shows whether the send or
    // the receive went wrong.
    EXPECT_EQ(sims_->scale(c.scale).fileImage(37), image);  // it reached the scale

    const CliRun received = run(c.receive);
    ASSERT_EQ(received.exitCode, 0) << describe(received);
    EXPECT_EQ(unmatched(received.out, c.receiveOut), std::nullopt) << describe(received);
    EXPECT_EQ(unmatched(received.err, c.receiveErr), std::nullopt) << describe(received);
    // If the receive wrote nothing, readAll returns an empty string and this comparison fails.
    EXPECT_EQ(bytesOf(readAll(target)), image);
  }
}

// The scale chooses which records of a merge-write it takes; the count
// said is the records it took.
TEST_F(CliTest, MergeWriteCountsTheRecordsTheScaleTook) {
  const fs::path source = dir_ / "source.img";
  writeBytes(source, makeFileImage(25));
  // Under this fault the simulator takes only some of the merged records. The expected "13 of 25"
  // shows the count comes from the scale's answer, not from the records sent.
  sims_->scale(2).setFault("merge=odd");
  const CliRun r = run({"send-file", ip(2) + ":" + port(2), "38", source.string(), "--merge"});
  // The faults are cleared before any assertion. An ASSERT failure then can't leave scale 2
  // merging for SentFileReadsBackByteIdentical, which also uses it.
  sims_->scale(2).setFaults({});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.out, "13 of 25 records taken\n");
}

}  // namespace
}  // namespace steelyard::jobs
