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
#include "core/store/connection.h"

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

// Watches the enabled scales with the network guard (its threads check
// each scale every few seconds). Calls may come from any thread.
class ScaleWatch {
 public:
  explicit ScaleWatch(jobs::GuardTiming timing = {});
  ~ScaleWatch();  // stops the guard and waits for its threads
  ScaleWatch(const ScaleWatch&) = delete;
  ScaleWatch& operator=(const ScaleWatch&) = delete;

  // Watches exactly these addresses from now on (the guard starts over only
  // when the list changed).
  void watch(const std::vector<std::string>& addresses);
  // Each watched address: on line or not; none before its first check.
  std::unordered_map<std::string, std::optional<bool>> reachability() const;

 private:
  // The guard's events run on its own threads, one at a time.
  jobs::DirectDispatcher dispatcher_;
  jobs::NetworkGuard guard_;
  mutable std::mutex mutex_;
  std::vector<std::string> watched_;
};

// Every scale, ascending by number; enabled ones are handed to `watch` so
// that it keeps watching them. Statements are kept on `c`.
std::vector<ScaleState> scaleStates(store::Connection& c, ScaleWatch& watch);

}  // namespace steelyard::api
