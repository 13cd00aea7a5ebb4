#pragma once
// Bases of the content jobs that send or receive a document of the settings
// object: the download walks a fixed list of items (every attempt starts
// again at the first), the receive collects the file and hands it over.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/content/station_config.h"
#include "core/jobs/download_file_document.h"
#include "core/jobs/upload_jobs.h"

namespace steelyard::content {

// Sends RecordCount items; item index (from 0) is written by WriteItem.
class TDownloadItemsThread : public jobs::TDownloadFileDocumentThread {
 public:
  using TDownloadFileDocumentThread::TDownloadFileDocumentThread;

 protected:
  // Writes the body of item `index` into stream and answers its record number.
  virtual std::uint32_t WriteItem(std::size_t index, link::MemoryStream& stream) = 0;

  void BeforeRun() override { Config = jobConfig(data()); }
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;

  std::shared_ptr<store::TXDBConfig> Config;
};

// Collects the whole file (TUploadFileToMemoThread), then decodes WorkStream
// into the settings object through ReadImage.
class TUploadItemsThread : public jobs::TUploadFileToMemoThread {
 public:
  using TUploadFileToMemoThread::TUploadFileToMemoThread;

 protected:
  virtual void ReadImage(std::span<const std::uint8_t> image) = 0;

  void BeforeRun() override { Config = jobConfig(data()); }
  void Work() override;

  std::shared_ptr<store::TXDBConfig> Config;
};

}  // namespace steelyard::content
