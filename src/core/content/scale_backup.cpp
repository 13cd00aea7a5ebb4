/*
 * Reads a scale's record files into memory images, saves them with a manifest into a backup
 * folder, loads and checks such a folder again, and runs the backup and restore jobs. The backup
 * job reads each file of kBackupFiles in table order, trims records below the entry's firstRecord,
 * and counts and checksums each image with describeImage; saveBackup then writes the images, and
 * the manifest last. loadBackup parses the manifest line by line, loads each named image, refuses
 * any whose record count or CRC differ, and sorts the images into table order. The restore job
 * empties and writes each file, then reads every file back and compares it byte for byte, while
 * changed_ collects the files it touched so HandleError can name them.
 */
#include "core/content/scale_backup.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/content/scale_compare.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"
#include "core/store/atomic_file.h"
#include "core/store/database.h"
#include "core/store/scale_watermark.h"
#include "core/store/transaction_guard.h"

namespace steelyard::content {

namespace {

using mainconsts::Id;
namespace fs = std::filesystem;

// The order here is both the order a restore writes in and the order loadBackup sorts into.
// firstRecord defaults to 1, so the environment entry is the only one that drops records (those
// below 2) and is written over instead of emptied.
constexpr BackupFile kBackupFiles[] = {
    {link::kFileEnvironment, 2},
    {link::kFileMarketInfo},
    {link::kFileHardware},
    {link::kFileParameters},
    {link::kFileFunctionKey},
    {link::kFileBarcodeFormat},
    {link::kFileDepartment},
    {link::kFileMainGroup},
    {link::kFileTax},
    {link::kFileOrigin},
    {link::kFileBrand},
    {link::kFilePLU},
    {link::kFilePLUImage},
    {link::kFilePromotion},
    {link::kFileShopName},
    {link::kFileText},
    {link::kFileKeyset},
    {link::kFilePLULabelFormat},
    {link::kFileSubtotalLabelFormat},
    {link::kFileStatisticsLabelFormat},
    {link::kFileLogo},
    {link::kFileMediaControl},
    {link::kFileScrollMessage},
    {link::kFileClerk},
};

constexpr const char* kManifest = "manifest.txt";

// Image name inside a backup folder, e.g. file 37 gives "file_37.img"; loadBackup rebuilds the
// same name from the manifest's number.
std::string fileName(std::uint8_t file) { return fmt::format("file_{}.img", file); }

// Caption for messages and manifest lines: the scale file's known name, or the number as text when
// link::findScaleFile has no entry for it.
std::string scaleFileName(std::uint8_t file) {
  const auto* info = link::findScaleFile(file);
  return info ? std::string(info->name) : std::to_string(file);
}

// Turns a failed atomic write into the catalog's target write error, so saveBackup stops at the
// first image it cannot write and never reaches the manifest.
void writeOrRaise(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (!store::writeFileAtomically(path.string(), bytes))
    throw Exception::fromCatalog(Id::err_message_target_write_error);
}

// The records of a scale's file a backup keeps.
link::MemoryStream keptRecords(const BackupFile& f, link::MemoryStream image) {
  // With firstRecord 1 the image passes through untouched; otherwise every record is decoded and
  // only those numbered firstRecord or above are re-encoded, e.g. with 2 record 1 is left out.
  if (f.firstRecord <= 1) return image;
  link::MemoryStream kept;
  link::ByteReader r(image.bytes());
  while (!r.atEnd()) {
    const auto record = link::ReadRecordImage(r);
    if (record.recordNo >= f.firstRecord) link::WriteRecordImage(kept, record.recordNo, record.body);
  }
  return kept;
}

// An empty line reports a manifest that is unreadable or lacks its version or files, rather than
// one bad line.
[[noreturn]] void badManifest(const fs::path& manifest, const std::string& line) {
  throw Exception::fromCatalog(Id::err_backup_manifest, manifest.string(), line);
}

// Runs the write dialogue from `supplier`; a stop request ends it with its
// end marker and raises the stop error.
void writeImage(jobs::TDownloadThread& job, link::TTCPClient& client, std::uint8_t file,
                std::uint32_t version, std::span<const std::uint8_t> image) {
  // The supplier hands out the image's records one per call. The callback checks for a stop before
  // each one and, on a stop, sends the end marker instead, so the scale sees a closed dialogue
  // before EJobStopped is raised.
  const auto next = link::fileImageSupplier(image);
  bool cut = false;
  link::ScaleWriteFile(client, file, version,
                       [&](link::MemoryStream& scratch, std::uint32_t& recordNo, std::size_t& bodyLength) {
                         if (job.terminated()) {
                           recordNo = link::kEndOfRecords;
                           bodyLength = 0;
                           cut = true;
                           return;
                         }
                         next(scratch, recordNo, bodyLength);
                       });
  if (cut) throw jobs::EJobStopped();
}

}  // namespace

std::span<const BackupFile> backupFiles() { return kBackupFiles; }

const BackupFile* findBackupFile(std::uint8_t file) {
  // Linear search by number; nullptr for a number not in the table, which loadBackup uses to
  // refuse manifest lines.
  const auto it = std::ranges::find(kBackupFiles, file, &BackupFile::number);
  return it == std::end(kBackupFiles) ? nullptr : &*it;
}

std::string backupRunName(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  // The pattern yields fifteen characters, so 32 bytes leave room for the terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string backupFolderName(int scaleNo, const std::string& address) {
  return fmt::format("{}-{}", scaleNo, address);
}

std::uint32_t imageChecksum(std::span<const std::uint8_t> image) {
  // crc32 with a null buffer returns zlib's starting value for a running CRC.
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes at most a uInt at a time.
  for (std::size_t at = 0; at < image.size();) {
    // Each call takes at most 2^30 bytes, which fits a uInt; the running crc carries across
    // chunks, so the result equals one pass over the whole image.
    const auto n = static_cast<uInt>(std::min<std::size_t>(image.size() - at, 1u << 30));
    crc = crc32(crc, image.data() + at, n);
    at += n;
  }
  return static_cast<std::uint32_t>(crc);
}

void describeImage(BackupImage& file) {
  // Counting decodes every record; a record that cannot be read raises out of here with records
  // partly counted, which loadBackup catches.
  file.records = 0;
  link::ByteReader r(file.image.bytes());
  while (!r.atEnd()) {
    link::ReadRecordImage(r);
    ++file.records;
  }
  file.checksum = imageChecksum(file.image.bytes());
}

void saveBackup(const fs::path& folder, const ScaleBackup& backup) {
  std::error_code ec;
  // The error_code form lets a failed directory creation raise the same catalog error as a failed
  // file write.
  fs::create_directories(folder, ec);
  if (ec) throw Exception::fromCatalog(Id::err_message_target_write_error);
  // Header first; then one line per image in backup.files order: number, record count, CRC as
  // eight hex digits, and caption.
  std::string manifest =
      fmt::format("scale {}\naddress {}\nversion {}\n", backup.scaleNo, backup.address, backup.version);
  for (const BackupImage& f : backup.files) {
    writeOrRaise(folder / fileName(f.file), f.image.bytes());
    manifest += fmt::format("file {} {} 0x{:08x} {}\n", f.file, f.records, f.checksum, scaleFileName(f.file));
  }
  // Written only after every image, so a new manifest appears only once its images are on disk.
  writeOrRaise(folder / kManifest,
               std::span(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()));
}

ScaleBackup loadBackup(const fs::path& folder) {
  const fs::path manifestPath = folder / kManifest;
  std::ifstream in(manifestPath);
  if (!in) badManifest(manifestPath, std::string());
  ScaleBackup backup;
  bool haveVersion = false;
  // Each line is keyed by its first word. Scale and address may be absent and keep their defaults,
  // but a version and at least one file are required.
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "scale") {
      words >> backup.scaleNo;
    } else if (key == "address") {
      words >> backup.address;
    } else if (key == "version") {
      words >> backup.version;
      haveVersion = true;
    } else if (key == "file") {
      unsigned number = 0;
      std::size_t records = 0;
      std::string checksum;
      // The checksum is kept as text and compared against the "0x{:08x}" form, so its case and
      // zero padding must match what saveBackup wrote.
      words >> number >> records >> checksum;
      // The range check sits beside the cast: 300 would wrap to 44, and number > 0xFF refuses it
      // before findBackupFile could accept the wrapped value.
      const std::uint8_t file = static_cast<std::uint8_t>(number);
      if (!words || number > 0xFF || !findBackupFile(file) || checksum.rfind("0x", 0) != 0)
        badManifest(manifestPath, line);
      BackupImage image;
      image.file = file;
      // A missing or unreadable image leaves bytes empty, and the check below reports it as
      // err_backup_checksum naming the file.
      const auto bytes = store::readWholeFile((folder / fileName(file)).string(), std::size_t{1} << 31);
      if (bytes) image.image = link::MemoryStream(*bytes);
      try {
        describeImage(image);
      } catch (const Exception&) {
        // One more than the manifest's count makes a damaged image fail the same check as a wrong
        // count.
        image.records = records + 1;  // a cut image matches no manifest
      }
      if (!bytes || image.records != records || fmt::format("0x{:08x}", image.checksum) != checksum)
        throw Exception::fromCatalog(Id::err_backup_checksum, (folder / fileName(file)).string());
      backup.files.push_back(std::move(image));
    } else {
      badManifest(manifestPath, line);
    }
    // Catches a value that did not parse, e.g. "scale x" or a "version" line with no number.
    if (words.fail()) badManifest(manifestPath, line);
  }
  if (!haveVersion || backup.files.empty()) badManifest(manifestPath, std::string());
  // Position in kBackupFiles; each image here passed findBackupFile, so the index stays inside the
  // table, whatever order the manifest used.
  const auto order = [](const BackupImage& f) {
    return std::ranges::find(kBackupFiles, f.file, &BackupFile::number) - std::begin(kBackupFiles);
  };
  std::ranges::sort(backup.files, {}, order);
  return backup;
}

