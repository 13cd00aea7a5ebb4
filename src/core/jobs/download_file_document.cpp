#include "core/jobs/download_file_document.h"

#include "core/link/codec.h"

namespace steelyard::jobs {

void TDownloadFileDocumentThread::NextRecord(link::MemoryStream& /*stream*/, std::uint32_t& /*recordNo*/,
                                             std::size_t& /*bodyLength*/) {
  if (RecordTotal > 0) SetProgress(static_cast<int>(static_cast<std::int64_t>(RecordIndex) * 100 / RecordTotal));
  ++RecordIndex;
}

link::RecordSupplier TDownloadFileDocumentThread::stopAwareSupplier() {
  return [this](link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) {
    passGate();
    recordNo = 0;
    bodyLength = 0;
    if (terminated()) {
      cutShort_ = true;
      return;
    }
    NextRecord(stream, recordNo, bodyLength);
  };
}

bool TDownloadFileDocumentThread::batchWrite() {
  return settings() && settings()->batchWriteRecord && CanBatchWrite();
}

void TDownloadFileDocumentThread::Prepare() {
  PreparedImage = std::make_unique<link::MemoryStream>();
  RecordScratch = std::make_unique<link::MemoryStream>();
  RecordTotal = RecordCount();
  if (!batchWrite()) return;
  // The image is built once, before the first attempt: every retry sends the
  // same bytes.
  RecordIndex = 1;
  const auto supplier = stopAwareSupplier();
  for (;;) {
    RecordScratch->clear();
    std::uint32_t recordNo = 0;
    std::size_t bodyLength = 0;
    supplier(*RecordScratch, recordNo, bodyLength);
    if (recordNo == 0) break;
    const auto head = link::RecordHead(recordNo, bodyLength);
    PreparedImage->append(head);
    PreparedImage->append(std::span(RecordScratch->data(), bodyLength));
  }
}

void TDownloadFileDocumentThread::Work() {
  RecordIndex = 1;
  cutShort_ = false;
  if (batchWrite()) {
    link::ScaleWriteFileBlock(*Client, FileNo(), ProtocolVersion(), *PreparedImage);
  } else {
    link::ScaleWriteFile(*Client, FileNo(), ProtocolVersion(), stopAwareSupplier());
  }
  // The scale holds a whole (shorter) file, but the job did not do its work.
  if (cutShort_) throw EJobStopped();
}

void TDownloadFileDocumentThread::Cleanup() {
  TDownloadThread::Cleanup();
  RecordScratch.reset();
  PreparedImage.reset();
}

}  // namespace steelyard::jobs
