#pragma once
// Collecting the scale's log files and its system database: the body of
// every record goes to the target, so the PC file holds the scale's file as
// it is (no record heads). Data: the target stream; the scale-number slot is
// ignored (each class fixes its file).
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"
#include "core/jobs/upload_jobs.h"

namespace steelyard::jobs {

class TUploadLOGFileThread : public TUploadFileDocumentThread {
 public:
  TUploadLOGFileThread(std::string IP, int fileNo, JobValue Data, JobValue Param);

 protected:
  void BeforeRun() override;
  void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue) override;

  StreamTarget Target;
};

using TUploadSYSLOGThread = TFixedUploadFileJob<TUploadLOGFileThread, link::kFileSystemLog,
                                                mainconsts::Id::str_threadcaption_uploadsyslog>;
using TUploadLANGUAGEThread = TFixedUploadFileJob<TUploadLOGFileThread, link::kFileLanguagePack,
                                                  mainconsts::Id::str_threadcaption_uploadlanguage>;
using TUploadUPGRADELOGThread = TFixedUploadFileJob<TUploadLOGFileThread, link::kFileUpgradeLog,
                                                    mainconsts::Id::str_threadcaption_uploadupgradelog>;
using TUploadDEMARCATELOGThread = TFixedUploadFileJob<TUploadLOGFileThread, link::kFileCalibrationLog,
                                                      mainconsts::Id::str_threadcaption_uploaddemarcatelog>;
using TUploadMainDataThread = TFixedUploadFileJob<TUploadLOGFileThread, link::kFileSystemDatabase,
                                                  mainconsts::Id::str_threadcaption_uploadmaindata>;

}  // namespace steelyard::jobs
