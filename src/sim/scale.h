#pragma once
// One simulated scale: its files, its system information, its faults and
// its SQL database. Thread safe: every connection to the scale runs on a
// thread of its own.
//
// On disk, the folder holds file_<n>.img (n decimal) per non-empty file: the
// file image, records ascending by number (record number BCD 4, body length
// LE16, body). Files live in memory; a change reaches the disk within about
// 200 ms (and at stop) by writing a temporary beside it
// (i18n::claimTemporaryFor), syncing it and renaming it, so a crash leaves
// the old or the new image, never a torn one; a write that fails is tried
// again at the next flush.
//
// Files are keyed, as on a scale: every write (record, write-file, block,
// merge-write) adds or replaces records by number, and only delete-file and
// delete-record remove them, so an incremental or selected download keeps
// the records it does not carry. A write-file or merge-write dialogue
// changes the file only when its end marker arrives: a dropped connection
// leaves the file as it was. scale.db is the SQL service's database. File 19
// is never stored: it is made from the identity.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/link/scale_files.h"
#include "sim/faults.h"

namespace steelyard::sim {

using Bytes = std::vector<std::uint8_t>;

// Status bytes this scale answers with (the station only reports them).
namespace status {
inline constexpr std::uint8_t Ack = 0x06;
inline constexpr std::uint8_t Refused = 0x15;    // a record refused in a write dialogue
inline constexpr std::uint8_t EndOfFile = 0xE0;  // read-file: no more records
inline constexpr std::uint8_t SendIt = 0xE0;     // merge-write: "send me this record"
inline constexpr std::uint8_t NoRecord = 0xE1;   // read/delete of a record the file lacks
inline constexpr std::uint8_t BadRequest = 0xE2; // bad record number or malformed image
inline constexpr std::uint8_t ReadOnly = 0xE3;   // writes to the system information file
inline constexpr std::uint8_t StorageFailed = 0xE4;
}  // namespace status

// Files the scale serves from its options instead of its store.
inline constexpr std::uint8_t SystemInfoFile = link::kFileSystemInfo;

struct ScaleIdentity {
  std::uint32_t protocolVersion = 20160909;  // record 1 of file 19
  std::string systemVersion = "steelyard-sim " STEELYARD_VERSION;  // record 2 of file 19
};

class Scale {
 public:
  // `folder` holds the scale's files; it is created when missing and the
  // file images found there are loaded.
  Scale(std::string address, std::filesystem::path folder, ScaleIdentity identity, Faults faults);
  ~Scale();
  Scale(const Scale&) = delete;
  Scale& operator=(const Scale&) = delete;

  const std::string& address() const { return address_; }
  const std::filesystem::path& folder() const { return folder_; }
  // What file 19 reports; may be changed while the scale serves.
  ScaleIdentity identity() const;
  void setIdentity(const ScaleIdentity& identity);

  Faults faults() const;
  void setFaults(const Faults& faults);
  // Applies one text setting (see applyFaultSetting) on top of the current
  // faults: scale.setFault("delay=3500"). Throws std::invalid_argument.
  void setFault(std::string_view setting);

  // Whole-file access for set-ups and checks (not a protocol write).
  // fileImage gives the records in ascending record number order;
  // putFileImage replaces the file and throws std::invalid_argument when the
  // image is malformed.
  Bytes fileImage(std::uint8_t file) const;
  void putFileImage(std::uint8_t file, std::span<const std::uint8_t> image);
  std::size_t recordCount(std::uint8_t file) const;
  std::optional<Bytes> recordBody(std::uint8_t file, std::uint32_t record) const;
  // The numbers of the non-empty files, ascending.
  std::vector<std::uint8_t> files() const;

  // Fills files 17 (parameters) and 48 (sales) with sample content when
  // they are empty. Returns the files it filled.
  std::vector<std::uint8_t> seed();

  // Writes every changed file to disk now (also done shortly after each
  // change and when the simulator stops).
  void flush();

  // Commands served on this scale since start, by command byte and in all.
  std::uint64_t servedCommands() const { return served_.load(); }
  std::uint64_t servedCommands(std::uint8_t command) const;

  // ---- used by the protocol sessions ----
  using Records = std::map<std::uint32_t, Bytes>;
  void countServed(std::uint8_t command);
  std::optional<Bytes> readRecord(std::uint8_t file, std::uint32_t record) const;
  // The first record numbered above `after`, copied into `image` as a record
  // image; false when there is none.
  bool nextRecordImage(std::uint8_t file, std::uint32_t after, std::uint32_t& record, Bytes& image) const;
  void writeRecord(std::uint8_t file, std::uint32_t record, std::span<const std::uint8_t> body);
  bool deleteRecord(std::uint8_t file, std::uint32_t record);
  void deleteFile(std::uint8_t file);
  // Adds the records, replacing those of the same numbers.
  void writeRecords(std::uint8_t file, Records records);
  // The same from a file image, checked whole before anything changes (it
  // throws as wire::parseFileImage); a replaced record keeps its storage,
  // so a scale that takes the same PLUs again allocates nothing.
  void writeImage(std::uint8_t file, std::span<const std::uint8_t> image);
  bool holdsRecord(std::uint8_t file, std::uint32_t record) const;
  // Runs `statement` on the scale's SQL database (see SqlService).
  Bytes executeSql(const std::string& statement);

 private:
  const Records* findFile(std::uint8_t file) const;
  Records systemInfo() const;
  void markDirty(std::uint8_t file);
  void load();

  std::string address_;
  std::filesystem::path folder_;
  ScaleIdentity identity_;

  mutable std::mutex mutex_;  // identity_, files_, dirty_, faults_
  std::map<std::uint8_t, Records> files_;
  std::vector<std::uint8_t> dirty_;
  Faults faults_;

  std::mutex flushMutex_;  // one writer of the folder at a time
  std::atomic<std::uint64_t> served_{0};
  std::array<std::atomic<std::uint64_t>, 256> servedByCommand_{};

  std::mutex sqlMutex_;
  std::unique_ptr<class SqlService> sql_;
};

}  // namespace steelyard::sim
