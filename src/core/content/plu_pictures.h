#pragma once
// PLU pictures (XBAS_PLU_GRAPH, one per PLU) and file 38, one record per
// PLU whose body is the picture file's bytes as stored. The body length is
// an LE16, so a picture has 1 to 65535 bytes: the station stores no other
// and refuses it with a message naming the PLU and the size.
//
// TDownloadPLUIMGThread sends the pictures of the PLUs of group 0 and of
// the scale's groups, ascending by PLU, record by record; a stored picture
// above the limit (from an older station) is not sent and the run log says
// which. Data: std::shared_ptr<store::Database>.
//
// TDownloadPLUIMGFileThread sends picture files as they are, in the order
// given, each as the record of the PLU its name carries ("12.jpg" -> 12).
// Every name and size is checked before anything is sent; every attempt
// reads the files again from the first. Data: std::shared_ptr<PictureFiles>.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/content/db_file_jobs.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"
#include "core/store/connection.h"

namespace steelyard::content {

inline constexpr std::uint64_t kMaxPictureBytes = 65535;

// Raises err_picture_size unless 1 <= size <= 65535.
void requirePictureSize(std::int64_t pluNo, std::uint64_t size);
// The PLU number a picture file's name carries (no folder, no extension);
// 0 when the name is not a number of 1 to 99999999.
std::int64_t pictureFilePluNo(const std::filesystem::path& file);

// Stores a PLU's picture in place of the one it had (the size and the
// format checked first: bytes that are no picture are refused as a logo's
// are), inside the caller's transaction or in its own.
void putPicture(store::Connection& c, std::int64_t pluNo, std::span<const std::uint8_t> bytes);
void deletePicture(store::Connection& c, std::int64_t pluNo);
// The PLU's picture; nullopt when it has none.
std::optional<std::vector<std::uint8_t>> pluPicture(store::Connection& c, std::int64_t pluNo);

class TDownloadPLUIMGThread
    : public jobs::TCaptionedJob<TDownloadDBFileThread, mainconsts::Id::str_threadcaption_downloadpluimg> {
 public:
  using TCaptionedJob::TCaptionedJob;

 protected:
  std::uint8_t FileNo() override { return link::kFilePLUImage; }
  std::string QueryText() override;
  std::string_view RowTable() const override { return "XBAS_PLU_GRAPH"; }
  std::string_view RowKey() const override { return "PLUNO"; }
  void Prepare() override;
  void EncodeRow(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
};

using PictureFiles = std::vector<std::filesystem::path>;

class TDownloadPLUIMGFileThread
    : public jobs::TCaptionedJob<jobs::TDownloadFileDocumentThread,
                                 mainconsts::Id::str_threadcaption_downloadpluimgfile> {
 public:
  TDownloadPLUIMGFileThread(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param);

 protected:
  std::uint8_t FileNo() override { return link::kFilePLUImage; }
  int RecordCount() override { return static_cast<int>(Files.size()); }
  // Refuses a name without a PLU number or a file of the wrong size, once.
  void Prepare() override;
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;

  PictureFiles Files;  // the constructor's copy
};

}  // namespace steelyard::content
