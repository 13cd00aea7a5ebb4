#pragma once
// Byte streams for building and decoding record and file images.
//  - MemoryStream owns its bytes (std::vector) and has a position, like the
//    memory streams the codecs write into and the client sends from.
//  - ByteReader reads over bytes it does not own (a received image, a slice of
//    a file image) without copying. Every read stops with the stream read
//    error when the bytes run out; nothing reads past its buffer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace steelyard::link {

class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {}
  MemoryStream(const void* data, std::size_t size);

  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  std::size_t position() const { return pos_; }
  // Positions beyond the end are allowed; the next write fills the gap with 0.
  void seek(std::size_t pos) { pos_ = pos; }
  std::size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }

  // Size 0, position 0; the capacity is kept so a reused scratch stream does
  // not allocate again.
  void clear() {
    data_.clear();
    pos_ = 0;
  }
  void reserve(std::size_t n) { data_.reserve(n); }
  void resize(std::size_t n);  // the position is clamped to the new size

  // Writes at the position (overwriting or extending) and advances it.
  void write(const void* src, std::size_t n);
  void write(std::span<const std::uint8_t> bytes) { write(bytes.data(), bytes.size()); }
  void writeByte(std::uint8_t b);
  // Appends at the end and moves the position there.
  void append(std::span<const std::uint8_t> bytes);

  // Reads exactly n bytes from the position or raises the stream read error.
  void read(void* dst, std::size_t n);
  // Reads up to n bytes; returns how many were read.
  std::size_t readSome(void* dst, std::size_t n);

  const std::uint8_t* data() const { return data_.data(); }
  std::uint8_t* data() { return data_.data(); }
  std::span<const std::uint8_t> bytes() const { return data_; }
  const std::vector<std::uint8_t>& vector() const { return data_; }
  std::vector<std::uint8_t> release();  // takes the bytes; the stream is empty after

  // Whole-file helpers. Saving writes a temporary file and renames it over
  // the target, so a failure never leaves a damaged file.
  static MemoryStream loadFromFile(const std::string& path);
  void saveToFile(const std::string& path) const;

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit ByteReader(const MemoryStream& s) : bytes_(s.bytes()) {}
  ByteReader(const void* data, std::size_t size)
      : bytes_(static_cast<const std::uint8_t*>(data), size) {}

  std::size_t size() const { return bytes_.size(); }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool atEnd() const { return pos_ >= bytes_.size(); }
  // Raises the stream read error for a position beyond the end.
  void seek(std::size_t pos);

  void read(void* dst, std::size_t n);               // exactly n bytes or the read error
  std::span<const std::uint8_t> readSpan(std::size_t n);  // a view of the next n bytes
  std::uint8_t readByte();
  void skip(std::size_t n);
  std::span<const std::uint8_t> rest() const { return bytes_.subspan(pos_); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The stream read error of the catalog, raised by both stream types.
[[noreturn]] void raiseStreamReadError();

}  // namespace steelyard::link
