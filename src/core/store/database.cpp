#include "core/store/database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>

#include "core/i18n/error.h"
#include "core/store/audit_trail.h"
#include "core/store/schema.h"
#include "core/store/schema_upgrade.h"

namespace steelyard::store {

namespace fs = std::filesystem;

namespace {

// The side files SQLite keeps next to a database in WAL mode.
std::vector<fs::path> sideFiles(const fs::path& file) {
  return {fs::path(file.string() + "-wal"), fs::path(file.string() + "-shm"),
          fs::path(file.string() + "-journal")};
}

enum class FileState { Free, InUse, Damaged };

// InUse when some connection not closed by us (an unregistered one, or
// another program's) still holds the file: taking the exclusive lock then
// fails at once, since in WAL mode every open connection keeps a shared lock
// on it. Damaged when SQLite does not take the file for a database.
FileState probe(const fs::path& file) {
  if (!fs::exists(file)) return FileState::Free;
  try {
    SQLite::Database probe(file, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, 0);
    probe.exec("PRAGMA locking_mode = EXCLUSIVE");
    probe.exec("BEGIN EXCLUSIVE");
    probe.exec("select count(*) from sqlite_master");
    probe.exec("COMMIT");
  } catch (const SQLite::Exception& e) {
    switch (e.getErrorCode() & 0xFF) {
      case SQLITE_BUSY: return FileState::InUse;
      case SQLITE_NOTADB:
      case SQLITE_CORRUPT: return FileState::Damaged;
      default: throw;
    }
  }
  return FileState::Free;
}

// "MainData.db.damaged-YYYYMMDD-HHMMSS" next to the file.
fs::path damagedName(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return file.string() + ".damaged-" + stamp;
}

bool isNewFile(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? !fs::exists(file) : size == 0;
}

}  // namespace

Database::Database(fs::path file) : path_(std::move(file)) {}

Database::~Database() = default;

void Database::writeTemplate() {
  // In place and in one transaction (writeTemplateSchema): processes that
  // start at once on a new folder wait for one another and never replace a
  // database another one has just made; a crash rolls back to an empty
  // file, which counts as new.
  SQLite::Database db(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
                      Connection::kBusyTimeoutMs);
  writeTemplateSchema(db);
  // Persisted in the file header, so every later connection finds WAL set.
  db.exec("PRAGMA journal_mode = WAL");
}

std::vector<std::string> Database::CreateDatabaseIfMissing() {
  if (path_.has_parent_path()) fs::create_directories(path_.parent_path());
  if (isNewFile(path_)) writeTemplate();
  return upgradeDatabase();
}

std::vector<std::string> Database::upgradeDatabase() {
  if (!fs::exists(path_)) {
    throw Exception::fromCatalog(mainconsts::Id::err_store_database_missing, path_.string());
  }
  if (isNewFile(path_)) writeTemplate();  // an empty file is a new database
  // A direct handle of its own, as the upgrade has always used.
  Connection upgrade = Connection::open(path_);
  return UpgradeDatabase(upgrade.db());
}

std::optional<fs::path> Database::RecreateDatabase() {
  std::function<bool()> running;
  {
    std::lock_guard lock(registryLock_);
    running = jobsRunning_;
  }
  if (running && running()) throw Exception::fromCatalog(mainconsts::Id::err_store_recreate_jobs_running);
  closeAllConnections();
  std::optional<fs::path> kept;
  switch (probe(path_)) {
    case FileState::InUse:
      throw Exception::fromCatalog(mainconsts::Id::err_store_database_in_use, path_.string());
    case FileState::Damaged:
      // The repair keeps what it cannot read: someone may still recover it.
      kept = damagedName(path_);
      fs::rename(path_, *kept);
      for (const auto& side : sideFiles(path_)) {
        if (fs::exists(side)) fs::rename(side, kept->string() + side.string().substr(path_.string().size()));
      }
      break;
    case FileState::Free: {
      // The trail outlives the recreate: the old file stays aside until its
      // rows are in the new one.
      const fs::path old = path_.string() + ".recreate";
      fs::rename(path_, old);
      for (const auto& side : sideFiles(path_)) {
        if (fs::exists(side)) fs::rename(side, old.string() + side.string().substr(path_.string().size()));
      }
      CreateDatabaseIfMissing();
      Connection fresh = Connection::open(path_);
      carryAuditTrail(fresh, old, std::nullopt);
      fresh.close();
      fs::remove(old);
      for (const auto& side : sideFiles(old)) fs::remove(side);
      return kept;
    }
  }
  CreateDatabaseIfMissing();
  Connection fresh = Connection::open(path_);
  carryAuditTrail(fresh, path_, kept);
  return kept;
}

void Database::setJobsRunning(std::function<bool()> predicate) {
  std::lock_guard lock(registryLock_);
  jobsRunning_ = std::move(predicate);
}

Connection Database::openConnection() {
  Connection c = Connection::open(path_);
  std::lock_guard lock(registryLock_);
  std::erase_if(registry_, [](const auto& w) { return w.expired(); });
  registry_.push_back(c.state_);
  return c;
}

Connection& Database::mainConnection() {
  if (!main_.isOpen()) main_ = openConnection();
  return main_;
}

void Database::closeAllConnections() {
  std::vector<std::shared_ptr<Connection::State>> open;
  {
    std::lock_guard lock(registryLock_);
    for (const auto& w : registry_) {
      if (auto s = w.lock()) open.push_back(std::move(s));
    }
    registry_.clear();
  }
  for (auto& s : open) Connection::closeState(*s);
}

size_t Database::openConnectionCount() {
  std::lock_guard lock(registryLock_);
  return static_cast<size_t>(std::count_if(registry_.begin(), registry_.end(), [](const auto& w) {
    auto s = w.lock();
    return s && Connection::stateIsOpen(*s);
  }));
}

}  // namespace steelyard::store
