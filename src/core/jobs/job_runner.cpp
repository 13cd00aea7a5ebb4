/*
 * Runs the jobs a JobClass creates, one per scale address, and reports on them through progress
 * bars, log lines and listeners. RunJobsOnScales and RunJobOnOneScale create the jobs and keep
 * them in owned_, attach wires each job's events to the bars and the log, and startWaitingLocked
 * keeps running_ under the thread limit. When a job ends, jobEnded takes it off jobs_, starts
 * waiting jobs and notifies listeners, and reapLocked frees ended jobs later. All bookkeeping runs
 * under the recursive lock_, so a log line written from inside an event handler can lock again.
 */
#include "core/jobs/job_runner.h"

#include <algorithm>
#include <ctime>
#include <functional>

#include "core/i18n/error.h"
#include "core/link/tcp_client.h"

namespace steelyard::jobs {

namespace {
// Local time plus a trailing bar: the 19 characters of the date and time and the bar fit the
// 32-byte buffer.
std::string timePrefix() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S|", &local);
  return text;
}

// Removes only the first match and reports whether there was one; jobEnded uses the result to tell
// a modal job from a listed one.
template <typename T>
bool eraseOne(std::vector<T*>& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
}  // namespace

// The settings are held as a shared snapshot; each job gets the same pointer in attach.
JobRunner::JobRunner(MainThreadDispatcher& dispatcher, JobSettings settings)
    : dispatcher_(dispatcher), settings_(std::make_shared<const JobSettings>(settings)) {
  link::raiseOpenFileLimit();  // a connection and a database per running job
  bars_.setColumns(settings.progressBarColumns);
  // Faults the dispatcher reports go to the run log; the destructor unregisters this listener
  // before anything else.
  dispatcher_.setFaultListener(this, [this](const std::string& message) { AddLogLine(message); });
}

JobRunner::~JobRunner() {
  dispatcher_.clearFaultListener(this);
  {
    // Whoever listened may be gone already: cut every job's events and stop it.
    std::lock_guard lock(lock_);
    // Listeners are cut first, so no event that arrives while jobs wind down calls into an owner
    // that may be gone.
    onLogLine = nullptr;
    onJobEnded = nullptr;
    onJobButtonsEnabled = nullptr;
    onListEmptied = nullptr;
    onJobStarted = nullptr;
    // Emptying the list means jobEnded finds nothing to erase and startWaitingLocked starts
    // nothing.
    jobs_.clear();
    for (auto& job : owned_) {
      job->Detach();
      job->terminate();
    }
  }
  // Detached jobs still pass their (now empty) hand-overs: keep pumping.
  for (;;) {
    {
      std::lock_guard lock(lock_);
      // The loop ends only once every owned job has been freed; between checks the dispatcher runs
      // so the jobs can pass their end hand-overs.
      reapLocked();
      if (owned_.empty()) break;
    }
    dispatcher_.processEvents(std::chrono::milliseconds(10));
  }
}

void JobRunner::setSettings(const JobSettings& settings) {
  std::lock_guard lock(lock_);
  // Only the pointer is replaced: jobs already attached keep the old snapshot.
  settings_ = std::make_shared<const JobSettings>(settings);
  bars_.setColumns(settings.progressBarColumns);
}

JobSettings JobRunner::settings() const {
  std::lock_guard lock(lock_);
  return *settings_;
}

std::string JobRunner::logText(int number, const std::string& address, const std::string& message) {
  return std::to_string(number) + "-" + address + ": " + message;
}

void JobRunner::AddLogLine(const std::string& text) {
  std::lock_guard lock(lock_);
  const std::string line = settings_->logWithTime ? timePrefix() + text : text;
  if (onLogLine) onLogLine(line);
}

void JobRunner::recordTransfersIn(std::shared_ptr<store::Database> database) {
  std::lock_guard lock(lock_);
  trailDatabase_ = std::move(database);
}

void JobRunner::notify(const std::function<void()>& call) { dispatcher_.runGuarded(call); }

void JobRunner::setButtons(bool enabled) {
  notify([&] {
    if (onJobButtonsEnabled) onJobButtonsEnabled(enabled);
  });
}

// ---- events of the jobs (main thread) ------------------------------------------

void JobRunner::attach(TDownloadThread& job, bool withMessages) {
  job.setDispatcher(&dispatcher_);
  job.setSettings(settings_);
  job.setTrail(trailDatabase_);
  // Builds a handler that only sets the bar's state; OnConnected uses it for Normal.
  auto colour = [this](BarState state) {
    return [this, state](TDownloadThread& sender, const std::string&, int) {
      std::lock_guard lock(lock_);
      if (ProgressBar* bar = bars_.find(&sender)) bars_.setState(*bar, state);
    };
  };
  // Each attempt begins here: a retry shows its number and the limit on the bar.
  job.OnBegin = [this](TDownloadThread& sender, const std::string&, int) {
    std::lock_guard lock(lock_);
    if (ProgressBar* bar = bars_.find(&sender)) {
      bars_.setState(*bar, BarState::Testing);
      // The bar shows the attempt count against errorTryCount, where 0 means no limit.
      bars_.setRetry(*bar, sender.retryCount(), settings_->errorTryCount);
    }
  };
  job.OnConnected = colour(BarState::Normal);
  job.OnFailed = [this](TDownloadThread& sender, const std::string& ip, int number,
                        const std::string& message) {
    std::lock_guard lock(lock_);
    ProgressBar* bar = bars_.find(&sender);
    // A job whose bar is gone gets neither a colour change nor a log line.
    if (!bar) return;
    bars_.setState(*bar, BarState::Error);
    AddLogLine(logText(number, ip, message));
  };
  job.OnProgress = [this](TDownloadThread& sender, const std::string&, int, int percent) {
    std::lock_guard lock(lock_);
    if (ProgressBar* bar = bars_.find(&sender)) bars_.setPercent(*bar, percent);
  };
  if (withMessages) {
    // The event carries 0 for the scale number; the line names the sender's
    // own (0 for the scale search, the scale for a collection summary).
    job.OnMessage = [this](TDownloadThread& sender, const std::string& ip, int, const std::string& text) {
      std::lock_guard lock(lock_);
      // The logged number is the sender's scaleNo(), not the 0 the event carries.
      if (bars_.find(&sender)) AddLogLine(logText(sender.scaleNo(), ip, text));
    };
  }
  job.OnDone = [this](TDownloadThread& sender, const std::string& ip, int number) {
    std::lock_guard lock(lock_);
    ProgressBar* bar = bars_.find(&sender);
    if (!bar) return;
    AddLogLine(logText(
        number, ip,
        bar->caption + " " + std::string(mainconsts::text(mainconsts::Id::str_message_function_executed))));
  };
  // The end event is the only path into jobEnded, which starts the next job and tells the
  // listeners.
  job.OnTerminate = [this](TDownloadThread& sender) { jobEnded(sender); };
}

JobOutcome JobRunner::outcomeOf(const TDownloadThread& job) const {
  JobOutcome outcome;
  outcome.scaleNo = job.scaleNo();
  outcome.address = job.ip();
  outcome.caption = job.caption();
  outcome.started = job.started();
  // A job stopped while still waiting never counts as succeeded.
  outcome.succeeded = job.started() && job.succeeded();
  outcome.lastError = job.errorMessage();
  outcome.retryCount = job.retryCount();
  outcome.skipped = job.skippedCount();
  outcome.note = job.transferNote();
  outcome.runTime = job.runTime();
  return outcome;
}

void JobRunner::jobEnded(TDownloadThread& job) {
  std::lock_guard lock(lock_);
  reapLocked();  // frees jobs that ended before this one
  eraseOne(jobs_, &job);
  // running_ is decremented for every ended job, modal ones included, because startLocked counted
  // them all.
  --running_;
  if (ProgressBar* bar = bars_.find(&job)) bars_.clearJob(*bar);
  const JobOutcome outcome = outcomeOf(job);
  // A modal job's outcome is kept for RunJobOnOneScale, which waits for the job to leave modal_
  // and then collects it.
  if (eraseOne(modal_, &job)) modalOutcomes_[&job] = outcome;
  const bool emptied = jobs_.empty();
  if (emptied) {
    paused_ = false;  // nothing left that 全部继续 would resume
  } else {
    // The freed slot goes to the next waiting job unless a pause holds.
    startWaitingLocked();
  }
  // The runner's own bookkeeping is done before anyone is told, so a
  // listener that fails leaves no job waiting.
  notify([&] {
    if (onJobEnded) onJobEnded(outcome);
  });
  if (emptied) {
    // An empty list turns the buttons off and arms the clear timer through onListEmptied.
    setButtons(false);
    notify([&] {
      if (onListEmptied) onListEmptied();
    });
  }
}

// ---- starting and freeing ------------------------------------------------------

void JobRunner::startLocked(TDownloadThread& job) {
  // Counted before start, so the limit check in startWaitingLocked sees the new job at once.
  ++running_;
  job.start();
  notify([&] {
    if (onJobStarted) onJobStarted(job);
  });
}

void JobRunner::startWaitingLocked() {
  // While 全部暂停 holds, waiting jobs wait for 全部继续 rather than run.
  if (paused_) return;
  // The limit holds also when a modal run pushed the count up meanwhile.
  // A ThreadCount below 1 would leave every job waiting for ever.
  const int limit = std::max(1, settings_->threadCount);
  // Jobs start in list order, so the ones added first leave the waiting state first.
  for (TDownloadThread* job : jobs_) {
    if (running_ >= limit) break;
    if (!job->started()) startLocked(*job);
  }
}

void JobRunner::reapLocked() {
  // A job never started is done once stopped (it left the list then).
  const auto done = [](const std::unique_ptr<TDownloadThread>& job) {
    return job->started() ? job->finished() : job->terminated();
  };
  // The stable partition keeps the order of the living jobs and moves the done ones to the tail
  // for freeing.
  const auto firstDone = std::stable_partition(owned_.begin(), owned_.end(), std::not_fn(done));
  for (auto it = firstDone; it != owned_.end(); ++it) {
    (*it)->waitFor();  // past its end notification: returns at once
    // Dropping a freed job from modal_ lets RunJobOnOneScale's loop end even when the job never
    // reported its end. It then returns a default outcome.
    eraseOne(modal_, it->get());
  }
  owned_.erase(firstDone, owned_.end());
}

// ---- operations ------------------------------------------------------------------

bool JobRunner::RunJobsOnScales(const JobClass& jobClass, const store::ScaleList& scales,
                                const JobValue& data, const JobValue& param) {
  std::lock_guard lock(lock_);
  reapLocked();
  bars_.beginUpdate();
  // What jobs share is made once for several; a job alone makes its own.
  const auto share = std::count_if(scales.begin(), scales.end(),
                                   [](const store::ScaleListEntry& e) { return !e.address.empty(); }) > 1
                         ? std::make_shared<JobShare>()
                         : nullptr;
  try {
    for (const store::ScaleListEntry& entry : scales) {
      if (entry.address.empty()) continue;
      // If Create raises, the catch below still starts the jobs made so far and rethrows.
      std::unique_ptr<TDownloadThread> job = jobClass.Create(entry.address, entry.scaleNo, data, param);
      attach(*job, true);
      job->setJobShare(share);
      jobs_.push_back(job.get());
      // The bar is labelled with the scale number as text.
      bars_.add(std::to_string(entry.scaleNo), job->caption(), job.get(), entry.address);
      owned_.push_back(std::move(job));
    }
  } catch (...) {
    startWaitingLocked();  // the jobs created so far still run
    if (!jobs_.empty()) setButtons(true);
    bars_.endUpdate();
    throw;
  }
  startWaitingLocked();
  if (!jobs_.empty()) setButtons(true);
  bars_.endUpdate();
  // Always true; failures arrive as exceptions.
  return true;
}

JobOutcome JobRunner::RunJobOnOneScale(const JobClass& jobClass, const std::string& address, int tag,
                                       const JobValue& data, const JobValue& param) {
  // Checked before anything is created or locked.
  if (address.empty()) throw Exception::fromCatalog(mainconsts::Id::err_message_noanyscale_selected);
  TDownloadThread* job = nullptr;
  {
    std::lock_guard lock(lock_);
    reapLocked();
    std::unique_ptr<TDownloadThread> created = jobClass.Create(address, tag, data, param);
    job = created.get();
    attach(*job, false);
    jobs_.push_back(job);
    modal_.push_back(job);
    // A modal job's bar has an empty label.
    bars_.add(std::string(), job->caption(), job, address);
    owned_.push_back(std::move(created));
    setButtons(true);
    // The job is started even past the thread limit, so running_ can exceed threadCount for a
    // while.
    startLocked(*job);  // at once, whatever the running count
  }
  // The dispatcher must run on this thread for the job's end hand-over to reach jobEnded; the loop
  // ends once the job has left modal_.
  for (;;) {
    {
      std::lock_guard lock(lock_);
      reapLocked();  // a detached job never reports its end
      if (std::find(modal_.begin(), modal_.end(), job) == modal_.end()) break;
    }
    dispatcher_.processEvents(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(lock_);
  JobOutcome outcome;
  // With no recorded outcome (a job freed without reporting its end), a default JobOutcome with
  // started false is returned.
  if (auto it = modalOutcomes_.find(job); it != modalOutcomes_.end()) {
    outcome = std::move(it->second);
    modalOutcomes_.erase(it);
  }
  return outcome;
}

void JobRunner::SetAllJobsSuspended(bool suspended) {
  std::lock_guard lock(lock_);
  // With paused_ set, startWaitingLocked returns early, so jobs that end during a pause start no
  // others.
  paused_ = suspended;
  for (TDownloadThread* job : jobs_) {
    if (suspended) {
      job->suspend();
    } else if (!job->started()) {
      // Resuming starts every waiting job regardless of the thread limit.
      startLocked(*job);
    } else {
      job->resume();
    }
  }
}

void JobRunner::StopAllJobs(bool detach) {
  std::lock_guard lock(lock_);
  std::vector<TDownloadThread*> stopped;
  // The list is emptied first, so later end events find nothing to erase and nothing waiting to
  // start.
  stopped.swap(jobs_);
  paused_ = false;
  for (TDownloadThread* job : stopped) {
    if (detach) job->Detach();
    if (!job->started()) {
      // Never started: it has no thread to stop and ends here.
      job->terminate();
      if (ProgressBar* bar = bars_.find(job)) bars_.clearJob(*bar);
      if (!detach && onJobEnded) onJobEnded(outcomeOf(*job));
      continue;
    }
    // A suspended job is resumed before terminate so it is not left held.
    job->resume();
    job->terminate();
  }
  setButtons(false);
  // Frees whatever is already done, including the never-started jobs terminated above.
  reapLocked();
}

// ---- state -------------------------------------------------------------------------

int JobRunner::runningCount() const {
  std::lock_guard lock(lock_);
  return running_;
}

std::size_t JobRunner::jobCount() const {
  std::lock_guard lock(lock_);
  return jobs_.size();
}

bool JobRunner::hasJobOn(const std::string& address) const {
  std::lock_guard lock(lock_);
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const TDownloadThread* job) { return job->ip() == address; });
}

bool JobRunner::jobsAlive() const {
  std::lock_guard lock(lock_);
  // Stopped jobs count until reapLocked frees them.
  return !owned_.empty();
}

void JobRunner::waitForAll(const std::function<bool()>& stopRequested, std::chrono::milliseconds poll) {
  // The stopping flag makes StopAllJobs run only once, even though stopRequested keeps answering
  // true.
  bool stopping = false;
  for (;;) {
    {
      std::lock_guard lock(lock_);
      reapLocked();
      if (owned_.empty()) return;
    }
    if (!stopping && stopRequested && stopRequested()) {
      stopping = true;
      StopAllJobs();
    }
    dispatcher_.processEvents(poll);
  }
}

void JobRunner::clearBarsIfIdle() {
  std::lock_guard lock(lock_);
  // When a job was added since the timer was armed, the bars stay.
  if (jobs_.empty()) bars_.clear();
}

void JobRunner::removeEndedBar(int barId) {
  std::lock_guard lock(lock_);
  bars_.remove(barId);
}

}  // namespace steelyard::jobs
