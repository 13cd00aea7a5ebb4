/*
 * Builds the addresses scales get, keeps the process-wide address source behind a lock, and drives
 * the download of the one hardware record. BeforeRun picks the source, taking the one in Data
 * first and the process-wide one otherwise. Work takes an address from it on each attempt and
 * resets the record count. NextRecord then writes that address as the single record.
 */
#include "core/jobs/mac_job.h"

#include <mutex>

#include "core/link/codec.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {

namespace {
std::mutex sourceLock;
std::shared_ptr<MacAddressSource>& processSource() {
  static std::shared_ptr<MacAddressSource> source;
  return source;
}
}  // namespace

MacAddress macAddressOfIndex(std::uint64_t index) {
  // Only the low 32 bits of the index are used: index 0x100000005 gives the same address as 5,
  // ending 00 00 00 05.
  const auto low = static_cast<std::uint32_t>(index);
  return {0x26, 0x3F, static_cast<std::uint8_t>(low >> 24), static_cast<std::uint8_t>(low >> 16),
          static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low)};
}

void setMacAddressSource(std::shared_ptr<MacAddressSource> source) {
  std::lock_guard lock(sourceLock);
  processSource() = std::move(source);
}

std::shared_ptr<MacAddressSource> macAddressSource() {
  std::lock_guard lock(sourceLock);
  return processSource();
}

TDownloadMACThread::TDownloadMACThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param)
    : TDownloadFileDocumentThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)) {}

std::string TDownloadMACThread::JobCaption() {
  return std::string(mainconsts::text(mainconsts::Id::str_threadcaption_createmac));
}

std::uint8_t TDownloadMACThread::FileNo() { return link::kFileHardware; }

void TDownloadMACThread::BeforeRun() {
  source_ = data().object<MacAddressSource>();
  if (!source_) source_ = macAddressSource();
  if (!source_) throw Exception::fromCatalog(mainconsts::Id::err_message_no_mac_source);
}

void TDownloadMACThread::Work() {
  // A source that fails (mac.dat unreadable or not writable) is a local
  // refusal: the job ends without another attempt.
  const MacAddress mac = source_->takeMacAddress();
  NewMAC.assign(mac.begin(), mac.end());
  RecordCounter = 0;
  TDownloadFileDocumentThread::Work();
}

void TDownloadMACThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo,
                                    std::size_t& bodyLength) {
  if (RecordCounter++ > 0) return;  // one record: the number stays 0 after it
  link::WriteShortText(stream, NewMAC);
  recordNo = link::kRecordMacAddress;
  // The length is the whole stream, as only the address text has been written to it.
  bodyLength = stream.size();
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

}  // namespace steelyard::jobs
