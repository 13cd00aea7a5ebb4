/*
 * Sends and receives parameter files as whole record images. The image download replays records
 * held in its work stream, and the cycle receive collects every record image back into that
 * stream.
 */
#include "core/content/param_jobs.h"

#include <chrono>

#include "core/i18n/error.h"
#include "core/link/codec.h"

namespace steelyard::content {

TDownloadSPECImageThread::TDownloadSPECImageThread(std::string IP, int ScaleNo, jobs::JobValue Data,
                                                   jobs::JobValue Param)
    : TDownloadFileDocumentThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)) {
  // When Data holds a MemoryStream, its bytes become the work stream that RecordCount and
  // NextRecord read.
  if (auto image = this->data().object<link::MemoryStream>())
    workStream() = link::MemoryStream(image->vector());
}

int TDownloadSPECImageThread::RecordCount() {
  // Counts by parsing every record image, so a damaged image raises here.
  link::ByteReader r(workStream());
  int count = 0;
  while (!r.atEnd()) {
    link::ReadRecordImage(r);
    ++count;
  }
  return count;
}

void TDownloadSPECImageThread::Work() {
  // Each attempt replays from the first record.
  imagePos_ = 0;
  TDownloadFileDocumentThread::Work();
}

void TDownloadSPECImageThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo,
                                          std::size_t& bodyLength) {
  if (imagePos_ >= workStream().size()) return;
  link::ByteReader r(workStream());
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
  workStream().clear();
  TUploadFileDocumentThread::Work();
}

void TUploadSPECCYCLEThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                           bool& Continue) {
  Continue = true;
  // The whole image, header included, is appended, so the work stream ends up as a sequence of
  // record images.
  workStream().append(image);
  TUploadFileDocumentThread::ReceiveRecord(recordNo, image, Continue);
}

bool TUploadSPECCYCLEThread::ShouldRetry(int /*stage*/) {
  // The connection is closed, and the answer comes from sleepUnlessTerminated after a 3000 ms
  // wait.
  client().Close();
  return sleepUnlessTerminated(std::chrono::milliseconds(3000));
}

}  // namespace steelyard::content
