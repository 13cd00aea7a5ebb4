/*
 * Writes the body of each uploaded record, without its record head, to the target stream that
 * BeforeRun takes from Data, then lets the base class handle the record.
 */
#include "core/jobs/log_file_jobs.h"

#include "core/link/scale_files.h"

namespace steelyard::jobs {

TUploadLOGFileThread::TUploadLOGFileThread(std::string IP, int fileNo, JobValue Data, JobValue Param)
    : TUploadFileDocumentThread(std::move(IP), fileNo, std::move(Data), std::move(Param)) {}

void TUploadLOGFileThread::BeforeRun() {
  Target = StreamTarget::from(data());
  // No target means the job fails before any record is read.
  if (!Target) throw Exception::fromCatalog(mainconsts::Id::err_message_no_target_stream);
}

void TUploadLOGFileThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                         bool& Continue) {
  Continue = true;
  Target.write(image.subspan(link::kRecordHeadSize));
  TUploadFileDocumentThread::ReceiveRecord(recordNo, image, Continue);
}

}  // namespace steelyard::jobs
