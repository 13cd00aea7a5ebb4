#include "core/link/scale_ops.h"

#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "core/i18n/error.h"
#include "core/link/scale_files.h"

namespace steelyard::link {

using mainconsts::Id;

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kZeros[4] = {0, 0, 0, 0};

// Command byte, file and LE32 version: the head of the version-carrying frames.
std::array<std::uint8_t, 6> versionHead(std::uint8_t cmd, std::uint8_t file, std::uint32_t version) {
  return {cmd,
          file,
          static_cast<std::uint8_t>(version),
          static_cast<std::uint8_t>(version >> 8),
          static_cast<std::uint8_t>(version >> 16),
          static_cast<std::uint8_t>(version >> 24)};
}

// The 11-byte read request of CMD_READ_RECORD and CMD_READ_FILE.
std::array<std::uint8_t, 11> readRequest(std::uint8_t cmd, std::uint8_t file, std::uint8_t selector,
                                         std::uint32_t version,
                                         const std::array<std::uint8_t, 4>& recordBcd) {
  return {cmd,
          file,
          selector,
          static_cast<std::uint8_t>(version),
          static_cast<std::uint8_t>(version >> 8),
          static_cast<std::uint8_t>(version >> 16),
          static_cast<std::uint8_t>(version >> 24),
          recordBcd[0],
          recordBcd[1],
          recordBcd[2],
          recordBcd[3]};
}

// Asks the supplier for the next record and checks what it returned before
// anything of the record is sent. Returns false at the end marker.
bool nextRecord(const RecordSupplier& supplier, MemoryStream& scratch, std::uint32_t& recordNo,
                std::size_t& bodyLength) {
  scratch.clear();
  recordNo = 0;
  bodyLength = 0;
  supplier(scratch, recordNo, bodyLength);
  if (recordNo == kEndOfRecords) return false;
  requireValidRecordNo(recordNo);
  if (bodyLength > kMaxBodyLength)
    throw Exception::fromCatalog(Id::err_body_too_long, static_cast<long long>(recordNo),
                                 static_cast<long long>(bodyLength));
  if (bodyLength > scratch.size()) raiseStreamReadError();  // the body is not all in the scratch stream
  return true;
}

// A supplier's records one ahead: the next record is made while the scale
// answers about the one just sent, so that the supplier's work hides in the
// round trip. The answer to the record sent comes before a failure of the
// next one, which step() raises.
class RecordsAhead {
 public:
  explicit RecordsAhead(const RecordSupplier& supplier) : supplier_(supplier) {
    for (auto& s : scratch_) s.reserve(1024);
    more_[0] = nextRecord(supplier_, scratch_[0], recordNo_[0], bodyLength_[0]);
  }

  // Whether there is a record to send (else the end marker goes out).
  bool any() const { return more_[current_]; }
  std::uint32_t recordNo() const { return recordNo_[current_]; }
  std::span<const std::uint8_t> body() const { return scratch_[current_].bytes().first(bodyLength_[current_]); }

