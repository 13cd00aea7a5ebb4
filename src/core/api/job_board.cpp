/*
 * Runs each started job on a thread of its own and keeps a lock-guarded board of every run's
 * per-scale progress. start registers a Run under mutex_ and launches runThread. That thread
 * builds its own dispatcher and JobRunner, hooks the runner's bar listener and job-end callback to
 * update the run's ScaleProgress entries, then waits until the jobs end, stop is set or the
 * deadline passes. Each change becomes JSON that publishLocked appends as a numbered BoardEvent,
 * and eventsAfter readers wait on changed_ for a number past theirs. stopAll flags every run and
 * joins all threads, and the destructor calls it.
 */
#include "core/api/job_board.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/i18n/error.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/main_thread_dispatcher.h"

namespace steelyard::api {

namespace {

// Finished runs kept for GET /jobs/{id}; older ones are forgotten.
constexpr std::size_t kKeptRuns = 1000;

// A value outside the four enumerators falls through the switch to "waiting", so the result is
// always one of the bar-colour states that ScaleProgress documents.
std::string_view barStateKey(jobs::BarState state) {
  switch (state) {
    case jobs::BarState::Waiting: return "waiting";
    case jobs::BarState::Testing: return "testing";
    case jobs::BarState::Normal: return "normal";
    case jobs::BarState::Error: return "error";
  }
  return "waiting";
}

}  // namespace

// This object is both an element of runJson's scales and, once scaleJson adds the run id, the
// payload of each "scale" event.
nlohmann::json scaleProgressJson(const ScaleProgress& scale) {
  return {{"SCALENO", scale.scaleNo}, {"ADDR", scale.address}, {"state", scale.state},
          {"percent", scale.percent}, {"retry", scale.retry},     {"error", scale.error}};
}

// The scales array is built explicitly so that a run with no scales still gives "scales": []
// rather than null.
nlohmann::json runJson(const RunView& run) {
  nlohmann::json scales = nlohmann::json::array();
  for (const ScaleProgress& scale : run.scales) scales.push_back(scaleProgressJson(scale));
  return {{"job", run.id}, {"caption", run.caption}, {"state", runStateName(run.state)}, {"scales", scales}};
}

// As in barStateKey, an out-of-range value falls back to the first state.
std::string_view runStateName(RunState state) {
  switch (state) {
    case RunState::Running: return "running";
    case RunState::Done: return "done";
    case RunState::Failed: return "failed";
  }
  return "running";
}

// Each Run is owned by runs_ through a unique_ptr, so its address stays fixed while its thread
// holds a reference. stop is atomic because the wait predicate reads it without the lock. finished
// and byBar are only touched under mutex_.
struct JobBoard::Run {
  RunView view;
  std::thread thread;
  std::atomic<bool> stop{false};
  bool finished = false;
  std::unordered_map<int, std::size_t> byBar;  // bar id -> index in view.scales
};

JobBoard::JobBoard(std::shared_ptr<store::Database> database) : database_(std::move(database)) {}

JobBoard::~JobBoard() { stopAll(); }

// The lock is held through the whole registration, so the new run and its id appear to readers at
// once, and stopping_ is checked under the same lock that stopAll sets it under.
std::int64_t JobBoard::start(const jobs::JobClass& job, store::ScaleList scales, jobs::JobSettings settings) {
  std::lock_guard lock(mutex_);
  if (stopping_) throw Exception::fromCatalog(mainconsts::Id::err_api_service_stopping);
  // Forget the oldest finished runs beyond the kept number.
  for (auto it = runs_.begin(); runs_.size() >= kKeptRuns && it != runs_.end();) {
    if (!it->second->finished) {
      ++it;
      continue;
    }
    // The thread must be joined before erase, because destroying a joinable std::thread calls
    // std::terminate.
    it->second->thread.join();  // past its last step: returns at once
    it = runs_.erase(it);
  }
  auto run = std::make_unique<Run>();
  run->view.id = nextId_++;
  run->view.caption = job.JobCaption();
  for (const store::ScaleListEntry& entry : scales)
    run->view.scales.push_back({.scaleNo = entry.scaleNo, .address = entry.address, .error = {}});
  // started stays valid after the move into runs_, because the unique_ptr keeps the Run at the
  // same address.
  Run& started = *run;
  runs_.emplace(started.view.id, std::move(run));
  // The thread is created while mutex_ is held, so its first callbacks block until start returns.
  // job is copied and scales moved into the lambda because runThread takes them by reference and
  // must not refer to start's arguments after it returns.
  started.thread = std::thread([this, &started, job, scales = std::move(scales), settings] {
    runThread(started, job, scales, settings);
  });
  return started.view.id;
}

// Order matters here. The listener and onJobEnded are installed before RunJobsOnScales, so no bar
// or outcome is missed, and the final state is set only after waitForAll returns.
void JobBoard::runThread(Run& run, const jobs::JobClass& job, const store::ScaleList& scales,
                         const jobs::JobSettings& settings) {
  // This thread is the run's main thread: its dispatcher's and runner's.
  jobs::QueuedDispatcher dispatcher;
  jobs::JobRunner runner(dispatcher, settings);
  runner.recordTransfersIn(database_);
  // Only Added and Updated changes that come with a bar are mirrored. Added binds a bar id to the
  // scale whose number as text equals the bar's title; for example, scale 12 matches title "12". A
  // bar with no matching scale is never bound, so its later updates are dropped at the byBar
  // lookup.
  runner.bars().addListener([&](jobs::BarChange change, const jobs::ProgressBar* bar) {
    if (!bar || (change != jobs::BarChange::Added && change != jobs::BarChange::Updated)) return;
    std::lock_guard lock(mutex_);
    if (change == jobs::BarChange::Added) {
      // A run names each scale once: the bar's title is its number.
      const auto at = std::ranges::find_if(run.view.scales, [&](const ScaleProgress& s) {
        return std::to_string(s.scaleNo) == bar->title;
      });
      if (at == run.view.scales.end()) return;
      run.byBar[bar->id] = static_cast<std::size_t>(at - run.view.scales.begin());
    }
    const auto index = run.byBar.find(bar->id);
    if (index == run.byBar.end()) return;
    ScaleProgress& scale = run.view.scales[index->second];
    scale.state = barStateKey(bar->state);
    scale.percent = bar->percent;
    scale.retry = bar->retry;
    publishLocked("scale", scaleJson(run, scale));
  });
  // This classifies each ended job into its scale and the board-wide tally. Success sets 100
  // percent. A job that never started, or that ended after stop was requested, counts as stopped;
  // anything else counts as failed. Scales are found by number, not by bar, so jobs that never had
  // a bar are still settled.
  runner.onJobEnded = [&](const jobs::JobOutcome& outcome) {
    std::lock_guard lock(mutex_);
    const auto at = std::ranges::find(run.view.scales, outcome.scaleNo, &ScaleProgress::scaleNo);
    if (at == run.view.scales.end()) return;
    if (outcome.succeeded) {
      at->state = "done";
      at->percent = 100;
      ++tally_.done;
    } else if (!outcome.started || run.stop) {
      at->state = "stopped";
      ++tally_.stopped;
    } else {
      at->state = "failed";
      ++tally_.failed;
    }
    at->error = outcome.lastError;
    publishLocked("scale", scaleJson(run, *at));
  };

  // created records whether RunJobsOnScales returned normally. If it threw, the run cannot end
  // Done even when every job it did create succeeded.
  bool created = true;
  try {
    runner.RunJobsOnScales(job, scales, jobs::JobValue(database_), {});
  } catch (const std::exception& e) {
    // The jobs made before the failure still run; the rest never will.
    created = false;
    std::lock_guard lock(mutex_);
    // Only scales still "waiting" take the exception's message. Scales whose bars have already
    // moved keep their state and are settled by onJobEnded.
    for (ScaleProgress& scale : run.view.scales) {
      if (scale.state != "waiting") continue;
      scale.state = "failed";
      scale.error = e.what();
    }
  }
  // A runDeadline of zero or less means there is no deadline, and the predicate then turns true
  // only once stopAll sets stop. With 30s, it turns true 30 seconds after job creation returned,
  // not 30 seconds after start.
  const auto end = std::chrono::steady_clock::now() + settings.runDeadline;
  runner.waitForAll([&] {
    return run.stop.load() ||
           (settings.runDeadline.count() > 0 && std::chrono::steady_clock::now() >= end);
  });

  // Done needs both successful creation and every scale "done"; a stopped, failed or still-live
  // scale makes the run Failed. finished is set under the same lock as the end event, so start
  // only joins threads that are past this point.
  std::lock_guard lock(mutex_);
  const bool allDone =
      created && std::ranges::all_of(run.view.scales, [](const ScaleProgress& s) { return s.state == "done"; });
  run.view.state = allDone ? RunState::Done : RunState::Failed;
  run.finished = true;
  publishLocked("job", runEndJson(run));
}

// This returns a copy, so callers hold no reference into a Run that its thread keeps changing.
std::optional<RunView> JobBoard::run(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = runs_.find(id);
  if (it == runs_.end()) return std::nullopt;
  return it->second->view;
}

std::vector<RunView> JobBoard::runs() const {
  std::lock_guard lock(mutex_);
  std::vector<RunView> out;
  out.reserve(runs_.size());
  // runs_ is ordered by id and ids only rise, so the list comes oldest first.
  for (const auto& [id, run] : runs_) out.push_back(run->view);
  return out;
}

JobTally JobBoard::tally() const {
  std::lock_guard lock(mutex_);
  return tally_;
}

// The wait ends early once an event past seq exists or stopping has begun; on timeout the call
// returns whatever is kept, which may be nothing. A reader at seq 0 after 10000 events gets only
// events 1809 to 10000, since the older ones were trimmed.
std::vector<BoardEvent> JobBoard::eventsAfter(std::uint64_t seq, std::chrono::milliseconds wait) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return lastSeq_ > seq || stopping_; });
  std::vector<BoardEvent> out;
  for (const BoardEvent& event : events_)
    if (event.seq > seq) out.push_back(event);
  return out;
}

