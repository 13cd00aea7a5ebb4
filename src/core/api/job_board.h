#pragma once
// The runs the HTTP service starts (PLU downloads to chosen scales), each
// run as one command-line run: a thread of its own that pumps its own
// dispatcher and job runner, with the station's unattended bounds (retries,
// deadline), its jobs' transfers on the audit trail. The board keeps every
// run's scales with their state and progress, and numbers each change as an
// event for the readers that follow them live.
//
// Thread safety: every call may come from any thread (the HTTP workers); a
// run's own thread writes its entries under the board's lock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/jobs/job_class.h"
#include "core/jobs/job_settings.h"
#include "core/store/database.h"
#include "core/store/scale_list.h"

namespace steelyard::api {

enum class RunState { Running, Done, Failed };
std::string_view runStateName(RunState state);  // "running", "done", "failed"

// One scale of a run. state: "waiting", "testing", "normal", "error" while
// its job lives (the bar's colour), then "done", "failed" or "stopped".
struct ScaleProgress {
  int scaleNo = 0;
  std::string address;
  std::string state = "waiting";
  int percent = 0;
  int retry = 0;
  std::string error;  // the last failure's message
};

struct RunView {
  std::int64_t id = 0;
  std::string caption;  // the job's title
  RunState state = RunState::Running;
  std::vector<ScaleProgress> scales;
};

// A change as the event stream carries it: a scale of a run, or a run's end.
struct BoardEvent {
  std::uint64_t seq = 0;
  std::string kind;  // "scale" or "job"
  std::string json;  // the changed object
};

// {"SCALENO", "ADDR", "state", "percent", "retry", "error"}, and a run with
// its "job" id, "caption", "state" and "scales".
nlohmann::json scaleProgressJson(const ScaleProgress& scale);
nlohmann::json runJson(const RunView& run);

// How many jobs ended, by outcome, since the board began.
struct JobTally {
  std::uint64_t done = 0, failed = 0, stopped = 0;
};

class JobBoard {
 public:
  explicit JobBoard(std::shared_ptr<store::Database> database);
  ~JobBoard();  // stopAll()
  JobBoard(const JobBoard&) = delete;
  JobBoard& operator=(const JobBoard&) = delete;

  // Starts one job per scale (the database is their Data) under `settings`
  // (the caller reads them per run, as the command line does); the run's
  // id. Raises err_api_service_stopping once stopAll began.
  std::int64_t start(const jobs::JobClass& job, store::ScaleList scales, jobs::JobSettings settings);

  std::optional<RunView> run(std::int64_t id) const;
  std::vector<RunView> runs() const;  // oldest first
  JobTally tally() const;

  // The events after `seq`, waiting up to `wait` for one when there are
  // none yet. Only the newest kKeptEvents are kept: a reader further
  // behind gets those (and reads the runs to catch up).
  std::vector<BoardEvent> eventsAfter(std::uint64_t seq, std::chrono::milliseconds wait) const;
  std::uint64_t lastEvent() const;
  static constexpr std::size_t kKeptEvents = 8192;

  // 全部停止 on every run, then waits for every run's thread; later starts
  // are refused. Wakes every reader waiting for events.
  void stopAll();
  bool stopping() const;

 private:
  struct Run;
  void runThread(Run& run, const jobs::JobClass& job, const store::ScaleList& scales,
                 const jobs::JobSettings& settings);
  void publishLocked(std::string kind, std::string json);
  static std::string scaleJson(const Run& run, const ScaleProgress& scale);
  static std::string runEndJson(const Run& run);

  std::shared_ptr<store::Database> database_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::int64_t, std::unique_ptr<Run>> runs_;
  std::deque<BoardEvent> events_;
  std::uint64_t lastSeq_ = 0;
  std::int64_t nextId_ = 1;
  JobTally tally_;
  bool stopping_ = false;
};

}  // namespace steelyard::api
