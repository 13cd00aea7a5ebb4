#include "core/content/param_jobs.h"

#include <chrono>

#include "core/i18n/error.h"
#include "core/link/codec.h"

namespace steelyard::content {

TDownloadSPECImageThread::TDownloadSPECImageThread(std::string IP, int ScaleNo, jobs::JobValue Data,
                                                   jobs::JobValue Param)
    : TDownloadFileDocumentThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)) {
  if (auto image = this->Data.object<link::MemoryStream>()) WorkStream = link::MemoryStream(image->vector());
}

int TDownloadSPECImageThread::RecordCount() {
  link::ByteReader r(WorkStream);
  int count = 0;
  while (!r.atEnd()) {
    link::ReadRecordImage(r);
    ++count;
  }
  return count;
}

void TDownloadSPECImageThread::Work() {
  imagePos_ = 0;
  TDownloadFileDocumentThread::Work();
}

void TDownloadSPECImageThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo,
                                          std::size_t& bodyLength) {
  if (imagePos_ >= WorkStream.size()) return;
  link::ByteReader r(WorkStream);
  r.seek(imagePos_);
  const auto record = link::ReadRecordImage(r);
  imagePos_ = r.position();
  stream.write(record.body);
  recordNo = record.recordNo;
  bodyLength = record.body.size();
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

bool TDownloadSPECCYCLEThread::ShouldRetry(int /*stage*/) { return !terminated(); }

void TUploadSPECCYCLEThread::Work() {
  WorkStream.clear();
  TUploadFileDocumentThread::Work();
}

void TUploadSPECCYCLEThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                           bool& Continue) {
  Continue = true;
  WorkStream.append(image);
  TUploadFileDocumentThread::ReceiveRecord(recordNo, image, Continue);
}

bool TUploadSPECCYCLEThread::ShouldRetry(int /*stage*/) {
  Client->Close();
  return sleepUnlessTerminated(std::chrono::milliseconds(3000));
}

}  // namespace steelyard::content
