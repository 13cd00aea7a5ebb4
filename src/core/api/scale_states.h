#pragma once
// What the station knows of each scale for the fleet's readers: its row
// (address, groups, enabled), whether the network guard reaches it, and
// its last download, collection and failure as its newest transfer rows of
// the audit trail say (so a run of the desktop or the command line counts as
// much as one of the HTTP service).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/jobs/main_thread_dispatcher.h"
#include "core/jobs/network_guard.h"
#include "core/store/database.h"

namespace steelyard::api {

struct TransferFailure {
  std::string at;       // "YYYY-MM-DD HH:NN:SS", local time
  std::string job;      // the job's title
  std::string message;  // the failure as the job reported it
};

struct ScaleState {
  int scaleNo = 0;
  std::string address;
  std::string description;
  std::vector<int> groups;
  bool enabled = true;
  std::optional<bool> reachable;  // none: not watched, or not checked yet
  // The last PLU download that completed (a mode that moves the scale's
  // watermark) and the last sales collection that completed.
  std::optional<std::string> lastDownload;
  std::optional<std::string> lastCollection;
  std::optional<TransferFailure> lastError;
};

// Every scale, ascending by number, and the same as the JSON array GET
// /api/v1/scales answers.
struct ScaleSnapshot {
  std::vector<ScaleState> scales;
  std::string json;
};

// Keeps the fleet's snapshot on a connection of its own, made again only
// when another connection committed (SQLite's data_version) or the network
// guard's view of a scale changed: a crowd of pollers costs one build per
// change, and the audit trail is read only past the rows already seen.
// Watches the enabled scales with the guard from construction on (its
// threads check each scale every few seconds). Calls may come from any
// thread.
class ScaleBoard {
 public:
  explicit ScaleBoard(store::Database& database, jobs::GuardTiming timing = {});
  ~ScaleBoard();  // stops the guard and waits for its threads
  ScaleBoard(const ScaleBoard&) = delete;
  ScaleBoard& operator=(const ScaleBoard&) = delete;

  // As of now; the same object as long as nothing changed.
  std::shared_ptr<const ScaleSnapshot> current();

 private:
  struct Transfers {
    std::optional<std::string> lastDownload;
    std::optional<std::string> lastCollection;
    std::optional<TransferFailure> lastError;
  };
  std::int64_t number(const std::string& sql);
  void readScales();
  void readTransfers();
  void watch(const std::vector<std::string>& addresses);

  // The guard's events run on its own threads, one at a time.
  jobs::DirectDispatcher dispatcher_;
  jobs::NetworkGuard guard_;
  std::mutex mutex_;  // everything below
  store::Connection connection_;
  std::optional<std::int64_t> dataVersion_;
  std::int64_t auditSeen_ = -1;  // the newest audit row read; -1: none read yet
  std::vector<ScaleState> scales_;  // as stored, reachability not yet filled in
  std::unordered_map<int, Transfers> transfers_;
  std::vector<std::string> watched_;
  std::vector<std::optional<bool>> reached_;  // the guard's, in the order of watched_
  std::shared_ptr<const ScaleSnapshot> snapshot_;
};

}  // namespace steelyard::api
