#pragma once
// The local database file and the factory of its connections. Owns the
// file's path and a registry of every connection it opened, so that
// RecreateDatabase can close them all before the file goes away.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/store/connection.h"

namespace steelyard::store {

class Database {
 public:
  explicit Database(std::filesystem::path file);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  const std::filesystem::path& path() const { return path_; }

  // Creates the folder of the file (with its parents), writes the template
  // when no file exists or the file is empty (in place, in one transaction,
  // so that processes starting at once never replace each other's new
  // database), then runs UpgradeDatabase. Returns the steps the upgrade
  // applied.
  std::vector<std::string> CreateDatabaseIfMissing();

  // Upgrades an existing file (an empty one gets the template first);
  // raises err_store_database_missing when there is none.
  std::vector<std::string> upgradeDatabase();

  // Discards every row: closes every connection, deletes the file, writes
  // the template again and upgrades. Refused (err_store_recreate_jobs_running)
  // while the predicate set below says jobs run, and refused
  // (err_store_database_in_use) while a connection this factory did not
  // open, in this process or another, still holds the file. It is also the
  // repair: a file SQLite does not take for a database is not deleted but
  // renamed "MainData.db.damaged-YYYYMMDD-HHMMSS" (side files alike), and
  // that name is returned.
  std::optional<std::filesystem::path> RecreateDatabase();

  // Set by the job runner: true while any job is alive.
  void setJobsRunning(std::function<bool()> predicate);

  // A new connection for one thread (a job), registered for closing.
  Connection openConnection();

  // The connection the windows share on the main thread, opened on first use
  // (and again after RecreateDatabase closed it).
  Connection& mainConnection();

  // Closes every connection this factory opened (the main one included).
  void closeAllConnections();
  // Connections opened here and still open.
  size_t openConnectionCount();

 private:
  void writeTemplate();

  std::filesystem::path path_;
  std::function<bool()> jobsRunning_;
  std::mutex registryLock_;
  std::vector<std::weak_ptr<Connection::State>> registry_;
  Connection main_;
};

}  // namespace steelyard::store
