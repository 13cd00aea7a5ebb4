#include "core/store/database.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <unistd.h>

#include <algorithm>

#include "core/i18n/error.h"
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

// True when some connection not closed by us (an unregistered one, or another
// program's) still holds the file: taking the exclusive lock then fails at
// once. In WAL mode every open connection keeps a shared lock on the file.
bool heldElsewhere(const fs::path& file) {
  if (!fs::exists(file)) return false;
  SQLite::Database probe(file, SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, 0);
  try {
    probe.exec("PRAGMA locking_mode = EXCLUSIVE");
    probe.exec("BEGIN EXCLUSIVE");
    probe.exec("COMMIT");
  } catch (const SQLite::Exception& e) {
    if ((e.getErrorCode() & 0xFF) == 5 /* SQLITE_BUSY */) return true;
    throw;
  }
  return false;
}

}  // namespace

Database::Database(fs::path file) : path_(std::move(file)) {}

Database::~Database() = default;

void Database::writeTemplate() {
  // Written under a temporary name and renamed into place, so that a crash
  // never leaves a half-made database where the program looks for one.
  const fs::path temp = path_.string() + ".new-" + std::to_string(::getpid());
  fs::remove(temp);
  for (const auto& side : sideFiles(temp)) fs::remove(side);
  try {
    {
      SQLite::Database db(temp, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      writeTemplateSchema(db);
      // Persisted in the file header, so every later connection finds WAL set.
      db.exec("PRAGMA journal_mode = WAL");
    }
    fs::rename(temp, path_);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    for (const auto& side : sideFiles(temp)) fs::remove(side, ignored);
    throw;
  }
}

std::vector<std::string> Database::CreateDatabaseIfMissing() {
  if (path_.has_parent_path()) fs::create_directories(path_.parent_path());
  if (!fs::exists(path_)) writeTemplate();
  return upgradeDatabase();
}

std::vector<std::string> Database::upgradeDatabase() {
  if (!fs::exists(path_)) {
    throw Exception::fromCatalog(mainconsts::Id::err_store_database_missing, path_.string());
  }
  // A direct handle of its own, as the upgrade has always used.
  Connection upgrade = Connection::open(path_);
  return UpgradeDatabase(upgrade.db());
}

void Database::RecreateDatabase() {
  std::function<bool()> running;
  {
    std::lock_guard lock(registryLock_);
    running = jobsRunning_;
  }
  if (running && running()) throw Exception::fromCatalog(mainconsts::Id::err_store_recreate_jobs_running);
  closeAllConnections();
  if (heldElsewhere(path_)) throw Exception::fromCatalog(mainconsts::Id::err_store_database_in_use, path_.string());
  fs::remove(path_);
  for (const auto& side : sideFiles(path_)) fs::remove(side);
  CreateDatabaseIfMissing();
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
