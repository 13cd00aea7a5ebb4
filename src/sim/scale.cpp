/*
 * Keeps each simulated scale's files in memory as maps from record number to body, serves them to
 * protocol sessions and persists changed files to the scale's folder. Every mutating method
 * updates files_ under mutex_ and records the file number in dirty_. flush later snapshots those
 * files' images under the same lock and writes them outside it, so sessions do not wait on disk
 * I/O. File 19 is never stored: its records are built on demand from the identity, and those paths
 * run before taking mutex_ because identity() takes it itself. SQL statements go through a
 * separate lock and a database opened on first use.
 */
#include "sim/scale.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/i18n/temporary_file.h"
#include "core/link/codec.h"
#include "sim/seed_data.h"
#include "sim/sql_service.h"
#include "sim/wire.h"

namespace steelyard::sim {

namespace fs = std::filesystem;

namespace {

// Images are named by decimal file number, the inverse of fileNumberOf, so file 37 is file_37.img.
fs::path imagePath(const fs::path& folder, std::uint8_t file) {
  return folder / ("file_" + std::to_string(file) + ".img");
}

// "file_37.img" -> 37
std::optional<std::uint8_t> fileNumberOf(const fs::path& path) {
  // Only file_<decimal>.img with a value up to 255 is accepted. Skipping 5 leading and 9 total
  // characters leaves the digits: "file_37.img" gives 37, while "file_.img", "file_3a.img" and
  // "file_300.img" give nothing.
  const std::string name = path.filename().string();
  if (!name.starts_with("file_") || !name.ends_with(".img")) return std::nullopt;
  const std::string_view digits(name.data() + 5, name.size() - 9);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// Each record image is a 6-byte head (4-byte BCD number and LE16 length) plus the body, so
// reserving that total avoids regrowth. Iterating the std::map keeps the image ascending by record
// number.
Bytes imageOf(const Scale::Records& records) {
  std::size_t size = 0;
  for (const auto& [number, body] : records) size += 6 + body.size();
  Bytes image;
  image.reserve(size);
  for (const auto& [number, body] : records) wire::appendRecordImage(image, number, body);
  return image;
}

// Temporary file, on the disk before the rename, so that neither a crash of
// the simulator nor one of the machine leaves a torn image: the old or the new.
void writeAtomically(const fs::path& path, const Bytes& image) {
  const fs::path temp = i18n::claimTemporaryFor(path.string());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + temp.string());
  int error = 0;
  // The loop resumes after short writes and retries on EINTR. A zero-byte write is treated as EIO
  // so the loop cannot spin forever.
  for (std::size_t done = 0; done < image.size() && error == 0;) {
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      error = n == 0 ? EIO : errno;
    }
  }
  // The fsync before the rename ensures the data is on disk before the final name can point at it.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  // On failure the temporary is removed and the target keeps its old image.
  if (error != 0) {
    ::unlink(temp.c_str());
    throw std::system_error(error, std::generic_category(), "cannot write " + temp.string());
  }
  fs::rename(temp, path);
  // Syncing the folder makes the rename itself durable. A folder that cannot be opened is skipped,
  // because the new image is already in place.
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace

Scale::Scale(std::string address, fs::path folder, ScaleIdentity identity, Faults faults)
    : address_(std::move(address)), folder_(std::move(folder)), identity_(std::move(identity)),
      faults_(std::move(faults)) {
  // The folder is created first so a new scale starts empty. load() throws std::runtime_error
  // naming any malformed image, so construction fails instead of serving a partial store.
  fs::create_directories(folder_);
  load();
}

Scale::~Scale() {
  // Writes whatever is still dirty. Errors are swallowed here because a destructor must not throw.
  try {
    flush();
  } catch (...) {
    // Nothing sensible to do while being destroyed; stop() flushes first.
  }
}

void Scale::load() {
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const auto file = fileNumberOf(entry.path());
    // Names that are not file images, entries that are not regular files, and any stored file 19
    // are skipped. An image holding no records is not kept as a file.
    if (!file || !entry.is_regular_file() || *file == SystemInfoFile) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      auto records = wire::parseFileImage(image);
      if (!records.empty()) files_[*file] = std::move(records);
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(entry.path().string() + ": " + e.what());
    }
  }
}

ScaleIdentity Scale::identity() const {
  std::lock_guard lock(mutex_);
  return identity_;
}

void Scale::setIdentity(const ScaleIdentity& identity) {
  std::lock_guard lock(mutex_);
  identity_ = identity;
}

// The setting is applied to a copy and stored only on success, so a setting that throws leaves the
// current faults unchanged.
void Scale::setFault(std::string_view setting) {
  std::lock_guard lock(mutex_);
  Faults changed = faults_;
  applyFaultSetting(changed, setting);
  faults_ = std::move(changed);
}

