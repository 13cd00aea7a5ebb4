/*
 * Implements the owning MemoryStream and the borrowing ByteReader. MemoryStream writes at its
 * position, overwriting or growing its vector, and checks remaining bytes before a read. Its file
 * helpers load a whole file in 64 KiB reads and save through a temporary file that is renamed over
 * the target. ByteReader checks every read, skip and seek against its span and raises the shared
 * stream read error rather than going past it.
 */
#include "core/link/memory_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include <unistd.h>

#include "core/i18n/error.h"
#include "core/i18n/temporary_file.h"

namespace steelyard::link {

using mainconsts::Id;

void raiseStreamReadError() { throw EStreamReadError(Exception::formatCatalog(Id::sys_stream_read_error)); }

MemoryStream::MemoryStream(const void* data, std::size_t size)
    : data_(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size) {}

void MemoryStream::resize(std::size_t n) {
  data_.resize(n);
  // Keeps the position within the size after a shrink, so remaining() is 0 and the next write
  // appends.
  if (pos_ > n) pos_ = n;
}

void MemoryStream::write(const void* src, std::size_t n) {
  if (n == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(src);
  if (pos_ == data_.size()) {  // appending: no zero-fill before the copy
    data_.insert(data_.end(), bytes, bytes + n);
    pos_ = data_.size();
    return;
  }
  // Writing past the end after a seek beyond it resizes first, which zero-fills the gap: size 4,
  // position 6 and n 2 give size 8, with bytes 4 and 5 zero.
  const std::size_t end = pos_ + n;
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos_, src, n);
  pos_ = end;
}

void MemoryStream::writeByte(std::uint8_t b) {
  if (pos_ == data_.size()) {
    data_.push_back(b);
    ++pos_;
  } else {
    write(&b, 1);
  }
}

void MemoryStream::append(std::span<const std::uint8_t> bytes) {
  pos_ = data_.size();
  write(bytes.data(), bytes.size());
}

void MemoryStream::read(void* dst, std::size_t n) {
  // All or nothing: a short stream raises before copying and leaves the position unchanged.
  if (n > remaining()) raiseStreamReadError();
  if (n) std::memcpy(dst, data_.data() + pos_, n);
  pos_ += n;
}

std::size_t MemoryStream::readSome(void* dst, std::size_t n) {
  const std::size_t k = std::min(n, remaining());
  if (k) std::memcpy(dst, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

std::vector<std::uint8_t> MemoryStream::release() {
  pos_ = 0;
  return std::exchange(data_, {});
}

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

MemoryStream MemoryStream::loadFromFile(const std::string& path) {
  // A folder opens for reading on Linux; only the read would fail, with errno's text.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored))
    throw Exception::fromCatalog(Id::err_path_is_folder, path);
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) throw Exception::fromCatalog(Id::sys_file_open_error, path, std::strerror(errno));
  MemoryStream s;
  std::uint8_t buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n) s.write(buf, n);
    // A short read means end of file or an error; ferror below tells them apart.
    if (n < sizeof buf) break;
  }
  if (std::ferror(f.get())) throw Exception::fromCatalog(Id::sys_file_open_error, path, std::strerror(errno));
  // Loading leaves the position at 0, so the caller reads from the start.
  s.seek(0);
  return s;
}

void MemoryStream::saveToFile(const std::string& path) const {
  const std::string tmp = i18n::claimTemporaryFor(path);
  {
    FilePtr f(std::fopen(tmp.c_str(), "wb"));
    if (!f) throw Exception::fromCatalog(Id::sys_file_create_error, path, std::strerror(errno));
    // Empty data skips fwrite; fsync pushes the bytes to storage before the rename makes them
    // visible under the target name.
    const bool ok = (data_.empty() || std::fwrite(data_.data(), 1, data_.size(), f.get()) == data_.size()) &&
                    std::fflush(f.get()) == 0 && ::fsync(fileno(f.get())) == 0;
    if (!ok) {
      // errno is saved first because fclose and remove can overwrite it.
      const int err = errno;
      f.reset();
      std::remove(tmp.c_str());
      throw Exception::fromCatalog(Id::sys_file_create_error, path, std::strerror(err));
    }
  }
  // The rename happens only after the block has closed the file; if it fails, the temporary file
  // is removed and the target stays as it was.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::remove(tmp.c_str());
    throw Exception::fromCatalog(Id::sys_file_create_error, path, std::strerror(err));
  }
}

void ByteReader::seek(std::size_t pos) {
  // Seeking to exactly the size is allowed and leaves remaining() at 0.
  if (pos > bytes_.size()) raiseStreamReadError();
  pos_ = pos;
}

void ByteReader::read(void* dst, std::size_t n) {
  if (n > remaining()) raiseStreamReadError();
  if (n) std::memcpy(dst, bytes_.data() + pos_, n);
  pos_ += n;
}

std::span<const std::uint8_t> ByteReader::readSpan(std::size_t n) {
  if (n > remaining()) raiseStreamReadError();
  // The span points into the reader's bytes, so it stays valid only while those bytes live.
  auto s = bytes_.subspan(pos_, n);
  pos_ += n;
  return s;
}

std::uint8_t ByteReader::readByte() {
  if (pos_ >= bytes_.size()) raiseStreamReadError();
  return bytes_[pos_++];
}

void ByteReader::skip(std::size_t n) {
  if (n > remaining()) raiseStreamReadError();
  pos_ += n;
}

}  // namespace steelyard::link
