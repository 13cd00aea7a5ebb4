#pragma once
// Sending a file image kept on the PC (a file received earlier) back to a
// scale, record by record, as it is. Data: the PC file name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/jobs/download_file_document.h"

namespace steelyard::jobs {

class TDownloadFileNameThread : public TDownloadFileDocumentThread {
 public:
  TDownloadFileNameThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);

 protected:
  // Loads the whole PC file into WorkStream and counts its record images.
  int RecordCount() override;
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
  // Every attempt starts again from the first record of the image.
  void ConnectOrRaise() override;

  std::string SourceFileName;

 private:
  std::size_t imagePos_ = 0;
};

#define STEELYARD_FILE_NAME_JOB(ClassName)                                 \
  class ClassName : public TDownloadFileNameThread {                      \
   public:                                                                \
    using TDownloadFileNameThread::TDownloadFileNameThread;               \
    static std::string JobCaption();                                      \
    std::string caption() const override { return JobCaption(); }        \
                                                                          \
   protected:                                                             \
    std::uint8_t FileNo() override;                                       \
  };

STEELYARD_FILE_NAME_JOB(TDownloadPLUFileNameThread)        // file 37
STEELYARD_FILE_NAME_JOB(TDownloadSHOPFileNameThread)       // file 49
STEELYARD_FILE_NAME_JOB(TDownloadTEXTFileNameThread)       // file 50
STEELYARD_FILE_NAME_JOB(TDownloadPLUKEYSETFileNameThread)  // file 51

#undef STEELYARD_FILE_NAME_JOB

}  // namespace steelyard::jobs
