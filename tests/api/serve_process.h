#pragma once
// `steelyard-cli serve` as its users run it: a real process on a data
// folder, its port read from what it prints when it listens.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace steelyard::api::testing {

inline std::filesystem::path cliProgram() {
  return std::filesystem::path(STEELYARD_BUILD_DIR) / "src" / "cli" / "steelyard-cli";
}

class CliProcess {
 public:
  // steelyard-cli --home HOME ARGS..., stdout and stderr into files of `logs`.
  CliProcess(const std::filesystem::path& home, const std::vector<std::string>& args,
             const std::filesystem::path& logs) {
    static int serial = 0;
    const std::string stem = (logs / ("run" + std::to_string(++serial))).string();
    outFile_ = stem + ".out";
    errFile_ = stem + ".err";
    std::vector<std::string> argv{cliProgram().string(), "--home", home.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, raw[0], &files, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~CliProcess() {
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const { return read(outFile_); }
  std::string err() const { return read(errFile_); }

  // The port it serves on, once it says so; none when it ended first or
  // stayed silent for `patience`.
  std::optional<int> port(std::chrono::seconds patience = std::chrono::seconds(30)) {
    static const std::regex url(R"(https?://[^\s]+:(\d+))");
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      std::smatch m;
      const std::string text = err();
      if (std::regex_search(text, m, url)) return std::stoi(m[1]);
      if (ended()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  void signal(int number) { ::kill(pid_, number); }
  // The exit code (128 + N for a signal), waiting for the end.
  int wait() {
    if (!exitCode_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return *exitCode_;
  }

 private:
  bool ended() {
    if (exitCode_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  std::string outFile_, errFile_;
};

}  // namespace steelyard::api::testing