// ---- jobs --------------------------------------------------------------------

void TBackupScaleThread::Work() {
  // The scale's version is stored so a restore can refuse a scale that speaks another one.
  ScaleBackup backup{scaleNo(), ip(), scaleVersion(), {}};
  const auto files = backupFiles();
  for (const BackupFile& f : files) {
    checkpoint();
    BackupImage image;
    image.file = f.number;
    // Only records from firstRecord on are kept, so the manifest's counts and CRCs describe
    // exactly what a restore writes.
    image.image = keptRecords(f, readScaleFile(client(), f.number, scaleVersion()));
    describeImage(image);
    backup.files.push_back(std::move(image));
    SetProgress(static_cast<int>(backup.files.size() * 100 / files.size()));
  }
  // data() holds the run folder as text; each scale gets its own subfolder named
  // "<scaleNo>-<address>".
  const fs::path folder = fs::path(data().toText()) / backupFolderName(scaleNo(), ip());
  saveBackup(folder, backup);
  // The run log names the folder: the operator needs it for a restore.
  postMessage(Exception::formatCatalog(Id::str_backup_saved_in, folder.string()));
}

void TRestoreScaleThread::Work() {
  const auto backup = data().object<const ScaleBackup>();
  if (!backup) throw Exception::fromCatalog(Id::err_message_no_target_stream);
  // Records laid out for another version would be taken for something else.
  if (backup->version != scaleVersion())
    throw Exception::fromCatalog(Id::err_restore_version, static_cast<long long>(backup->version),
                                 static_cast<long long>(scaleVersion()));
  // Runs only while no file has been touched, in its own committed transaction, so the watermark
  // is cleared before the first write of any attempt.
  if (changed_.empty()) {
    // From the first write on, the scale no longer holds what its watermark says.
    if (const auto station = param().object<store::Database>()) {
      store::Connection c = station->openConnection();
      store::TransactionGuard tx(c);
      store::clearScaleWatermark(c, scaleNo());
      tx.commit();
    }
  }
  // Two progress steps per file, one writing and one verifying; e.g. 3 files give 6 steps, and the
  // first write reports 16.
  const std::size_t steps = backup->files.size() * 2;
  std::size_t done = 0;
  // The trail's row counts the records written (of every file) and links
  // the PLUs, so a listing by PLU shows what a restore put back.
  note().fileNo = 0;
  note().records = 0;
  note().plus.clear();
  for (const BackupImage& f : backup->files) {
    checkpoint();
    // Never null for a backup from loadBackup, which refuses file numbers missing from the table.
    const BackupFile& kept = *findBackupFile(f.file);
    // Recorded before the file is touched, so a failure midway still names it; the find keeps each
    // number once across attempts.
    if (std::ranges::find(changed_, f.file) == changed_.end()) changed_.push_back(f.file);
    // Emptied first: records the backup lacks (a used replacement scale) go.
    if (kept.emptiedFirst()) link::ScaleDeleteFile(client(), f.file, link::kSelectorSpecific);
    // A file with no records is only emptied (when emptiedFirst) and never written.
    if (f.records > 0) {
      writeImage(*this, client(), f.file, scaleVersion(), f.image.bytes());
      note().records += static_cast<int>(f.records);
      if (f.file == link::kFilePLU) {
        link::ByteReader r(f.image.bytes());
        while (!r.atEnd()) note().plus.push_back(link::ReadRecordImage(r).recordNo);
        std::ranges::sort(note().plus);
      }
    }
    SetProgress(static_cast<int>(++done * 100 / steps));
  }
  for (const BackupImage& f : backup->files) {
    checkpoint();
    // Trimmed like the backup and compared byte for byte, so both record order and contents must
    // match the image.
    const auto held = keptRecords(*findBackupFile(f.file), readScaleFile(client(), f.file, scaleVersion()));
    if (!std::ranges::equal(held.bytes(), f.image.bytes()))
      throw Exception::fromCatalog(Id::err_restore_differs, static_cast<long long>(f.file),
                                   scaleFileName(f.file));
    SetProgress(static_cast<int>(++done * 100 / steps));
  }
}

