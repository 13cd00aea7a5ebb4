#include "core/store/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/i18n/error.h"

namespace steelyard::store {

namespace fs = std::filesystem;

namespace {

// The folders whose lock this thread holds (outermost scopes only).
thread_local std::vector<std::string> heldByThisThread;

[[noreturn]] void raiseCreateError(const fs::path& path, int err) {
  throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, path.string(), std::strerror(err));
}

}  // namespace

DataFolderLock::DataFolderLock(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) raiseCreateError(folder, ec.value());
  key_ = fs::weakly_canonical(folder, ec).string();
  if (ec) key_ = fs::absolute(folder).string();
  if (std::find(heldByThisThread.begin(), heldByThisThread.end(), key_) != heldByThisThread.end()) return;

  const fs::path file = folder / kFileName;
  // Read access is enough for flock, so a lock file another user made serves too.
  fd_ = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0) raiseCreateError(file, errno);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd_);
    raiseCreateError(file, err);
  }
  heldByThisThread.push_back(key_);
}

DataFolderLock::~DataFolderLock() {
  if (fd_ < 0) return;
  std::erase(heldByThisThread, key_);
  ::close(fd_);  // releases the lock
}

}  // namespace steelyard::store
