#pragma once
// Logos (file 131), scroll messages (130), media control (127) and clerks
// (47): record bodies, the rules of their pages and their jobs.
//   131: record n = logo n (1..16), body = the picture's file bytes (empty
//        for no picture)
//   130: record k (1..32): Mode, ColorR, ColorG, ColorB, Font (bytes), Context
//   127: records 1..3: MSGIdle, JPGIdle, MediaMode (one byte each)
//    47: record = CID: JOBNO, CNAME (short texts), PWD (BCD of 4 bytes)
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/content/item_jobs.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"
#include "core/store/cashier_items.h"
#include "core/store/logo_config.h"
#include "core/store/text_config.h"

namespace steelyard::content {

// ---- logos ---------------------------------------------------------------------
enum class PictureFormat { Png, Jpeg, Bmp, Gif };
// The format recognised from the content, or nothing.
std::optional<PictureFormat> pictureFormatOf(std::span<const std::uint8_t> bytes);
const char* pictureFormatName(PictureFormat format);
// Sets logo n (1..16) to the bytes of a picture file: refused with "文件太大。"
// at 65536 bytes or more and with the picture error when no known format is
// recognised; the logo keeps its picture then.
void setLogo(store::TLOGOConfig& logos, int n, std::vector<std::uint8_t> picture);
void loadLogoFromFile(store::TLOGOConfig& logos, int n, const std::string& path);

// ---- scroll messages -------------------------------------------------------------
void WriteScrollMessage(link::MemoryStream& s, const store::TScrollTextItem& item);
void ReadScrollMessage(std::span<const std::uint8_t> body, store::TScrollTextItem& item);

// ---- clerks ----------------------------------------------------------------------
void WriteClerk(link::MemoryStream& s, const store::TCashierItem& clerk);
void ReadClerk(std::span<const std::uint8_t> body, store::TCashierItem& clerk);
// Raises unless CID is 1..99999999 and PWD fits its BCD field (0..99999999).
void requireValidClerk(const store::TCashierItem& clerk);
// "保存": a CID of 0 saves nothing (false); otherwise the clerk is checked
// (number, password, name and staff number within their fields), then
// updated or appended.
bool saveClerk(store::TCashierItems& clerks, const store::TCashierItem& clerk);
// "删除": false when no clerk has that CID.
bool deleteClerk(store::TCashierItems& clerks, std::int32_t cid);

// ---- jobs ------------------------------------------------------------------------
class TDownloadLOGOThread : public jobs::TFixedFileJob<TDownloadItemsThread, link::kFileLogo,
                                                       mainconsts::Id::str_threadcaption_downloadlogo> {
 public:
  using TFixedFileJob::TFixedFileJob;

 protected:
  void BeforeRun() override;
  int RecordCount() override { return static_cast<int>(store::TLOGOConfig::kCount); }
  std::uint32_t WriteItem(std::size_t index, link::MemoryStream& stream) override;

  std::shared_ptr<store::TLOGOConfig> Logos;
};

class TDownloadSCROLLMSGThread
    : public jobs::TFixedFileJob<TDownloadItemsThread, link::kFileScrollMessage,
                                 mainconsts::Id::str_threadcaption_downloadscrollmsg> {
 public:
  using TFixedFileJob::TFixedFileJob;

 protected:
  int RecordCount() override { return static_cast<int>(store::TScrollTextConfig::kCount); }
  std::uint32_t WriteItem(std::size_t index, link::MemoryStream& stream) override;
};

class TDownloadMediaCTRLThread
    : public jobs::TFixedFileJob<TDownloadItemsThread, link::kFileMediaControl,
                                 mainconsts::Id::str_threadcaption_downloadmediactrl> {
 public:
  using TFixedFileJob::TFixedFileJob;

 protected:
  int RecordCount() override { return 3; }
  std::uint32_t WriteItem(std::size_t index, link::MemoryStream& stream) override;
};

// Every clerk is checked before anything is sent.
class TDownloadClerkThread : public jobs::TFixedFileJob<TDownloadItemsThread, link::kFileClerk,
                                                        mainconsts::Id::str_threadcaption_downloadclerk> {
 public:
  using TFixedFileJob::TFixedFileJob;

 protected:
  void BeforeRun() override;
  int RecordCount() override { return static_cast<int>(Config->CashierItems.size()); }
  std::uint32_t WriteItem(std::size_t index, link::MemoryStream& stream) override;
};

// The receive jobs decode each record as it arrives; the logo, scroll
// message and media receives end the transfer at the first record beyond
// their items (17, 33, 4).
class TUploadSettingsRecordsThread : public jobs::TUploadFileToMemoThread {
 public:
  using TUploadFileToMemoThread::TUploadFileToMemoThread;

 protected:
  void BeforeRun() override;
  void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue) override;
  // False ends the transfer.
  bool StoreRecord(std::uint32_t recordNo, std::span<const std::uint8_t> body);

  std::shared_ptr<store::TXDBConfig> Config;
  std::shared_ptr<store::TLOGOConfig> Logos;
};

using TUploadLOGOThread = jobs::TFixedUploadFileJob<TUploadSettingsRecordsThread, link::kFileLogo,
                                                    mainconsts::Id::str_threadcaption_uploadlogo>;
using TUploadSCROLLMSGThread =
    jobs::TFixedUploadFileJob<TUploadSettingsRecordsThread, link::kFileScrollMessage,
                              mainconsts::Id::str_threadcaption_uploadscrollmsg>;
using TUploadMediaCTRThread = jobs::TFixedUploadFileJob<TUploadSettingsRecordsThread, link::kFileMediaControl,
                                                        mainconsts::Id::str_threadcaption_uploadmediactrl>;
using TUploadClerkThread = jobs::TFixedUploadFileJob<TUploadSettingsRecordsThread, link::kFileClerk,
                                                     mainconsts::Id::str_threadcaption_uploadclerk>;

}  // namespace steelyard::content