Faults Scale::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void Scale::setFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

Scale::Records Scale::systemInfo() const {
  // This goes through identity(), which takes mutex_, so callers must not hold mutex_ here.
  const ScaleIdentity identity = this->identity();
  Records records;
  Bytes version;
  // The modulo keeps at most eight decimal digits, which is what four BCD bytes hold; 20160909
  // passes unchanged.
  wire::appendBcd4(version, identity.protocolVersion % 100000000);
  records[1] = std::move(version);
  // Record 2 is a length byte followed by the system text, cut by utf8Prefix to kMaxShortText.
  const std::string_view text = link::utf8Prefix(identity.systemVersion, link::kMaxShortText);
  Bytes system;
  system.push_back(static_cast<std::uint8_t>(text.size()));
  system.insert(system.end(), text.begin(), text.end());
  records[2] = std::move(system);
  return records;
}

// The caller must hold mutex_ while using the returned pointer.
const Scale::Records* Scale::findFile(std::uint8_t file) const {
  auto it = files_.find(file);
  return it == files_.end() ? nullptr : &it->second;
}

Bytes Scale::fileImage(std::uint8_t file) const {
  // File 19 returns before locking, because systemInfo takes mutex_ through identity().
  if (file == SystemInfoFile) return imageOf(systemInfo());
  std::lock_guard lock(mutex_);
  const Records* records = findFile(file);
  return records ? imageOf(*records) : Bytes{};
}

void Scale::putFileImage(std::uint8_t file, std::span<const std::uint8_t> image) {
  if (file == SystemInfoFile) throw std::invalid_argument("file 19 comes from the scale's identity");
  // Parsing happens before the lock, so a malformed image throws with the file unchanged. An empty
  // image erases the file, and flush then removes its image from disk.
  Records records = wire::parseFileImage(image);
  std::lock_guard lock(mutex_);
  if (records.empty()) {
    files_.erase(file);
  } else {
    files_[file] = std::move(records);
  }
  markDirty(file);
}

std::size_t Scale::recordCount(std::uint8_t file) const {
  if (file == SystemInfoFile) return 2;
  std::lock_guard lock(mutex_);
  const Records* records = findFile(file);
  return records ? records->size() : 0;
}

std::optional<Bytes> Scale::recordBody(std::uint8_t file, std::uint32_t record) const {
  return readRecord(file, record);
}

std::vector<std::uint8_t> Scale::files() const {
  std::vector<std::uint8_t> numbers;
  std::lock_guard lock(mutex_);
  for (const auto& [file, records] : files_) numbers.push_back(file);
  // File 19 is always listed because it is built, not stored, and sorting places it among the
  // stored numbers.
  numbers.push_back(SystemInfoFile);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::optional<Bytes> Scale::readRecord(std::uint8_t file, std::uint32_t record) const {
  if (file == SystemInfoFile) {
    auto info = systemInfo();
    auto it = info.find(record);
    if (it == info.end()) return std::nullopt;
    return std::move(it->second);
  }
  std::lock_guard lock(mutex_);
  const Records* records = findFile(file);
  if (!records) return std::nullopt;
  auto it = records->find(record);
  if (it == records->end()) return std::nullopt;
  return it->second;
}

bool Scale::nextRecordImage(std::uint8_t file, std::uint32_t after, std::uint32_t& record,
                            Bytes& image) const {
  image.clear();
  if (file == SystemInfoFile) {
    const auto info = systemInfo();
    // upper_bound finds the first number strictly above after. With records 1, 5 and 9, after=5
    // yields 9 and after=0 yields 1, so a reader walks the file by passing back the last number it
    // got.
    auto it = info.upper_bound(after);
    if (it == info.end()) return false;
    record = it->first;
    wire::appendRecordImage(image, it->first, it->second);
    return true;
  }
  std::lock_guard lock(mutex_);
  const Records* records = findFile(file);
  if (!records) return false;
  auto it = records->upper_bound(after);
  if (it == records->end()) return false;
  record = it->first;
  wire::appendRecordImage(image, it->first, it->second);
  return true;
}

bool Scale::holdsRecord(std::uint8_t file, std::uint32_t record) const {
  if (file == SystemInfoFile) return record == 1 || record == 2;
  std::lock_guard lock(mutex_);
  const Records* records = findFile(file);
  return records && records->contains(record);
}

void Scale::markDirty(std::uint8_t file) {
  // Callers hold mutex_. The linear search keeps each file listed once, however many writes hit
  // it.
  if (std::find(dirty_.begin(), dirty_.end(), file) == dirty_.end()) dirty_.push_back(file);
}

void Scale::writeRecord(std::uint8_t file, std::uint32_t record, std::span<const std::uint8_t> body) {
  std::lock_guard lock(mutex_);
  // operator[] creates the file and the record as needed and replaces any earlier body under that
  // number.
  files_[file][record].assign(body.begin(), body.end());
  markDirty(file);
}

bool Scale::deleteRecord(std::uint8_t file, std::uint32_t record) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(file);
  // Returns false when the file or the record is absent, and nothing is marked dirty.
  if (it == files_.end() || it->second.erase(record) == 0) return false;
  // A file left empty is dropped, so flush deletes its image and files() stops listing it.
  if (it->second.empty()) files_.erase(it);
  markDirty(file);
  return true;
}

