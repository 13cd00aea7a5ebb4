#pragma once
// Sending any binary file (firmware, advertising pictures and videos) as
// numbered chunks of 65535 bytes: records 100000, 100001, ... and the last
// chunk as 109999 + its index. Data: the PC file name.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"
#include "core/jobs/download_file_document.h"

namespace steelyard::jobs {

inline constexpr std::size_t kChunkSize = 65535;

class TDownloadZIPFileTThread : public TDownloadFileDocumentThread {
 public:
  TDownloadZIPFileTThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);

 protected:
  void Prepare() override;
  int RecordCount() override;
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
  // The base rule; a retry rewinds the file so the whole file goes again.
  bool ShouldRetry(int stage) override;
  void Cleanup() override;

  std::string SourceFileName;
  std::unique_ptr<std::ifstream> SourceFile;  // read-only, owned

 private:
  std::uint64_t fileSize_ = 0;
  int chunkCount_ = 0;
};

using TDownloadFileNameFireWareThread =
    TFixedFileJob<TDownloadZIPFileTThread, link::kFileFirmware, mainconsts::Id::str_threadcaption_downloadfireware>;
using TDownloadPICTThread =
    TFixedFileJob<TDownloadZIPFileTThread, link::kFilePicture, mainconsts::Id::str_threadcaption_downloadpict>;
using TDownloadMPEGThread =
    TFixedFileJob<TDownloadZIPFileTThread, link::kFileVideo, mainconsts::Id::str_threadcaption_downloadmpeg>;

}  // namespace steelyard::jobs
