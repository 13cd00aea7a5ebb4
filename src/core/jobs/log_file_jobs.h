#pragma once
// Collecting the scale's log files and its system database: the body of
// every record goes to the target, so the PC file holds the scale's file as
// it is (no record heads). Data: the target stream; the scale-number slot is
// ignored (each class fixes its file).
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

#define STEELYARD_LOG_FILE_JOB(ClassName)                                 \
  class ClassName : public TUploadLOGFileThread {                         \
   public:                                                                \
    ClassName(std::string IP, int ignored, JobValue Data, JobValue Param); \
    static std::string JobCaption();                                      \
    std::string caption() const override { return JobCaption(); }        \
  };

STEELYARD_LOG_FILE_JOB(TUploadSYSLOGThread)        // file 144
STEELYARD_LOG_FILE_JOB(TUploadLANGUAGEThread)      // file 1
STEELYARD_LOG_FILE_JOB(TUploadUPGRADELOGThread)    // file 145
STEELYARD_LOG_FILE_JOB(TUploadDEMARCATELOGThread)  // file 146
STEELYARD_LOG_FILE_JOB(TUploadMainDataThread)      // file 147

#undef STEELYARD_LOG_FILE_JOB

}  // namespace steelyard::jobs