void Scale::deleteFile(std::uint8_t file) {
  std::lock_guard lock(mutex_);
  files_.erase(file);
  // The file is marked dirty even when it was absent; flush then finds no records and removes any
  // image on disk.
  markDirty(file);
}

void Scale::writeRecords(std::uint8_t file, Records records) {
  // Returning early keeps files_[file] from creating an empty file entry.
  if (records.empty()) return;
  std::lock_guard lock(mutex_);
  Records& target = files_[file];
  for (auto& [number, body] : records) target[number] = std::move(body);
  markDirty(file);
}

void Scale::writeImage(std::uint8_t file, std::span<const std::uint8_t> image) {
  // This first pass, with an empty callback, only validates the whole image, so a malformed image
  // throws before anything changes.
  wire::forEachRecord(image, [](std::uint32_t, std::span<const std::uint8_t>) {});
  if (image.empty()) return;
  std::lock_guard lock(mutex_);
  Records& target = files_[file];
  // Images come in ascending order: each record goes just after the last.
  auto next = target.begin();
  wire::forEachRecord(image, [&](std::uint32_t number, std::span<const std::uint8_t> body) {
    const auto it = target.try_emplace(next, number);
    it->second.assign(body.begin(), body.end());
    next = std::next(it);
  });
  markDirty(file);
}

void Scale::flush() {
  // flushMutex_ lets only one flush write the folder at a time, so two flushes cannot write images
  // of the same file out of order.
  std::lock_guard writer(flushMutex_);
  std::vector<std::pair<std::uint8_t, Bytes>> pending;
  {
    std::lock_guard lock(mutex_);
    // Images are copied and dirty_ is cleared under mutex_, then the disk writes run without it. A
    // change made meanwhile marks the file dirty again for the next flush.
    for (std::uint8_t file : dirty_) {
      const Records* records = findFile(file);
      pending.emplace_back(file, records ? imageOf(*records) : Bytes{});
    }
    dirty_.clear();
  }
  std::exception_ptr failure;
  // Every pending file is tried even after one fails; only the first error is rethrown.
  for (const auto& [file, image] : pending) {
    const fs::path path = imagePath(folder_, file);
    try {
      if (image.empty()) {
        fs::remove(path);
      } else {
        writeAtomically(path, image);
      }
    } catch (...) {
      // Still to be written: the next flush tries again, so a passing fault
      // (a full disk) costs no change.
      std::lock_guard lock(mutex_);
      markDirty(file);
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

std::vector<std::uint8_t> Scale::seed() {
  std::vector<std::uint8_t> filled;
  // The check runs under the lock, which is then released because putFileImage takes mutex_
  // itself.
  const auto fill = [&](std::uint8_t file, const Bytes& image) {
    {
      std::lock_guard lock(mutex_);
      if (findFile(file)) return;
    }
    putFileImage(file, image);
    filled.push_back(file);
  };
  fill(ParameterFile, sampleParameters());
  // The sales image depends on the scale's protocol version and address, so it follows the
  // identity current at seeding.
  fill(SalesFile, sampleSales(identity().protocolVersion, address_));
  return filled;
}

void Scale::countServed(std::uint8_t command) {
  // Relaxed order is enough, because these counters are read on their own and guard no other data.
  served_.fetch_add(1, std::memory_order_relaxed);
  servedByCommand_[command].fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t Scale::servedCommands(std::uint8_t command) const {
  return servedByCommand_[command].load(std::memory_order_relaxed);
}

Bytes Scale::executeSql(const std::string& statement) {
  std::lock_guard lock(sqlMutex_);
  // The database is opened on the first statement, under its own lock, so SQL work does not hold
  // up file access.
  if (!sql_) sql_ = std::make_unique<SqlService>(folder_ / "scale.db");
  return sql_->execute(statement);
}

}  // namespace steelyard::sim