std::uint64_t JobBoard::lastEvent() const {
  std::lock_guard lock(mutex_);
  return lastSeq_;
}

// Threads are gathered under the lock but joined after it is released. Each run's thread needs
// mutex_ to publish its last events, so joining while holding the lock would deadlock. The
// joinable check lets a second call, such as the destructor after an explicit stopAll, skip
// threads that were already joined.
void JobBoard::stopAll() {
  std::vector<std::thread*> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [id, run] : runs_) {
      run->stop = true;
      threads.push_back(&run->thread);
    }
    changed_.notify_all();
  }
  // Runs are not forgotten once stopping began, so the threads stay put.
  for (std::thread* thread : threads)
    if (thread->joinable()) thread->join();
}

bool JobBoard::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

// The caller must hold mutex_. Sequence numbers start at 1 and rise by one per event, so a reader
// passing lastEvent() gets only later events. Trimming from the front keeps at most kKeptEvents.
void JobBoard::publishLocked(std::string kind, std::string json) {
  events_.push_back({++lastSeq_, std::move(kind), std::move(json)});
  while (events_.size() > kKeptEvents) events_.pop_front();
  changed_.notify_all();
}

// The replace error handler turns invalid UTF-8, for example in an error message, into replacement
// characters instead of throwing while the lock is held.
std::string JobBoard::scaleJson(const Run& run, const ScaleProgress& scale) {
  nlohmann::json json = scaleProgressJson(scale);
  json["job"] = run.view.id;
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The end event carries only the run id and its final state; readers fetch the run itself for its
// scales.
std::string JobBoard::runEndJson(const Run& run) {
  return nlohmann::json{{"job", run.view.id}, {"state", runStateName(run.view.state)}}.dump();
}

}  // namespace steelyard::api