  // Makes the next record, once the current one is sent.
  void prepareNext() {
    const int next = 1 - current_;
    try {
      more_[next] = nextRecord(supplier_, scratch_[next], recordNo_[next], bodyLength_[next]);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  // Moves on to the record made, once the scale answered the current one.
  void step() {
    if (failure_) std::rethrow_exception(failure_);
    current_ = 1 - current_;
  }

 private:
  const RecordSupplier& supplier_;
  MemoryStream scratch_[2];
  std::uint32_t recordNo_[2] = {};
  std::size_t bodyLength_[2] = {};
  bool more_[2] = {};
  int current_ = 0;
  std::exception_ptr failure_;
};

// What ended a read-file dialogue.
struct ReadFileEnd {
  std::uint32_t received = 0;  // records handed over
  bool stopped = false;        // the handler asked the scale to stop
  std::uint8_t status = 0;     // the status byte that ended the file
};

// The read-file dialogue; `handle` gets the record image and returns whether
// to go on.
template <typename Handle>
ReadFileEnd readFileDialogue(TTCPClient& client, std::uint8_t file, std::uint8_t selector,
                             std::uint32_t version, Handle&& handle) {
  const auto request = readRequest(CMD_READ_FILE, file, selector, version, {0, 0, 0, 0});
  client.SendExact(request.data(), request.size());
  // One buffer for the whole file, grown to the largest record: no
  // allocation per record.
  std::vector<std::uint8_t> image(kRecordHeadSize + 256);
  const auto stopAck = IntToBCD4(kStopRecordNo);
  ReadFileEnd end;
  for (;;) {
    const std::uint8_t status = client.ReceiveOneByte();
    if (isErrorStatus(status)) {  // the end of the file, whatever the code
      end.status = status;
      return end;
    }
    image[0] = status;
    client.ReceiveExact(image.data() + 1, kRecordHeadSize - 1);
    const std::size_t len = static_cast<std::size_t>(image[4]) | (static_cast<std::size_t>(image[5]) << 8);
    if (image.size() < kRecordHeadSize + len) image.resize(kRecordHeadSize + len);
    client.ReceiveExact(image.data() + kRecordHeadSize, len);
    const bool proceed = handle(Bytes(image.data(), kRecordHeadSize + len));
    ++end.received;
    if (!proceed) end.stopped = true;
    client.SendExact(proceed ? image.data() : stopAck.data(), 4);
  }
}

}  // namespace

std::uint32_t ScaleCountRecords(TTCPClient& client, std::uint8_t file, std::uint8_t selector) {
  const std::uint8_t request[3] = {CMD_COUNT_RECORDS, file, selector};
  client.SendExact(request, sizeof request);
  std::uint8_t reply[4];
  reply[0] = client.ReceiveOneByte();
  if (isErrorStatus(reply[0])) throw ELinkFailure::fromCatalog(Id::err_recordcount_file, file, reply[0]);
  client.ReceiveExact(reply + 1, 3);
  return BCD4ToInt(reply);
}

std::size_t ScaleReadRecord(TTCPClient& client, std::uint8_t file, std::uint8_t selector,
                            std::uint32_t version, std::uint32_t recordNo, MemoryStream& dest) {
  requireValidRecordNo(recordNo);
  const auto request = readRequest(CMD_READ_RECORD, file, selector, version, IntToBCD4(recordNo));
  client.SendExact(request.data(), request.size());
  std::uint8_t head[kRecordHeadSize];
  head[0] = client.ReceiveOneByte();
  if (isErrorStatus(head[0])) throw ELinkFailure::fromCatalog(Id::err_read_record, file, recordNo, head[0]);
  client.ReceiveExact(head + 1, kRecordHeadSize - 1);
  const std::size_t len = static_cast<std::size_t>(head[4]) | (static_cast<std::size_t>(head[5]) << 8);
  dest.clear();
  dest.resize(kRecordHeadSize + len);
  std::memcpy(dest.data(), head, kRecordHeadSize);
  client.ReceiveExact(dest.data() + kRecordHeadSize, len);
  dest.seek(0);
  return kRecordHeadSize + len;
}

void ScaleWriteRecord(TTCPClient& client, std::uint8_t file, std::uint32_t recordNo, std::uint32_t version,
                      std::span<const std::uint8_t> body) {
  requireValidRecordNo(recordNo);
  const auto cmd = versionHead(CMD_WRITE_RECORD, file, version);
  const auto head = RecordHead(recordNo, body.size());
  client.SendFrame({cmd, head, body});
  const std::uint8_t status = client.ReceiveOneByte();
  if (isErrorStatus(status)) throw ELinkFailure::fromCatalog(Id::err_write_record_norecno, file, status);
}

void ScaleDeleteRecord(TTCPClient& client, std::uint8_t file, std::uint8_t selector, std::uint32_t recordNo) {
  requireValidRecordNo(recordNo);
  const auto bcd = IntToBCD4(recordNo);
  const std::uint8_t request[7] = {CMD_DELETE_RECORD, file, selector, bcd[0], bcd[1], bcd[2], bcd[3]};
  client.SendExact(request, sizeof request);
  const std::uint8_t status = client.ReceiveOneByte();
  if (isErrorStatus(status)) throw ELinkFailure::fromCatalog(Id::err_delete_record, file, recordNo, status);
}

void ScaleDeleteFile(TTCPClient& client, std::uint8_t file, std::uint8_t selector) {
  const std::uint8_t request[3] = {CMD_DELETE_FILE, file, selector};
  client.SendExact(request, sizeof request);
  const std::uint8_t status = client.ReceiveOneByte();
  if (isErrorStatus(status)) throw ELinkFailure::fromCatalog(Id::err_delete_file, file, status);
}

void ScaleReadFile(TTCPClient& client, std::uint8_t file, std::uint8_t selector, std::uint32_t version,
                   MemoryStream& dest) {
  dest.seek(dest.size());
  readFileDialogue(client, file, selector, version, [&](Bytes image) {
    dest.write(image);
    return true;
  });
}

namespace {
ReadFileEnd readIntoConsumer(TTCPClient& client, std::uint8_t file, std::uint8_t selector,
                             std::uint32_t version, const RecordConsumer& consumer) {
  return readFileDialogue(client, file, selector, version, [&](Bytes image) {
    bool proceed = true;
    consumer(BCD4ToInt(image.first<4>()), image, proceed);
    return proceed;
  });
}
}  // namespace

void ScaleReadFile(TTCPClient& client, std::uint8_t file, std::uint8_t selector, std::uint32_t version,
                   const RecordConsumer& consumer) {
  readIntoConsumer(client, file, selector, version, consumer);
}

void ScaleReadCountedFile(TTCPClient& client, std::uint8_t file, std::uint8_t selector, std::uint32_t version,
                          std::uint32_t counted, const RecordConsumer& consumer) {
  const ReadFileEnd end = readIntoConsumer(client, file, selector, version, consumer);
  if (!end.stopped && end.received < counted)
    throw ELinkFailure::fromCatalog(Id::err_read_file_incomplete, file, end.status,
                                    static_cast<long long>(end.received), static_cast<long long>(counted));
}

void ScaleWriteFile(TTCPClient& client, std::uint8_t file, std::uint32_t version,
                    const RecordSupplier& supplier) {
  const auto request = versionHead(CMD_WRITE_FILE, file, version);
  Bytes pending = request;  // goes out with the first record or the end marker
  RecordsAhead records(supplier);
  while (records.any()) {
    const auto body = records.body();
    client.SendFrame({pending, RecordHead(records.recordNo(), body.size()), body});
    pending = {};
    records.prepareNext();
    const std::uint8_t reply = client.ReceiveOneByte();
    if (reply != kAck) throw ELinkFailure::fromCatalog(Id::err_write_file, file, reply);
    records.step();
  }
  client.SendFrame({pending, Bytes(kZeros)});
  // No reply follows the end marker: a later command's reply shows the scale
  // took it in, and a close waits for the scale to close its side.
  client.MarkUnanswered();
}

void ScaleWriteFileBlock(TTCPClient& client, std::uint8_t file, std::uint32_t version,
                         const MemoryStream& image) {
  if (image.size() > UINT32_MAX) raiseValueOutOfRange(std::to_string(image.size()), "LE32");
  const auto request = versionHead(CMD_WRITE_FILE_BLOCK, file, version);
  client.SendExact(request.data(), request.size());
  client.SendLE32(static_cast<std::uint32_t>(image.size()));
  client.SendBlock(image.bytes());
  const std::uint8_t reply = client.ReceiveOneByte();
  if (reply != kAck) throw ELinkFailure::fromCatalog(Id::err_write_file, file, reply);
}

std::size_t ScaleMergeWriteFile(TTCPClient& client, std::uint8_t file, std::uint32_t version,
                                const RecordSupplier& supplier) {
  const auto request = versionHead(CMD_MERGE_WRITE_FILE, file, version);
  Bytes pending = request;  // goes out with the first record number
  std::size_t taken = 0;
  RecordsAhead records(supplier);
  while (records.any()) {
    const std::uint32_t recordNo = records.recordNo();
    client.SendFrame({pending, IntToBCD4(recordNo)});
    pending = {};
    records.prepareNext();
    const std::uint8_t reply = client.ReceiveOneByte();
    if (reply == kMergeSendBody) {
      const auto body = records.body();
      client.SendFrame({RecordHead(recordNo, body.size()), body});
      const std::uint8_t ack = client.ReceiveOneByte();
      if (ack != kAck) throw ELinkFailure::fromCatalog(Id::err_mergewrite_file, file, ack);
      ++taken;
    } else if (reply != kAck) {  // an ack: the scale does not want this record
      throw ELinkFailure::fromCatalog(Id::err_mergewrite_file, file, reply);
    }
    records.step();
  }
  // With no record at all the request still goes first, so that the scale
  // sees a well-formed (empty) dialogue rather than four stray zero bytes.
  client.SendFrame({pending, Bytes(kZeros)});
  client.MarkUnanswered();
  return taken;
}

RecordSupplier fileImageSupplier(std::span<const std::uint8_t> fileImage) {
  auto reader = std::make_shared<ByteReader>(fileImage);
  return [reader](MemoryStream& scratch, std::uint32_t& recordNo, std::size_t& bodyLength) {
    if (reader->atEnd()) {
      recordNo = kEndOfRecords;
      return;
    }
    const std::size_t at = reader->position();
    RecordImageView rec;
    try {
      rec = ReadRecordImage(*reader);
    } catch (const Exception&) {
      throw Exception::fromCatalog(Id::err_file_image_truncated, static_cast<long long>(at));
    }
    // A record numbered 0 inside an image would end the write early and
    // silently drop the records after it.
    requireValidRecordNo(rec.recordNo);
    scratch.write(rec.body);
    recordNo = rec.recordNo;
    bodyLength = rec.body.size();
  };
}

std::uint32_t readScaleProtocolVersion(TTCPClient& client) {
  try {
    MemoryStream record;
    const std::size_t size = ScaleReadRecord(client, kFileSystemInfo, kSelectorSpecific,
                                             kStationProtocolVersion, kRecordProtocolVersion, record);
    if (size < kRecordHeadSize + 4) return kStationProtocolVersion;
    const auto v = static_cast<std::uint32_t>(decodeBCD(record.bytes().subspan(kRecordHeadSize, 4)));
    return effectiveProtocolVersion(v);
  } catch (const Exception&) {
    return kStationProtocolVersion;
  }
}

}  // namespace steelyard::link
