/*
 * Takes an exclusive, non-blocking flock on the folder's lock file for the object's lifetime and
 * writes this process's id into it; if another process already holds the lock, the constructor
 * reads that holder's id and refuses. Closing the descriptor in the destructor releases the lock.
 */
#include "core/api/serve_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/i18n/error.h"

namespace steelyard::api {

namespace fs = std::filesystem;

ServeLock::ServeLock(const fs::path& folder) {
  const fs::path file = folder / kFileName;
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0)
    throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, file.string(), std::strerror(errno));
  int rc;
  // The loop retries only after a signal interrupts flock; because of LOCK_NB, a lock held
  // elsewhere fails at once with EWOULDBLOCK instead of waiting.
  while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    // errno is saved first because pread and close below may overwrite it.
    const int err = errno;
    char holder[32] = {};
    // The holder's id is read before close; at most 31 bytes go into the zeroed buffer. An empty
    // file gives "?".
    const auto n = ::pread(fd_, holder, sizeof holder - 1, 0);
    ::close(fd_);
    if (err != EWOULDBLOCK)
      throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, file.string(), std::strerror(err));
    const std::string pid = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : std::string("?");
    throw Exception::fromCatalog(mainconsts::Id::err_api_already_serving, file.string() + ", pid " + pid);
  }
  const std::string pid = std::to_string(::getpid());
  // Truncating first keeps an older, longer id from showing through: "12345" overwritten by "987"
  // alone would read "98745".
  if (::ftruncate(fd_, 0) != 0 ||
      ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The pid only helps the message of a second service; the lock holds without it.
  }
}

ServeLock::~ServeLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace steelyard::api
