#pragma once
// Jobs for the parameter file (17), the function keys (56) and the
// user-defined barcode layouts (53). The download jobs send a prepared file
// image (Data: a std::shared_ptr<link::MemoryStream>, copied at creation, so
// the caller may clear it at once); every attempt, and every pass of the
// cycle job, sends the whole image from its first record. The receive jobs
// append the file image to Data (a target stream, see jobs::StreamTarget).
#include <cstddef>
#include <cstdint>

#include "core/jobs/download_file_document.h"
#include "core/jobs/fixed_file_job.h"
#include "core/jobs/upload_jobs.h"
#include "core/link/scale_files.h"

namespace steelyard::content {

class TDownloadSPECImageThread : public jobs::TDownloadFileDocumentThread {
 public:
  TDownloadSPECImageThread(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param);

 protected:
  // Counts the record images; a cut image fails before anything is sent.
  int RecordCount() override;
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
  void Work() override;

 private:
  std::size_t imagePos_ = 0;
};

using TDownloadSPECThread = jobs::TFixedFileJob<TDownloadSPECImageThread, link::kFileParameters,
                                                mainconsts::Id::str_threadcaption_downloadspec>;
using TDownloadFUNCKEYThread = jobs::TFixedFileJob<TDownloadSPECImageThread, link::kFileFunctionKey,
                                                   mainconsts::Id::str_threadcaption_downloadfunckey>;
using TDownloadBCDUDFThread = jobs::TFixedFileJob<TDownloadSPECImageThread, link::kFileBarcodeFormat,
                                                  mainconsts::Id::str_threadcaption_downloadudfbcd>;

// Sends the image again and again until stopped.
class TDownloadSPECCYCLEThread : public TDownloadSPECThread {
 public:
  using TDownloadSPECThread::TDownloadSPECThread;

 protected:
  bool ShouldRetry(int stage) override;
};

using TUploadSPECThread = jobs::TFixedUploadFileJob<jobs::TUploadFileToStreamThread, link::kFileParameters,
                                                    mainconsts::Id::str_threadcaption_uploadspec>;
using TUploadFUNCKEYThread =
    jobs::TFixedUploadFileJob<jobs::TUploadFileToStreamThread, link::kFileFunctionKey,
                              mainconsts::Id::str_threadcaption_uploadfunckey>;
using TUploadBCDUDFThread =
    jobs::TFixedUploadFileJob<jobs::TUploadFileToStreamThread, link::kFileBarcodeFormat,
                              mainconsts::Id::str_threadcaption_uploadudfbcd>;

// Reads file 17 into a stream of its own, closes, sleeps 3000 ms and starts
// again, whether the pass succeeded or not, until stopped. Data not used.
class TUploadSPECCYCLEThread
    : public jobs::TFixedUploadFileJob<jobs::TUploadFileDocumentThread, link::kFileParameters,
                                       mainconsts::Id::str_threadcaption_uploadspec> {
 public:
  // The file-number slot is ignored.
  using TFixedUploadFileJob::TFixedUploadFileJob;

 protected:
  void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue) override;
  void Work() override;
  bool ShouldRetry(int stage) override;
};

}  // namespace steelyard::content
