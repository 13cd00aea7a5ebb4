/*
 * Upload jobs read from the scale. The file job counts the records first, then reads exactly that
 * many, passing each image to the virtual ReceiveRecord, whose base steps the progress. The stream
 * job writes each image to a Target taken from Data, and the memory job points Target at the job's
 * own work stream. The record job reads one record into the work stream and hands it to
 * RecordReceived, which the stream variant writes to a Target taken from Param. Each job puts the
 * file number and record count into the transfer note.
 */
#include "core/jobs/upload_jobs.h"

#include <stdexcept>

#include "core/link/scale_ops.h"

namespace steelyard::jobs {

// ---- TUploadFileDocumentThread -------------------------------------------------

TUploadFileDocumentThread::TUploadFileDocumentThread(std::string IP, int fileNo, JobValue Data,
                                                     JobValue Param)
    : TDownloadThread(std::move(IP), 0, std::move(Data), std::move(Param)),
      FileNo(static_cast<std::uint8_t>(fileNo)) {}

void TUploadFileDocumentThread::ReceiveRecord(std::uint32_t /*recordNo*/, std::span<const std::uint8_t> /*image*/,
                                              bool& /*Continue*/) {
  // Progress is computed before RecordIndex steps, in 64 bits. With RecordTotal 8, the first
  // record gives 12 and the eighth gives 100.
  if (RecordTotal > 0) SetProgress(static_cast<int>(static_cast<std::int64_t>(RecordIndex) * 100 / RecordTotal));
  ++RecordIndex;
}

void TUploadFileDocumentThread::Work() {
  RecordIndex = 1;
  RecordTotal = static_cast<int>(link::ScaleCountRecords(client(), FileNo, Selector()));
  note().fileNo = FileNo;
  note().records = RecordTotal;
  bool stopped = false;
  // An empty file is not read, and the job ends with progress 100.
  if (RecordTotal > 0) {
    link::ScaleReadCountedFile(
        client(), FileNo, Selector(), ProtocolVersion(), static_cast<std::uint32_t>(RecordTotal),
        [&](std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& proceed) {
          passGate();
          // A stop is only noted here. The exception is thrown after the read returns, so the read
          // ends itself and progress is never set to 100.
          if (terminated()) {  // ask the scale to stop; keep nothing more
            stopped = true;
            proceed = false;
            return;
          }
          link::decodeRecord(FileNo, recordNo, [&] { ReceiveRecord(recordNo, image, proceed); });
        });
  }
  if (stopped) throw EJobStopped();
  SetProgress(100);
}

bool TUploadFileDocumentThread::ShouldRetry(int /*stage*/) { return false; }

// ---- TUploadFileToStreamThread -------------------------------------------------

TUploadFileToStreamThread::TUploadFileToStreamThread(std::string IP, int fileNo, JobValue Data,
                                                     JobValue Param)
    : TUploadFileDocumentThread(std::move(IP), fileNo, std::move(Data), std::move(Param)) {}

std::string TUploadFileToStreamThread::JobCaption() {
  return std::string(mainconsts::text(mainconsts::Id::str_threadcaption_recvfile_fromscale));
}

void TUploadFileToStreamThread::BeforeRun() {
  Target = StreamTarget::from(data());
  // Raises the catalog error when Data holds neither stream type.
  if (!Target) throw Exception::fromCatalog(mainconsts::Id::err_message_no_target_stream);
}

void TUploadFileToStreamThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                              bool& Continue) {
  // Every record is kept, so Continue is always true here; a failed write raises instead of
  // stopping the file.
  Continue = true;
  Target.write(image);
  TUploadFileDocumentThread::ReceiveRecord(recordNo, image, Continue);
}

// ---- TUploadFileToMemoThread -------------------------------------------------------

void TUploadFileToMemoThread::Work() {
  // The work stream belongs to the job, so Target refers to it without keeping it alive. BeforeRun
  // is emptied because no Data target is needed.
  Target = StreamTarget(workStream());
  TUploadFileToStreamThread::Work();
}

// ---- TUploadRecordThread -----------------------------------------------------------

TUploadRecordThread::TUploadRecordThread(std::string IP, int fileNo, JobValue Data, JobValue Param)
    : TDownloadThread(std::move(IP), 0, std::move(Data), std::move(Param)),
      FileNo(static_cast<std::uint8_t>(fileNo)),
      RecordNo(0) {
  // A record number that is not a number stays 0, which the read refuses
  // with its own message before anything is sent.
  try {
    RecordNo = this->data().toInt();
  } catch (const std::invalid_argument&) {
  }
}

void TUploadRecordThread::Prepare() { link::requireValidRecordNo(RecordNo); }

void TUploadRecordThread::Work() {
  // The record is read into the work stream. size is how many of its bytes belong to this record,
  // and only that span is passed on.
  const std::size_t size = link::ScaleReadRecord(client(), FileNo, Selector(), ProtocolVersion(),
                                                 static_cast<std::uint32_t>(RecordNo), workStream());
  const auto recordNo = static_cast<std::uint32_t>(RecordNo);
  link::decodeRecord(FileNo, recordNo,
                     [&] { RecordReceived(recordNo, std::span(workStream().data(), size)); });
  note().fileNo = FileNo;
  // A single-record read counts as one record in the audit note.
  note().records = 1;
  SetProgress(100);
}

bool TUploadRecordThread::ShouldRetry(int /*stage*/) { return false; }

// ---- TUploadRecordToStreamThread ---------------------------------------------------

TUploadRecordToStreamThread::TUploadRecordToStreamThread(std::string IP, int fileNo, JobValue Data,
                                                         JobValue Param)
    : TUploadRecordThread(std::move(IP), fileNo, std::move(Data), std::move(Param)) {}

std::string TUploadRecordToStreamThread::JobCaption() {
  return std::string(mainconsts::text(mainconsts::Id::str_threadcaption_recvrecord_fromscale));
}

void TUploadRecordToStreamThread::BeforeRun() {
  // Param holds the target here, because Data carries the record number.
  Target = StreamTarget::from(param());
  if (!Target) throw Exception::fromCatalog(mainconsts::Id::err_message_no_target_stream);
}

void TUploadRecordToStreamThread::RecordReceived(std::uint32_t /*recordNo*/, std::span<const std::uint8_t> image) {
  Target.write(image);
}

}  // namespace steelyard::jobs
