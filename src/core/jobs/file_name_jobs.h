#pragma once
// Sending a file image kept on the PC (a file received earlier) back to a
// scale, record by record, as it is. Data: the PC file name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"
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

using TDownloadPLUFileNameThread =
    TFixedFileJob<TDownloadFileNameThread, link::kFilePLU, mainconsts::Id::str_threadcaption_downloadplu_filename>;
using TDownloadSHOPFileNameThread = TFixedFileJob<TDownloadFileNameThread, link::kFileShopName,
                                                  mainconsts::Id::str_threadcaption_downloadshopname_filename>;
using TDownloadTEXTFileNameThread =
    TFixedFileJob<TDownloadFileNameThread, link::kFileText, mainconsts::Id::str_threadcaption_downloadtext_filename>;
using TDownloadPLUKEYSETFileNameThread = TFixedFileJob<TDownloadFileNameThread, link::kFileKeyset,
                                                       mainconsts::Id::str_threadcaption_downloadplukey_filename>;

}  // namespace steelyard::jobs
