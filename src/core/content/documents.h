#pragma once
// The scale settings documents: environment (file 16), system information
// (19, read only), market information (20) and machine number and stall
// (21). The record layouts are tables; the jobs read and fill the settings
// object (station_config.h).
//
// File 16: record 1 the scale's clock (BCD date-time), records 2..11 one
// environment item each as a short text. Files 20 and 21: one property of
// TMarketInfo per record (numbers as BCD of 4 bytes, ports as LE16, texts as
// short texts); records 9..12 of file 20 go out with an empty body below
// the protocol version that brought them.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/content/item_jobs.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"
#include "core/link/timestamp.h"
#include "core/store/environment.h"

namespace steelyard::content {

// ---- file 16 ----------------------------------------------------------------
inline constexpr std::uint32_t kRecordScaleClock = 1;
// The environment item (0..9) record 2..11 carries, or -1.
int environmentItemOfRecord(std::uint32_t recordNo);
// Walks a received file 16: record 1 is skipped (a clock never set holds an
// all-zero date), records 2..11 set their items, any other record ends it.
void readEnvironmentImage(std::span<const std::uint8_t> image, store::TEnvironment& environment);
// The clock of record 1 at the start of a file 16 image; nothing when the
// image holds no record 1 or its date does not exist (a clock never set).
std::optional<link::DateTime> scaleClockOf(std::span<const std::uint8_t> image);

// Sends records 2..11.
class TDownloadEnvironmentThread
    : public jobs::TFixedFileJob<TDownloadItemsThread, link::kFileEnvironment,
                                 mainconsts::Id::str_threadcaption_downloadenvironment> {
 public:
  using TFixedFileJob::TFixedFileJob;

 protected:
  int RecordCount() override { return store::TEnvironment::kItemCount; }
  std::uint32_t WriteItem(std::size_t index, link::MemoryStream& stream) override;
};

// Sends record 1 with the station's clock at the time of the attempt.
class TDownloadEnvironmentCurrentDateTimeThread
    : public jobs::TFixedFileJob<jobs::TDownloadFileDocumentThread, link::kFileEnvironment,
                                 mainconsts::Id::str_threadcaption_phasescaletime> {
 public:
  using TFixedFileJob::TFixedFileJob;

 protected:
  int RecordCount() override { return 1; }
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
};

class TUploadEnvironmentImageThread : public TUploadItemsThread {
 public:
  using TUploadItemsThread::TUploadItemsThread;

 protected:
  void ReadImage(std::span<const std::uint8_t> image) override;
};
using TUploadFileEnvironmentThread =
    jobs::TFixedUploadFileJob<TUploadEnvironmentImageThread, link::kFileEnvironment,
                              mainconsts::Id::str_threadcaption_uploadenvironment>;
// The whole file 16 into Data (a target stream); scaleClockOf reads it.
using TUploadFileEnvironmentCurrentDateTimeThread =
    jobs::TFixedUploadFileJob<jobs::TUploadFileToStreamThread, link::kFileEnvironment,
                              mainconsts::Id::str_threadcaption_uploadscaletime>;

// ---- file 19 ----------------------------------------------------------------
struct TScaleVersionInfo {
  std::string CVERSION;  // protocol version as 8 digits
  std::string VERSION;   // the scale's system version
};

// Keeps records 1 and 2 into Data (a std::shared_ptr<TScaleVersionInfo>)
// and stops at any other record.
class TUploadVERSIONThread
    : public jobs::TFixedUploadFileJob<jobs::TUploadFileDocumentThread, link::kFileSystemInfo,
                                       mainconsts::Id::str_threadcaption_uploadversion> {
 public:
  // The file-number slot is ignored.
  using TFixedUploadFileJob::TFixedUploadFileJob;

 protected:
  std::uint8_t Selector() override { return link::kSelectorSpecific; }
  void BeforeRun() override;
  void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue) override;

  std::shared_ptr<TScaleVersionInfo> Info;
};

// ---- files 20 and 21 ----------------------------------------------------------
struct MarketRecord {
  std::uint32_t recordNo;
  std::variant<std::int32_t store::TMarketInfo::*, std::string store::TMarketInfo::*,
               std::uint16_t store::TMarketInfo::*>
      field;
  std::uint32_t sinceVersion = 0;  // empty body below this protocol version
};
// The records of file 20 or 21, in sending order.
std::span<const MarketRecord> marketRecordsOfFile(std::uint8_t file);
void WriteMarketRecord(link::MemoryStream& s, const store::TMarketInfo& info, const MarketRecord& record,
                       std::uint32_t version);
// Sets the property of the record from its body; records not in the file's
// table and empty bodies are ignored.
void ReadMarketRecord(std::uint8_t file, std::uint32_t recordNo, std::span<const std::uint8_t> body,
                      store::TMarketInfo& info);

class TDownloadMarketFileThread : public TDownloadItemsThread {
 public:
  using TDownloadItemsThread::TDownloadItemsThread;

 protected:
  int RecordCount() override;
  std::uint32_t WriteItem(std::size_t index, link::MemoryStream& stream) override;
};

// Sets TMarketInfo from each record as it arrives.
class TUploadMarketFileThread : public jobs::TUploadFileDocumentThread {
 public:
  using TUploadFileDocumentThread::TUploadFileDocumentThread;

 protected:
  void BeforeRun() override { Config = jobConfig(data()); }
  void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue) override;

  std::shared_ptr<store::TXDBConfig> Config;
};

using TDownloadMarketInfoThread = jobs::TFixedFileJob<TDownloadMarketFileThread, link::kFileMarketInfo,
                                                      mainconsts::Id::str_threadcaption_downloadmarketinfo>;
using TDownloadHardwareThread = jobs::TFixedFileJob<TDownloadMarketFileThread, link::kFileHardware,
                                                    mainconsts::Id::str_threadcaption_downloadhardware>;
using TUploadFileMarketInfoThread =
    jobs::TFixedUploadFileJob<TUploadMarketFileThread, link::kFileMarketInfo,
                              mainconsts::Id::str_threadcaption_uploadmarketinfo>;
using TUploadFileHardwareThread = jobs::TFixedUploadFileJob<TUploadMarketFileThread, link::kFileHardware,
                                                            mainconsts::Id::str_threadcaption_uploadhardware>;

}  // namespace steelyard::content