void TRestoreScaleThread::HandleError(std::exception_ptr failure) {
  // Nothing changed yet, so the failure passes on unaltered.
  if (changed_.empty()) return TDownloadThread::HandleError(failure);
  std::string files;
  // Joins "number (caption)" pairs with ", " in the order the files were first touched.
  for (const std::uint8_t file : changed_)
    files += fmt::format("{}{} ({})", files.empty() ? "" : ", ", file, scaleFileName(file));
  // Rethrown only to read its text: a std::exception is rewrapped as err_restore_cut with the file
  // list, and anything else passes unchanged.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // Whether to try again was decided on the failure itself; only its text grows.
    TDownloadThread::HandleError(
        std::make_exception_ptr(Exception::fromCatalog(Id::err_restore_cut, e.what(), files)));
  } catch (...) {
    TDownloadThread::HandleError(failure);
  }
}

// Mirrors Work's write pass: a delete line when the entry is emptiedFirst, a write line when the
// image has records.
std::vector<std::string> restorePlan(const ScaleBackup& backup) {
  std::vector<std::string> lines;
  for (const BackupImage& f : backup.files) {
    const auto* info = link::findScaleFile(f.file);
    const std::string caption = info ? std::string(info->name) : std::string();
    if (findBackupFile(f.file)->emptiedFirst())
      lines.push_back(
          Exception::formatCatalog(Id::str_restore_delete, static_cast<long long>(f.file), caption));
    if (f.records > 0)
      lines.push_back(Exception::formatCatalog(Id::str_restore_write, static_cast<long long>(f.file), caption,
                                               static_cast<long long>(f.records)));
  }
  return lines;
}

}  // namespace steelyard::content
