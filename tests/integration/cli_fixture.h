#pragma once
// steelyard-cli as a user runs it: the built program against an in-process
// simulator, each test with its own data folder; a run's exit code, stdout
// and stderr, one run at a time or several at once on the same folder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../jobs/job_test_support.h"
#include "sim/simulator.h"

extern char** environ;

namespace steelyard::jobs::testing {

namespace fs = std::filesystem;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The build tree this test program was built in.
inline fs::path cliProgram() { return fs::path(STEELYARD_BUILD_DIR) / "src" / "cli" / "steelyard-cli"; }

// Every pattern matches some whole line of text; the first one that does
// not, or none.
inline std::optional<std::string> unmatched(const std::string& text, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    const std::regex re(pattern);
    std::istringstream lines(text);
    bool found = false;
    for (std::string line; !found && std::getline(lines, line);) found = std::regex_match(line, re);
    if (!found) return pattern;
  }
  return std::nullopt;
}

inline std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

inline void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string describe(const CliRun& r) {
  return "exit " + std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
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

  fs::path home() const { return dir_ / "home"; }

  // steelyard-cli --home <dir>/home ARGS...
  CliRun run(const std::vector<std::string>& args) { return runAtOnce({args}).front(); }

  // Every command started before the first is waited for: processes that
  // really run at once on one data folder.
  std::vector<CliRun> runAtOnce(const std::vector<std::vector<std::string>>& commands) {
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < commands.size(); ++i) pids.push_back(spawn(commands[i], i));
    std::vector<CliRun> results;
    for (std::size_t i = 0; i < pids.size(); ++i) results.push_back(collect(pids[i], i));
    return results;
  }

  // The command, expected to succeed.
  CliRun ok(const std::vector<std::string>& args) {
    CliRun r = run(args);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    return r;
  }
  // A new database whose scale 1 is simulated scale i.
  void addScale(std::size_t i) {
    ok({"db", "init"});
    ok({"scale", "add", "--no", "1", "--addr", ip(i) + ":" + port(i)});
  }

  static std::string ip(std::size_t i) { return sims_->sim().addresses().at(i); }
  static std::string port(std::size_t i) { return std::to_string(sims_->sim().port(ip(i))); }

  static inline std::unique_ptr<SimScales> sims_;
  fs::path dir_;
  std::vector<std::string> runAs_;  // a command that runs the program as another user, e.g. setpriv
  fs::path stdin_ = "/dev/null";    // what the program reads on stdin
  // The locale the program runs under, in place of the test's own: the
  // tests read its texts in Chinese.
  std::vector<std::string> locale_{"LC_MESSAGES=zh_CN.UTF-8"};

  // The test's environment with locale_ in place of its own language settings.
  std::vector<std::string> programEnvironment() const {
    std::vector<std::string> variables = locale_;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      const bool replaced = v.starts_with("LC_ALL=") || v.starts_with("LC_MESSAGES=") ||
                            std::ranges::any_of(locale_, [&](const std::string& l) {
                              return v.starts_with(l.substr(0, l.find('=') + 1));
                            });
      if (!replaced) variables.emplace_back(v);
    }
    return variables;
  }
  // argv or envp over `words`, which outlive it.
  static std::vector<char*> pointersTo(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    return pointers;
  }

 private:
  fs::path outPath(std::size_t i) const { return dir_ / ("stdout." + std::to_string(i)); }
  fs::path errPath(std::size_t i) const { return dir_ / ("stderr." + std::to_string(i)); }

  // stdout and stderr into files (no pipe to drain while it runs), stdin
  // from stdin_; -1 when it cannot start.
  pid_t spawn(const std::vector<std::string>& args, std::size_t i) {
    std::vector<std::string> words = runAs_;
    words.insert(words.end(), {cliProgram().string(), "--home", home().string()});
    words.insert(words.end(), args.begin(), args.end());
    const std::string program = words.front();
    std::vector<std::string> variables = programEnvironment();
    const auto argv = pointersTo(words);
    const auto envp = pointersTo(variables);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
      return -1;
    }
    return pid;
  }

  CliRun collect(pid_t pid, std::size_t i) {
    CliRun result;
    if (pid < 0) return result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readAll(outPath(i));
    result.err = readAll(errPath(i));
    return result;
  }
};

}  // namespace steelyard::jobs::testing
