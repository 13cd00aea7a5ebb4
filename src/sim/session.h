#pragma once
// One station connection to one simulated scale: reads command frames,
// serves the file and record dialogues and the SQL service, and injects the
// scale's faults. Runs on the connection's own thread until the station
// closes, a protocol error ends the connection or the simulator stops.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "sim/faults.h"
#include "sim/scale.h"

namespace steelyard::sim {

class Session {
 public:
  using Log = std::function<void(std::string_view)>;

  // `fd` is a connected socket; the session does not close it.
  Session(int fd, Scale& scale, Log log, const std::atomic<bool>& stopping);
  ~Session();

  void run();

 private:
  // Every step returns false when the connection has to end.
  bool serveCommand(std::uint8_t command);
  bool readRecord();
  bool writeRecord();
  bool deleteRecord();
  bool readFile();
  bool writeFile();
  bool deleteFile();
  bool countRecords();
  bool mergeWriteFile();
  bool writeFileBlock();
  bool sqlService();

  // Makes n bytes (n <= buffer size) available at the returned pointer, which
  // stays valid until the next call; nullptr when the connection ended.
  const std::uint8_t* peek(std::size_t n);
  void consume(std::size_t n) { begin_ += n; }
  bool readInto(std::uint8_t* dst, std::size_t n);

  bool reply(const std::uint8_t* data, std::size_t size);
  bool replyByte(std::uint8_t b) { return reply(&b, 1); }
  bool replyBytes(const Bytes& bytes) { return reply(bytes.data(), bytes.size()); }
  // Counts a record passing through the connection; false once the
  // close-after fault says the connection must end.
  bool passRecord();

  // Steps the command handlers share.
  // Takes a command's fixed header of n bytes and counts the command as
  // served; the bytes stay readable until the next peek, nullptr when the
  // connection ended.
  const std::uint8_t* takeHeader(std::uint8_t command, std::size_t n);
  // Answers with the fault status set for `file` (or its record), logged
  // after `what`; nullopt when no fault applies, else whether the reply went out.
  std::optional<bool> replyFault(std::string_view what, std::uint8_t file,
                                 std::optional<std::uint32_t> record = {});
  // The status refusing a change to `file` (or its record): a fault status,
  // or read-only for a write-protected file.
  std::optional<std::uint8_t> refusalFor(std::uint8_t file, std::optional<std::uint32_t> record = {}) const;
  // Makes a whole record image of a write dialogue available; its size goes to `size`.
  const std::uint8_t* peekRecordImage(std::size_t& size);
  // Keeps an accepted record image for the dialogue's end and acknowledges it.
  bool stageRecordImage(const std::uint8_t* image, std::size_t size);
  // Answers a record the dialogue refuses; the file stays as it was.
  bool abandonDialogue(std::string_view what, std::uint8_t file, std::uint32_t record, std::uint8_t answer);
  void pause(int ms) const;
  template <typename... Args>
  void log(std::string_view format, const Args&... args) const;

  int fd_;
  Scale& scale_;
  Log log_;
  const std::atomic<bool>& stopping_;
  Faults faults_;  // the scale's faults as the current command began
  std::uint64_t recordsPassed_ = 0;

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  Bytes staging_;  // the image of a write dialogue, reused between commands
  Bytes out_;      // reply scratch
};

}  // namespace steelyard::sim
