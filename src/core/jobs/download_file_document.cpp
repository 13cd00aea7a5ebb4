#include "core/jobs/download_file_document.h"

#include <utility>

#include "core/link/codec.h"

namespace steelyard::jobs {

namespace {
// Set while BuildImage runs on the job's thread: the bar stays where it is,
// and RecordTotal still bounds the records of the item families.
thread_local bool buildingImage = false;
}  // namespace

void TDownloadFileDocumentThread::NextRecord(link::MemoryStream& /*stream*/, std::uint32_t& /*recordNo*/,
                                             std::size_t& /*bodyLength*/) {
  if (RecordTotal > 0 && !buildingImage)
    SetProgress(static_cast<int>(static_cast<std::int64_t>(RecordIndex) * 100 / RecordTotal));
  ++RecordIndex;
}

link::RecordSupplier TDownloadFileDocumentThread::stopAwareSupplier(link::RecordSupplier next) {
  return [this, next = std::move(next)](link::MemoryStream& stream, std::uint32_t& recordNo,
                                        std::size_t& bodyLength) {
    passGate();
    recordNo = 0;
    bodyLength = 0;
    if (terminated()) {
      cutShort_ = true;
      return;
    }
    if (!next) {
      NextRecord(stream, recordNo, bodyLength);
      return;
    }
    next(stream, recordNo, bodyLength);
    if (recordNo != 0) TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
  };
}

bool TDownloadFileDocumentThread::batchWrite() {
  return settings() && settings()->batchWriteRecord && CanBatchWrite();
}

std::shared_ptr<const link::MemoryStream> TDownloadFileDocumentThread::BuildImage() {
  auto image = std::make_shared<link::MemoryStream>();
  RecordIndex = 1;
  buildingImage = true;
  struct Reset {
    ~Reset() { buildingImage = false; }
  } reset;
  const auto supplier = stopAwareSupplier();
  for (;;) {
    RecordScratch->clear();
    std::uint32_t recordNo = 0;
    std::size_t bodyLength = 0;
    supplier(*RecordScratch, recordNo, bodyLength);
    if (recordNo == 0) break;
    const auto head = link::RecordHead(recordNo, bodyLength);
    image->append(head);
    image->append(std::span(RecordScratch->data(), bodyLength));
  }
  return std::exchange(cutShort_, false) ? nullptr : image;
}

void TDownloadFileDocumentThread::Prepare() {
  PreparedImage.reset();
  RecordScratch = std::make_unique<link::MemoryStream>();
  RecordTotal = RecordCount();
  note().fileNo = FileNo();
  note().records = RecordTotal;
  // The image is built once, before the first attempt: every retry sends the
  // same bytes. The bar shows the sending, so building it moves nothing.
  if (batchWrite() || EncodeFirst()) PreparedImage = BuildImage();
}

void TDownloadFileDocumentThread::Work() {
  RecordIndex = 1;
  cutShort_ = false;
  // A stop request cut the image short: nothing was built to send.
  if ((batchWrite() || EncodeFirst()) && !PreparedImage) throw EJobStopped();
  if (batchWrite()) {
    link::ScaleWriteFileBlock(client(), FileNo(), ProtocolVersion(), *PreparedImage);
  } else if (PreparedImage) {
    link::ScaleWriteFile(client(), FileNo(), ProtocolVersion(),
                         stopAwareSupplier(link::fileImageSupplier(PreparedImage->bytes())));
  } else {
    link::ScaleWriteFile(client(), FileNo(), ProtocolVersion(), stopAwareSupplier());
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
