#include "core/jobs/log_file_jobs.h"

#include "core/link/scale_files.h"

namespace steelyard::jobs {

TUploadLOGFileThread::TUploadLOGFileThread(std::string IP, int fileNo, JobValue Data, JobValue Param)
    : TUploadFileDocumentThread(std::move(IP), fileNo, std::move(Data), std::move(Param)) {}

void TUploadLOGFileThread::BeforeRun() {
  Target = StreamTarget::from(Data);
  if (!Target) throw Exception::fromCatalog(mainconsts::Id::err_message_no_target_stream);
}

void TUploadLOGFileThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                         bool& Continue) {
  Continue = true;
  Target.write(image.subspan(link::kRecordHeadSize));
  TUploadFileDocumentThread::ReceiveRecord(recordNo, image, Continue);
}

#define STEELYARD_LOG_FILE_JOB(ClassName, file, captionId)                                        \
  ClassName::ClassName(std::string IP, int /*ignored*/, JobValue Data, JobValue Param)            \
      : TUploadLOGFileThread(std::move(IP), file, std::move(Data), std::move(Param)) {}          \
  std::string ClassName::JobCaption() { return std::string(mainconsts::text(mainconsts::Id::captionId)); }

STEELYARD_LOG_FILE_JOB(TUploadSYSLOGThread, link::kFileSystemLog, str_threadcaption_uploadsyslog)
STEELYARD_LOG_FILE_JOB(TUploadLANGUAGEThread, link::kFileLanguagePack, str_threadcaption_uploadlanguage)
STEELYARD_LOG_FILE_JOB(TUploadUPGRADELOGThread, link::kFileUpgradeLog, str_threadcaption_uploadupgradelog)
STEELYARD_LOG_FILE_JOB(TUploadDEMARCATELOGThread, link::kFileCalibrationLog,
                       str_threadcaption_uploaddemarcatelog)
STEELYARD_LOG_FILE_JOB(TUploadMainDataThread, link::kFileSystemDatabase, str_threadcaption_uploadmaindata)

#undef STEELYARD_LOG_FILE_JOB

}  // namespace steelyard::jobs
