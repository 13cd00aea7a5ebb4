#pragma once
// Where a receiving job puts what it receives: a stream of the caller (a PC
// file opened by the command) or a memory stream. Given to jobs as a
// JobValue holding std::shared_ptr<std::ostream> or
// std::shared_ptr<link::MemoryStream>; the job keeps the object alive.
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "core/jobs/job_value.h"
#include "core/link/memory_stream.h"

namespace steelyard::jobs {

class StreamTarget {
 public:
  StreamTarget() = default;
  // A memory stream the job owns itself (not kept alive here).
  explicit StreamTarget(link::MemoryStream& memory) : memory_(&memory) {}
  // The target held by a JobValue, or an empty target.
  static StreamTarget from(const JobValue& value);

  explicit operator bool() const { return out_ != nullptr || memory_ != nullptr; }
  // Appends the bytes; raises when nothing is attached or the write failed.
  void write(std::span<const std::uint8_t> bytes);
  void flush();

 private:
  std::shared_ptr<void> keepAlive_;
  std::ostream* out_ = nullptr;
  link::MemoryStream* memory_ = nullptr;
};

// A PC file that a receive fills: the job receives into memory (stream()),
// and save() replaces the file (a temporary file, then a rename) only once
// the job has completed, so a receive that fails or is stopped leaves the
// file as it was. A file that cannot be written is refused when this is
// made, before any scale is asked.
class ReceiveFile {
 public:
  explicit ReceiveFile(std::string path);
  const std::shared_ptr<link::MemoryStream>& stream() const { return received_; }
  const std::string& path() const { return path_; }
  void save() const;

 private:
  std::string path_;
  std::shared_ptr<link::MemoryStream> received_ = std::make_shared<link::MemoryStream>();
};

}  // namespace steelyard::jobs
