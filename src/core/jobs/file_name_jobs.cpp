/*
 * Sends a PC file of record images to a scale. RecordCount loads the whole file and checks every
 * image before anything is sent. NextRecord then walks the images with a saved offset, and each
 * new connection rewinds that offset to the first image.
 */
#include "core/jobs/file_name_jobs.h"

#include "core/link/codec.h"
#include "core/link/scale_files.h"

namespace steelyard::jobs {

TDownloadFileNameThread::TDownloadFileNameThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param)
    : TDownloadFileDocumentThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)),
      SourceFileName(this->data().isText() ? this->data().toText() : std::string()) {}

int TDownloadFileNameThread::RecordCount() {
  workStream() = link::MemoryStream::loadFromFile(SourceFileName);
  link::ByteReader reader(workStream());
  int count = 0;
  while (!reader.atEnd()) {
    link::ReadRecordImage(reader);  // raises on a cut image: nothing is sent
    ++count;
  }
  // The count just read to the end, so the offset is rewound for the first NextRecord.
  imagePos_ = 0;
  return count;
}

void TDownloadFileNameThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo,
                                         std::size_t& bodyLength) {
  if (imagePos_ >= workStream().size()) return;  // record number stays 0
  link::ByteReader reader(workStream());
  reader.seek(imagePos_);
  const link::RecordImageView record = link::ReadRecordImage(reader);
  stream.write(record.body);
  recordNo = record.recordNo;
  bodyLength = record.body.size();
  imagePos_ = reader.position();
  // Handed on to the base only after the body, recordNo and bodyLength have been filled from the
  // image.
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

void TDownloadFileNameThread::ConnectOrRaise() {
  TDownloadFileDocumentThread::ConnectOrRaise();
  imagePos_ = 0;
}

}  // namespace steelyard::jobs
