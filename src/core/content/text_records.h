#pragma once
// Shop names (file 49) and texts (file 50): the record body (font byte, then
// the text as a short text: at most 255 bytes, cut on a whole UTF-8
// character) and the jobs that send and receive all 32 items. The label
// content jobs write and read single records with the same body.
#include <cstdint>
#include <span>
#include <vector>

#include "core/content/item_jobs.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"
#include "core/store/text_config.h"

namespace steelyard::content {

void WriteTextRecord(link::MemoryStream& s, const store::TTextItem& item);
std::vector<std::uint8_t> encodeTextRecord(const store::TTextItem& item);
// Read error when the body is cut short.
store::TTextItem decodeTextRecord(std::span<const std::uint8_t> body);

// Reads a file image: record k (1..Count) sets item k - 1; other records are
// skipped by their length; items without a record keep their values.
void ReadFileImage(store::TTextConfigBasic& texts, std::span<const std::uint8_t> image);

// The object of the settings that file 49 or 50 carries.
store::TTextConfigBasic& textConfigOfFile(store::TXDBConfig& config, std::uint8_t file);

// Sends the 32 items of the file's object as records 1..32.
class TDownloadTextConfigThread : public TDownloadItemsThread {
 public:
  using TDownloadItemsThread::TDownloadItemsThread;

 protected:
  int RecordCount() override;
  std::uint32_t WriteItem(std::size_t index, link::MemoryStream& stream) override;
};

// Fills the file's object from the received file.
class TUploadTextConfigThread : public TUploadItemsThread {
 public:
  using TUploadItemsThread::TUploadItemsThread;

 protected:
  void ReadImage(std::span<const std::uint8_t> image) override;
};

using TDownloadShopNameThread = jobs::TFixedFileJob<TDownloadTextConfigThread, link::kFileShopName,
                                                    mainconsts::Id::str_threadcaption_downloadshopname>;
using TDownloadTextThread =
    jobs::TFixedFileJob<TDownloadTextConfigThread, link::kFileText, mainconsts::Id::str_threadcaption_downloadtext>;
using TUploadShopNameThread = jobs::TFixedUploadFileJob<TUploadTextConfigThread, link::kFileShopName,
                                                        mainconsts::Id::str_threadcaption_uploadshopname>;
using TUploadTextThread =
    jobs::TFixedUploadFileJob<TUploadTextConfigThread, link::kFileText, mainconsts::Id::str_threadcaption_uploadtext>;

}  // namespace steelyard::content
