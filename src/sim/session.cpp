/*
 * Serves one station connection to one simulated scale. Input arrives as a command byte followed
 * by frames. It is read through one fixed buffer, where begin_ and end_ mark the bytes not yet
 * used, and peek() fills and compacts that buffer. run() takes a snapshot of the scale's faults
 * before each command and dispatches it to a handler. Each handler parses its fixed header, checks
 * faults and write protection, acts on the Scale and answers with status bytes or record images.
 * Write dialogues collect accepted images in staging_ and hand them to the scale only when the
 * dialogue ends with four zero bytes.
 */
#include "sim/session.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "core/link/codec.h"
#include "sim/wire.h"

namespace steelyard::sim {

namespace {

// Big enough for the largest record image (6 + 65535) and a frame head.
constexpr std::size_t kBufferSize = 128 * 1024;
// Larger blocks and statements are taken as garbage: the connection ends.
constexpr std::uint32_t kMaxBlockSize = 64 * 1024 * 1024;
constexpr std::uint32_t kMaxStatementSize = 1024 * 1024;
// A zero command byte is skipped without a reply and without counting as a served command.
constexpr std::uint8_t kDiscovery = 0x00;
constexpr std::uint8_t kSqlService = 0xDA;
// The end marker of write dialogues; a real record image can never start with it, because record
// number 0 is rejected.
constexpr std::uint8_t kZeroRecord[4] = {0, 0, 0, 0};

// SystemInfoFile is the only file refusalFor() answers with ReadOnly when no fault applies.
bool isWriteProtected(std::uint8_t file) { return file == SystemInfoFile; }

}  // namespace

// The input buffer is allocated once per session and reused for every frame.
Session::Session(int fd, Scale& scale, Log log, const std::atomic<bool>& stopping)
    : fd_(fd), scale_(scale), log_(std::move(log)), stopping_(stopping),
      buffer_(new std::uint8_t[kBufferSize]) {}

Session::~Session() = default;

template <typename... Args>
void Session::log(std::string_view format, const Args&... args) const {
  // Each line is prefixed with the scale's address; with no sink set, nothing is formatted.
  if (log_) log_(fmt::format("{} {}", scale_.address(), fmt::vformat(format, fmt::make_format_args(args...))));
}

void Session::run() {
  log("connected");
  // The stop flag is checked only between commands; a session waiting in recv learns of the stop
  // when its socket ends.
  while (!stopping_.load(std::memory_order_relaxed)) {
    const std::uint8_t* p = peek(1);
    if (!p) break;
    const std::uint8_t command = *p;
    consume(1);
    if (command == kDiscovery) continue;  // discovery probe, or a bare merge end marker
    // A fault change made while a dialogue runs takes effect only at the next command.
    faults_ = scale_.faults();
    if (!serveCommand(command)) break;
  }
  log("disconnected");
}

bool Session::serveCommand(std::uint8_t command) {
  switch (command) {
    case link::CMD_READ_RECORD: return readRecord();
    case link::CMD_WRITE_RECORD: return writeRecord();
    case link::CMD_DELETE_RECORD: return deleteRecord();
    case link::CMD_READ_FILE: return readFile();
    case link::CMD_WRITE_FILE: return writeFile();
    case link::CMD_DELETE_FILE: return deleteFile();
    case link::CMD_COUNT_RECORDS: return countRecords();
    case link::CMD_MERGE_WRITE_FILE: return mergeWriteFile();
    case link::CMD_WRITE_FILE_BLOCK: return writeFileBlock();
    case kSqlService: return sqlService();
    default:
      // A frame's length depends on its command, so after an unknown byte the stream cannot be
      // realigned.
      log("unknown command byte {:02X}: closing the connection", command);
      return false;
  }
}

// ---- buffered input ------------------------------------------------------

const std::uint8_t* Session::peek(std::size_t n) {
  // Enough bytes are already buffered, so nothing is read or moved.
  if (end_ - begin_ >= n) return buffer_.get() + begin_;
  // Such a request could never be met; the caller treats it like a lost connection.
  if (n > kBufferSize) return nullptr;
  // The unread bytes are moved to the front to free the tail: with begin_=100, end_=110 and n=20,
  // ten bytes move and end_ becomes 10 before recv is called.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < n) {
    // recv may deliver more than n bytes; the surplus stays buffered for later peeks.
    const ssize_t got = ::recv(fd_, buffer_.get() + end_, kBufferSize - end_, 0);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // A return of 0 (the peer closed) or any error other than EINTR ends the session.
      return nullptr;
    }
  }
  return buffer_.get();
}

