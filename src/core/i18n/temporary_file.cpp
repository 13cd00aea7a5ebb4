/*
 * Names the temporary a process writes before replacing a file, "<path>.<pid>.tmp", and hands it
 * out only after clearing old ones. claimTemporaryFor removes this process's own leftover, then
 * scans the file's folder for temporaries of the same file whose writing process no longer exists
 * and deletes them.
 */
#include "core/i18n/temporary_file.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace steelyard::i18n {

namespace {

constexpr std::string_view kSuffix = ".tmp";

// The process that wrote `name` ("<file>.<pid>.tmp" with `prefix` "<file>."), or 0.
pid_t writerOf(std::string_view name, std::string_view prefix) {
  // With prefix "a.ini.", "a.ini.1234.tmp" gives 1234, while "a.ini.12x.tmp", "a.ini..tmp" or
  // "a.ini.0.tmp" give 0.
  if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) return 0;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return ec == std::errc() && end == digits.data() + digits.size() && pid > 0 ? pid : 0;
}

}  // namespace

std::string temporaryPathFor(const std::string& path) {
  // "a.ini" written by process 42 gets "a.ini.42.tmp".
  return path + "." + std::to_string(::getpid()) + std::string(kSuffix);
}

std::string claimTemporaryFor(const std::string& path) {
  const std::string own = temporaryPathFor(path);
  ::unlink(own.c_str());
  const auto slash = path.find_last_of('/');
  // "a.ini" uses ".", "/a.ini" uses "/", and "d/a.ini" uses "d".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const pid_t pid = writerOf(e->d_name, prefix);
      // Signal 0 only probes the process: ESRCH means it is gone, while EPERM (alive, another
      // user) keeps its temporary.
      if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) ::unlink((folder + "/" + e->d_name).c_str());
    }
    ::closedir(dir);
  }
  return own;
}

}  // namespace steelyard::i18n
