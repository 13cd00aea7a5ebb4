#pragma once
// A scale's files as the station knows them, kept in a folder and written
// back to the same or a replacement scale.
//
// A backup folder holds file_<n>.img per file (the file image as read:
// record images ascending by number) and manifest.txt, written last:
//   scale 1
//   address 192.168.1.11
//   version 20160909
//   file 37 120 0x1c291ca3 plu      (number, records, CRC-32, name)
// A restore reads the whole folder first and refuses a file whose records or
// checksum differ from the manifest before any scale is touched.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/jobs/download_thread.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/memory_stream.h"

namespace steelyard::content {

struct BackupFile {
  std::uint8_t number;
  // Records below it are the scale's own (file 16's clock): neither kept
  // nor written back, and the file is written over rather than emptied.
  std::uint32_t firstRecord = 1;
  bool emptiedFirst() const { return firstRecord <= 1; }
};
// The files a backup holds, in the order a restore writes them: documents
// and reference tables before the PLUs that name them, the PLUs before what
// refers to them (pictures, promotions, keys). Every file the station reads
// or writes as records; not kept: sales (48), the system information (19,
// read only), logs and firmware, and the chunked picture and video files
// (128, 129).
std::span<const BackupFile> backupFiles();
const BackupFile* findBackupFile(std::uint8_t file);

struct BackupImage {
  std::uint8_t file = 0;
  std::size_t records = 0;
  std::uint32_t checksum = 0;
  link::MemoryStream image;
};

struct ScaleBackup {
  int scaleNo = 0;
  std::string address;
  std::uint32_t version = 0;
  std::vector<BackupImage> files;  // in the order of backupFiles()
};

// "20261213-231500": the folder of a backup run started at `when` (local time).
std::string backupRunName(std::time_t when);
// "1-192.168.1.11": the folder of a scale within a backup run.
std::string backupFolderName(int scaleNo, const std::string& address);
// CRC-32 of a file image.
std::uint32_t imageChecksum(std::span<const std::uint8_t> image);
// Sets records and checksum from the image.
void describeImage(BackupImage& file);

// Writes the folder (made when missing): every image, then the manifest,
// each replaced atomically. Raises the receive file's write error.
void saveBackup(const std::filesystem::path& folder, const ScaleBackup& backup);
// Reads a backup folder whole. A manifest that cannot be read raises
// err_backup_manifest; a file whose record count or checksum is not the
// manifest's (or that is missing) err_backup_checksum naming it.
ScaleBackup loadBackup(const std::filesystem::path& folder);
// What a restore of the backup does, one line per step, in order: the files
// it empties and those it writes with their record counts (the dry run).
std::vector<std::string> restorePlan(const ScaleBackup& backup);

// Reads every file of backupFiles() and saves them into
// <Data>/<backupFolderName>. Data: the run's folder (text).
class TBackupScaleThread
    : public jobs::TCaptionedJob<jobs::TDownloadThread, mainconsts::Id::str_threadcaption_backupscale> {
 public:
  using TCaptionedJob::TCaptionedJob;

 protected:
  void Work() override;
};

// Writes a backup back: refused (naming both versions) when the scale
// speaks another protocol version; each file is emptied and written (so
// the scale ends holding exactly the backup's records, whatever it held
// before), then every file is read back and must equal its image. Before
// the first write the scale's watermark in the station (Param:
// std::shared_ptr<store::Database>, optional) is forgotten, so the next
// incremental download sends it every row it carries. A failure names the
// files the restore already changed. Data: std::shared_ptr<const ScaleBackup>.
class TRestoreScaleThread
    : public jobs::TCaptionedJob<jobs::TDownloadThread, mainconsts::Id::str_threadcaption_restorescale> {
 public:
  using TCaptionedJob::TCaptionedJob;

 protected:
  void Work() override;
  void HandleError(std::exception_ptr failure) override;

 private:
  std::vector<std::uint8_t> changed_;  // files touched, over every attempt
};

}  // namespace steelyard::content