bool Session::readInto(std::uint8_t* dst, std::size_t n) {
  while (n > 0) {
    // Pieces never exceed the buffer, which peek() requires; 200 KiB arrive as 128 KiB and then 72
    // KiB.
    const std::size_t piece = std::min(n, kBufferSize);
    const std::uint8_t* p = peek(piece);
    if (!p) return false;
    std::memcpy(dst, p, piece);
    consume(piece);
    dst += piece;
    n -= piece;
  }
  return true;
}

// ---- output and faults -----------------------------------------------------

void Session::pause(int ms) const {
  // In slices, so that stopping the simulator is not held up by a delay fault.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_.load(std::memory_order_relaxed)) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0)) return;
    // Slices are at most 20 ms long, so a 50 ms pause sleeps 20, 20 and then 10 ms.
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(20)));
  }
}

bool Session::reply(const std::uint8_t* data, std::size_t size) {
  // The delay comes before the first byte of the frame.
  if (faults_.replyDelayMs > 0) pause(faults_.replyDelayMs);
  // One send per reply frame; a trickle fault sends it byte by byte instead.
  const std::size_t step = faults_.trickleMs ? 1 : size;
  std::size_t sent = 0;
  while (sent < size) {
    // The trickle pause falls between bytes, never before the first; a three-byte reply is send,
    // pause, send, pause, send.
    if (faults_.trickleMs && sent > 0) pause(*faults_.trickleMs);
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
    const ssize_t n = ::send(fd_, data + sent, std::min(step, size - sent), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool Session::passRecord() {
  // With closeAfterRecords set to 3, the first three calls pass and the fourth ends the
  // connection.
  if (faults_.closeAfterRecords && recordsPassed_ >= static_cast<std::uint64_t>(*faults_.closeAfterRecords)) {
    log("fault: closing the connection after {} records", recordsPassed_);
    return false;
  }
  ++recordsPassed_;
  return true;
}

// ---- steps shared by the commands -------------------------------------------

const std::uint8_t* Session::takeHeader(std::uint8_t command, std::size_t n) {
  const std::uint8_t* p = peek(n);
  if (!p) return nullptr;
  consume(n);  // the bytes stay in the buffer until the next peek
  // A command is counted only once its full header has arrived.
  scale_.countServed(command);
  return p;
}

std::optional<bool> Session::replyFault(std::string_view what, std::uint8_t file,
                                        std::optional<std::uint32_t> record) {
  const auto fault = faults_.statusFor(file, record);
  if (!fault) return std::nullopt;
  if (record) {
    log("{} {}/{}: fault status {:02X}", what, file, *record, *fault);
  } else {
    log("{} {}: fault status {:02X}", what, file, *fault);
  }
  // The optional holds whether the fault byte was sent, so callers return it directly.
  return replyByte(*fault);
}

std::optional<std::uint8_t> Session::refusalFor(std::uint8_t file, std::optional<std::uint32_t> record) const {
  if (const auto fault = faults_.statusFor(file, record)) return fault;
  // A configured fault status takes precedence over the read-only answer.
  if (isWriteProtected(file)) return status::ReadOnly;
  return std::nullopt;
}

const std::uint8_t* Session::peekRecordImage(std::size_t& size) {
  // record number (BCD 4), length (LE16), body
  const std::uint8_t* p = peek(6);
  if (!p) return nullptr;
  // The size includes the 6-byte head, so a 65535-byte body gives 65541 bytes, which fits the
  // buffer.
  size = 6 + wire::le16(p + 4);
  return peek(size);
}

bool Session::stageRecordImage(const std::uint8_t* image, std::size_t size) {
  // The image is copied before consume(), because a later peek may overwrite the buffered bytes.
  staging_.insert(staging_.end(), image, image + size);
  consume(size);
  return replyByte(status::Ack);
}

bool Session::abandonDialogue(std::string_view what, std::uint8_t file, std::uint32_t record, std::uint8_t answer) {
  log("{} {}: record {} answered {:02X}, dialogue abandoned", what, file, record, answer);
  // A failed send is ignored here; the next read on the socket will notice a dead connection.
  replyByte(answer);
  // The station gives up the dialogue, not the connection, whatever the reply did.
  return true;
}

// ---- single records ---------------------------------------------------------

bool Session::readRecord() {
  // file, selector, version (LE32), record number (BCD 4)
  const std::uint8_t* p = takeHeader(link::CMD_READ_RECORD, 10);
  if (!p) return false;
  const std::uint8_t file = p[0];
  // The layout is file (1), selector (1), version (4) and then the BCD number at offset 6;
  // undecodable BCD gets BadRequest.
  const auto record = wire::decodeBcd4(p + 6);
  if (!record) return replyByte(status::BadRequest);
  // The fault is checked before passRecord(), so a faulted record does not count towards
  // closeAfterRecords.
  if (const auto answered = replyFault("C0 read record", file, *record)) return *answered;
  if (!passRecord()) return false;
  const auto body = scale_.readRecord(file, *record);
  log("C0 read record {}/{}: {}", file, *record, body ? "found" : "not found");
  if (!body) return replyByte(status::NoRecord);
  out_.clear();
  wire::appendRecordImage(out_, *record, *body);
  return replyBytes(out_);
}

bool Session::writeRecord() {
  // file, version (LE32), record number (BCD 4), length (LE16), body
  const std::uint8_t* p = peek(11);
  if (!p) return false;
  const std::size_t length = wire::le16(p + 9);
  // Even the largest body (11 + 65535 bytes) fits the buffer in one peek.
  p = peek(11 + length);
  if (!p) return false;
  const std::uint8_t file = p[0];
  const auto record = wire::decodeBcd4(p + 5);
  // The command is counted before any check, so refused writes also count as served.
  scale_.countServed(link::CMD_WRITE_RECORD);
  std::uint8_t answer = status::Ack;
  // Record 0 is refused; four zero bytes mark the end of a dialogue.
  if (!record || *record == 0) {
    answer = status::BadRequest;
  } else if (const auto refusal = refusalFor(file, *record)) {
    answer = *refusal;
  } else if (!passRecord()) {
    return false;
  } else {
    scale_.writeRecord(file, *record, {p + 11, length});
  }
  // Consumption waits until after writeRecord, so the span into the buffer stays valid while the
  // scale reads it.
  consume(11 + length);
  log("C1 write record {}/{} ({} bytes): {:02X}", file, record.value_or(0), length, answer);
  return replyByte(answer);
}

bool Session::deleteRecord() {
  // file, selector, record number (BCD 4)
  const std::uint8_t* p = takeHeader(link::CMD_DELETE_RECORD, 6);
  if (!p) return false;
  const std::uint8_t file = p[0];
  const auto record = wire::decodeBcd4(p + 2);
  std::uint8_t answer = status::Ack;
  if (!record) {
    answer = status::BadRequest;
  } else if (const auto refusal = refusalFor(file, *record)) {
    answer = *refusal;
  } else if (!scale_.deleteRecord(file, *record)) {
    answer = status::NoRecord;
  }
  log("C2 delete record {}/{}: {:02X}", file, record.value_or(0), answer);
  return replyByte(answer);
}

// ---- whole files --------------------------------------------------------------

bool Session::readFile() {
  // file, selector, version (LE32), four zero bytes
  const std::uint8_t* p = takeHeader(link::CMD_READ_FILE, 10);
  if (!p) return false;
  const std::uint8_t file = p[0];
  if (const auto answered = replyFault("C4 read file", file)) return *answered;
  // Each round asks the scale for the image following `last`; the scale fills out_ and reports the
  // record's number in `record`.
  std::uint32_t last = 0;
  std::size_t sent = 0;
  for (;;) {
    std::uint32_t record = 0;
    if (!scale_.nextRecordImage(file, last, record, out_)) {
      log("C4 read file {}: {} records", file, sent);
      return replyByte(status::EndOfFile);
    }
    // A per-record fault ends the dialogue with that status in place of EndOfFile.
    if (const auto fault = faults_.statusFor(file, record)) {
      log("C4 read file {}: fault status {:02X} at record {}", file, *fault, record);
      return replyByte(*fault);
    }
    if (!passRecord()) return false;
    if (!replyBytes(out_)) return false;
    ++sent;
    // The station echoes the record number, or asks to stop with 99999900.
    const std::uint8_t* ack = peek(4);
    if (!ack) return false;
    const auto acked = wire::decodeBcd4(ack);
    // The comparison covers the image's first four bytes, which hold its BCD record number.
    const bool echo = std::memcmp(ack, out_.data(), 4) == 0;
    consume(4);
    // The stop request is checked first, because the stop number never equals an echo.
    if (acked == link::kStopRecordNo) {
      log("C4 read file {}: stopped by the station after {} records", file, sent);
      return replyByte(status::EndOfFile);
    }
    if (!echo) {
      log("C4 read file {}: bad acknowledgement after record {}: closing", file, record);
      return false;
    }
    last = record;
  }
}

bool Session::writeFile() {
  // file, version (LE32); then record images, each answered, up to 4 zero bytes
  const std::uint8_t* p = takeHeader(link::CMD_WRITE_FILE, 5);
  if (!p) return false;
  const std::uint8_t file = p[0];
  staging_.clear();
  std::size_t received = 0;
  for (;;) {
    p = peek(4);
    if (!p) {
      log("C5 write file {}: connection lost after {} records, file kept", file, received);
      return false;
    }
    // Only four zero bytes end the dialogue; any other start is read as a record image.
    if (std::memcmp(p, kZeroRecord, 4) == 0) {
      consume(4);
      // Only a complete dialogue changes the file.
      if (!isWriteProtected(file)) scale_.writeImage(file, staging_);
      log("C5 write file {}: {} records", file, received);
      return true;
    }
    std::size_t size = 0;
    p = peekRecordImage(size);
    if (!p) return false;
    const auto record = wire::decodeBcd4(p);
    std::uint8_t answer = status::Ack;
    if (!record) {
      answer = status::BadRequest;
    } else if (const auto refusal = refusalFor(file, *record)) {
      answer = *refusal;
    } else if (faults_.refuses(file, *record)) {
      answer = status::Refused;
    } else if (!passRecord()) {
      return false;
    }
    if (answer != status::Ack) {
      // The refused image is consumed so the next command byte is read from the right place.
      consume(size);
      return abandonDialogue("C5 write file", file, record.value_or(0), answer);  // the file stays as it was
    }
    ++received;
    if (!stageRecordImage(p, size)) return false;
  }
}

bool Session::deleteFile() {
  const std::uint8_t* p = takeHeader(link::CMD_DELETE_FILE, 2);
  if (!p) return false;
  const std::uint8_t file = p[0];
  std::uint8_t answer = status::Ack;
  if (const auto refusal = refusalFor(file)) {
    answer = *refusal;
  } else {
    scale_.deleteFile(file);
  }
  log("C6 delete file {}: {:02X}", file, answer);
  return replyByte(answer);
}

bool Session::countRecords() {
  const std::uint8_t* p = takeHeader(link::CMD_COUNT_RECORDS, 2);
  if (!p) return false;
  const std::uint8_t file = p[0];
  if (const auto answered = replyFault("C7 count records", file)) return *answered;
  const std::size_t count = scale_.recordCount(file);
  log("C7 count records {}: {}", file, count);
  out_.clear();
  // The count is capped at link::kMaxRecordNo before it is BCD-encoded in four bytes.
  wire::appendBcd4(out_, static_cast<std::uint32_t>(std::min<std::size_t>(count, link::kMaxRecordNo)));
  return replyBytes(out_);
}

bool Session::mergeWriteFile() {
  // file, version (LE32); then record numbers, each answered, up to 4 zero bytes
  const std::uint8_t* p = takeHeader(link::CMD_MERGE_WRITE_FILE, 5);
  if (!p) return false;
  const std::uint8_t file = p[0];
  staging_.clear();
  std::size_t offered = 0, taken = 0;
  for (;;) {
    p = peek(4);
    if (!p) {
      log("C8 merge-write file {}: connection lost, file kept", file);
      return false;
    }
    const auto record = wire::decodeBcd4(p);
    consume(4);
    // An undecodable number is nullopt, which never equals 0, so it cannot end the dialogue by
    // accident.
    if (record == 0u) {
      scale_.writeImage(file, staging_);
      log("C8 merge-write file {}: {} offered, {} taken", file, offered, taken);
      return true;
    }
    ++offered;
    // An undecodable offered number is answered BadRequest and ends the dialogue.
    const auto refusal = record ? refusalFor(file, *record) : std::optional<std::uint8_t>(status::BadRequest);
    if (refusal) return abandonDialogue("C8 merge-write file", file, record.value_or(0), *refusal);
    if (!passRecord()) return false;
    bool wanted = true;
    // The merge rule decides which offered records the station must send: Ack skips a record,
    // SendIt asks for its image. Under WantOdd, 1301 is sent and 1302 is skipped.
    switch (faults_.mergeRule) {
      case MergeRule::WantAll: break;
      case MergeRule::WantNone: wanted = false; break;
      case MergeRule::WantOdd: wanted = *record % 2 == 1; break;
      case MergeRule::WantMissing: wanted = !scale_.holdsRecord(file, *record); break;
    }
    if (!wanted) {
      if (!replyByte(status::Ack)) return false;
      continue;
    }
    if (!replyByte(status::SendIt)) return false;
    std::size_t size = 0;
    p = peekRecordImage(size);
    if (!p) return false;
    const auto imageRecord = wire::decodeBcd4(p);
    std::uint8_t answer = status::Ack;
    // The image that follows must carry the same number that was offered.
    if (imageRecord != record) {
      answer = status::BadRequest;
    } else if (faults_.refuses(file, *record)) {
      answer = status::Refused;
    }
    if (answer != status::Ack) {
      consume(size);
      return abandonDialogue("C8 merge-write file", file, *record, answer);
    }
    ++taken;
    if (!stageRecordImage(p, size)) return false;
  }
}

bool Session::writeFileBlock() {
  // file, version (LE32); then the image size (LE32) and the image
  const std::uint8_t* p = takeHeader(link::CMD_WRITE_FILE_BLOCK, 9);
  if (!p) return false;
  const std::uint8_t file = p[0];
  const std::uint32_t size = wire::le32(p + 5);
  // The size is checked before resizing staging_, so a bogus header cannot make the session
  // allocate a huge image.
  if (size > kMaxBlockSize) {
    log("CA write file block {}: {} bytes is too large: closing", file, size);
    return false;
  }
  staging_.resize(size);
  // The block may be larger than the buffer; readInto streams it through in pieces.
  if (!readInto(staging_.data(), size)) return false;
  std::uint8_t answer = status::Ack;
  // The whole block is read before the refusal check, so even a refused block leaves the stream
  // aligned.
  if (const auto refusal = refusalFor(file)) {
    answer = *refusal;
  } else {
    try {
      // A single refused record refuses the whole block, and nothing is written; a malformed image
      // throws invalid_argument, which is answered BadRequest.
      wire::forEachRecord(staging_, [&](std::uint32_t number, std::span<const std::uint8_t>) {
        if (faults_.refuses(file, number)) answer = status::Refused;
      });
      if (answer == status::Ack) scale_.writeImage(file, staging_);
    } catch (const std::invalid_argument& e) {
      log("CA write file block {}: {}", file, e.what());
      answer = status::BadRequest;
    }
  }
  log("CA write file block {}: {} bytes, {:02X}", file, size, answer);
  return replyByte(answer);
}

// ---- SQL service ------------------------------------------------------------------

bool Session::sqlService() {
  const std::uint8_t* p = peek(4);
  if (!p) return false;
  // The four length bytes are consumed before the statement bytes are read.
  const std::uint32_t length = wire::le32(p);
  consume(4);
  if (length > kMaxStatementSize) {
    log("DA sql: statement of {} bytes is too large: closing", length);
    return false;
  }
  std::string statement(length, '\0');
  if (!readInto(reinterpret_cast<std::uint8_t*>(statement.data()), length)) return false;
  scale_.countServed(kSqlService);
  const Bytes answer = scale_.executeSql(statement);
  // An empty answer, or one whose first byte is 0, is logged as an error; the log shows at most
  // 200 characters of the statement.
  log("DA sql \"{}\": {}", statement.substr(0, 200), answer.empty() || answer[0] == 0 ? "error" : "ok");
  return replyBytes(answer);
}

}  // namespace steelyard::sim
