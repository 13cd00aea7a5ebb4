/*
 * StreamTarget sends received bytes to whichever it holds, a caller's ostream or a memory stream,
 * and raises a catalog error when a write fails or nothing is held. ReceiveFile checks in its
 * constructor that the target path can be replaced, and save() writes the received bytes over it
 * in one step.
 */
#include "core/jobs/stream_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/i18n/error.h"
#include "core/i18n/temporary_file.h"
#include "core/store/atomic_file.h"

namespace steelyard::jobs {

StreamTarget StreamTarget::from(const JobValue& value) {
  StreamTarget target;
  // An ostream is looked for first. keepAlive_ holds the shared object for as long as this target
  // lives.
  if (auto out = value.object<std::ostream>()) {
    target.out_ = out.get();
    target.keepAlive_ = std::move(out);
  } else if (auto memory = value.object<link::MemoryStream>()) {
    target.memory_ = memory.get();
    target.keepAlive_ = std::move(memory);
  }
  return target;
}

void StreamTarget::write(std::span<const std::uint8_t> bytes) {
  if (memory_) {
    memory_->append(bytes);
  } else if (out_) {
    out_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after each write, so a failed write raises at once.
    if (!*out_) throw Exception::fromCatalog(mainconsts::Id::err_message_target_write_error);
  } else {
    throw Exception::fromCatalog(mainconsts::Id::err_message_no_target_stream);
  }
}

void StreamTarget::flush() {
  if (out_) {
    out_->flush();
    if (!*out_) throw Exception::fromCatalog(mainconsts::Id::err_message_target_write_error);
  }
}

namespace {
[[noreturn]] void raiseCreateError(const std::string& path, int err) {
  throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, path, std::strerror(err));
}
}  // namespace

ReceiveFile::ReceiveFile(std::string path) : path_(std::move(path)) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) raiseCreateError(path_, EISDIR);
  // The replacement is made next to the file: try that now.
  const std::string probe = i18n::claimTemporaryFor(path_);
  // The probe is a real file made beside the target, opened without following a symlink and
  // removed at once. A failure is reported against the target path with the open's errno.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) raiseCreateError(path_, errno);
  ::close(fd);
  ::unlink(probe.c_str());
}

void ReceiveFile::save() const {
  if (!store::writeFileAtomically(path_, received_->bytes())) raiseCreateError(path_, errno);
}

}  // namespace steelyard::jobs
