// steelyard-cli as a user runs it: the built program against an in-process
// simulator, each run with its own data folder, its exit code, stdout and
// stderr checked.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../jobs/job_test_support.h"
#include "sim/simulator.h"

extern char** environ;

namespace steelyard::jobs {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The build tree this test program was built in.
fs::path cliProgram() { return fs::path(STEELYARD_BUILD_DIR) / "src" / "cli" / "steelyard-cli"; }

// Every pattern matches some whole line of text; the first one that does
// not, or none.
std::optional<std::string> unmatched(const std::string& text, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    const std::regex re(pattern);
    std::istringstream lines(text);
    bool found = false;
    for (std::string line; !found && std::getline(lines, line);) found = std::regex_match(line, re);
    if (!found) return pattern;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class CliTest : public ::testing::Test {
 protected:
  // Scales 0-3: count, error status, link round trip, job round trip; each
  // case its own scale so that no case sees another's files.
  static void SetUpTestSuite() { sims_ = std::make_unique<SimScales>(loopbackAddresses("127.0.21", 1, 4)); }
  static void TearDownTestSuite() { sims_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(cliProgram())) << "steelyard-cli not built: no " << cliProgram();
    dir_ = uniqueTempDir("sy-cli-test");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // steelyard-cli --home <dir>/home ARGS..., stdout and stderr into files
  // (no pipe to drain while it runs), stdin from /dev/null.
  CliRun run(const std::vector<std::string>& args) {
    const std::string program = cliProgram().string();
    const std::string home = (dir_ / "home").string();
    std::vector<std::string> words{program, "--home", home};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const std::string outPath = (dir_ / "stdout").string();
    const std::string errPath = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    CliRun result;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
      return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readAll(outPath);
    result.err = readAll(errPath);
    return result;
  }

  static std::string ip(std::size_t i) { return sims_->sim().addresses().at(i); }
  static std::string port(std::size_t i) { return std::to_string(sims_->sim().port(ip(i))); }

  static std::unique_ptr<SimScales> sims_;
  fs::path dir_;
};

std::unique_ptr<SimScales> CliTest::sims_;

std::string describe(const CliRun& r) {
  return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// Commands whose last step's exit code and output tell the whole story;
// earlier steps prepare and must succeed.
TEST_F(CliTest, CommandsGiveTheirExitCodeAndOutput) {
  sims_->scale(0).putFileImage(37, makeFileImage(12));
  sims_->scale(1).putFileImage(37, makeFileImage(3));
  sims_->scale(1).setFault("error=37:E3");
  const std::string closed = closedAddress();
  const fs::path plu = dir_ / "plu.img";
  writeBytes(plu, makeFileImage(4));

  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> steps;
    int exitCode;
    std::vector<std::string> outLines;  // patterns of whole lines of stdout
    std::vector<std::string> errLines;  // ... of stderr
    int outLineCount = -1;              // -1: any
  } cases[] = {
      {"count a written file", {{"count", ip(0), "37", "--port", port(0)}}, 0, {"12"}, {}, 1},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "home");  // every case starts with an empty data folder
    CliRun r;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      r = run(c.steps[i]);
      if (i + 1 < c.steps.size()) {
        ASSERT_EQ(r.exitCode, 0) << describe(r);
      }
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << describe(r);
    EXPECT_EQ(unmatched(r.out, c.outLines), std::nullopt) << describe(r);
    EXPECT_EQ(unmatched(r.err, c.errLines), std::nullopt) << describe(r);
    if (c.outLineCount >= 0) {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.outLineCount) << describe(r);
    }
  }
}

// A file image sent to a scale and read back is the same to the byte, by
// the direct file commands and by the job runner.
TEST_F(CliTest, SentFileReadsBackByteIdentical) {
  const fs::path source = dir_ / "source.img";
  const fs::path target = dir_ / "target.img";
  const auto image = makeFileImage(25, 31);
  writeBytes(source, image);

  const std::string bytes = std::to_string(image.size());
  const std::string done = ".*功能执行完成\\.";
  const std::string progressEnd = ".*\\(end\\)";  // the job's bar, on stderr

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
       {progressEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    const CliRun sent = run(c.send);
    ASSERT_EQ(sent.exitCode, 0) << describe(sent);
    EXPECT_EQ(unmatched(sent.out, c.sendOut), std::nullopt) << describe(sent);
    EXPECT_EQ(unmatched(sent.err, c.sendErr), std::nullopt) << describe(sent);
    EXPECT_EQ(sims_->scale(c.scale).fileImage(37), image);  // it reached the scale

    const CliRun received = run(c.receive);
    ASSERT_EQ(received.exitCode, 0) << describe(received);
    EXPECT_EQ(unmatched(received.out, c.receiveOut), std::nullopt) << describe(received);
    EXPECT_EQ(unmatched(received.err, c.receiveErr), std::nullopt) << describe(received);
    EXPECT_EQ(bytesOf(readAll(target)), image);
  }
}

}  // namespace
}  // namespace steelyard::jobs
