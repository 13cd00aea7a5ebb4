#pragma once
// The job runner shared by the desktop and the command line: creates one job
// per scale, keeps at most ThreadCount of them running, starts the next
// waiting job when one ends, suspends, resumes and stops them all, keeps the
// progress bars and writes the run log.
//
// Ownership: the runner owns every job it creates (unique_ptr). A job that
// ends hands its end notification to the runner on the main thread; the
// runner takes it off the job list then, and frees it (joining its thread,
// which by then has nothing left to do) at the next runner operation or
// while it waits. The destructor stops, detaches and waits for every job.
//
// Every operation and every job event runs on the main thread (the thread
// that pumps the dispatcher). The job list lock is held only for list and
// bar bookkeeping, never while a job talks to a scale.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/jobs/job_class.h"
#include "core/jobs/job_settings.h"
#include "core/jobs/main_thread_dispatcher.h"
#include "core/jobs/progress_bars.h"
#include "core/store/database.h"
#include "core/store/scale_list.h"

namespace steelyard::jobs {

// What became of one job, reported when it ends.
struct JobOutcome {
  int scaleNo = 0;  // the job's number (its tag)
  std::string address;
  std::string caption;
  bool started = false;  // false: stopped while still waiting
  bool succeeded = false;
  std::string lastError;  // the last failure's message
  int retryCount = 0;
  int skipped = 0;  // records skipped or texts cut by the last attempt
  TransferNote note;
  std::chrono::milliseconds runTime{0};
};

class JobRunner {
 public:
  explicit JobRunner(MainThreadDispatcher& dispatcher, JobSettings settings = {});
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // For jobs created from now on (running jobs keep their snapshot).
  void setSettings(const JobSettings& settings);
  JobSettings settings() const;

  // One job per entry with an address (entries without one make no job and
  // no bar), created with (address, scale number, data, param); starts as
  // many as ThreadCount allows. Returns true.
  bool RunJobsOnScales(const JobClass& jobClass, const store::ScaleList& scales, const JobValue& data,
                       const JobValue& param);
  // Starts one job at once, whatever the running count (it counts as
  // running), and processes hand-overs until it has ended. tag takes the
  // scale-number slot (a file number for the receive jobs). Raises
  // "没有选中电子秤!" for an empty address.
  JobOutcome RunJobOnOneScale(const JobClass& jobClass, const std::string& address, int tag,
                              const JobValue& data, const JobValue& param);

  // 全部暂停 / 全部继续. Pausing holds every job of the list: running ones
  // stop at their next gate, waiting ones (also those launched meanwhile)
  // are not started while it holds, even when a running job ends. Resuming
  // also starts every waiting job, which then counts as running.
  void SetAllJobsSuspended(bool suspended);
  // 全部停止: resumes and terminates every job of the list and empties it;
  // jobs still waiting never start. With detach (the window goes away) the
  // jobs' events are cut first.
  void StopAllJobs(bool detach = false);

  // Appends a line to the run log, with the time prefix when LogWithTime.
  void AddLogLine(const std::string& text);

  int runningCount() const;
  std::size_t jobCount() const;  // jobs in the list: started or waiting
  bool hasJobOn(const std::string& address) const;  // a job of the list talks to that address
  bool jobsAlive() const;        // any job not yet freed (stopped ones included)
  // Processes hand-overs until no job is alive. stopRequested is polled
  // every `poll`; when it answers true, StopAllJobs runs (once).
  void waitForAll(const std::function<bool()>& stopRequested = {},
                  std::chrono::milliseconds poll = std::chrono::milliseconds(50));
  // The one-shot clear timer: removes all bars when the list is still empty.
  void clearBarsIfIdle();
  // Removes the bar with that id if its job has ended (ProgressBarModel::remove).
  void removeEndedBar(int barId);

  ProgressBarModel& bars() { return bars_; }
  const ProgressBarModel& bars() const { return bars_; }

  // Listeners, called on the main thread (under the job list lock), once the
  // runner's own bookkeeping for the event is done. What a listener raises is
  // written to stderr and the run log; the runner goes on.
  std::function<void(const std::string& line)> onLogLine;
  std::function<void(const JobOutcome& outcome)> onJobEnded;
  std::function<void(bool enabled)> onJobButtonsEnabled;  // 全部暂停/停止/继续
  std::function<void()> onListEmptied;                    // arm the clear timer
  std::function<void(const TDownloadThread& job)> onJobStarted;

  // Every job created from now on leaves its transfer row in the audit
  // trail of `database`, written on its own thread (TDownloadThread::setTrail).
  void recordTransfersIn(std::shared_ptr<store::Database> database);

  // "number-address: message", the body of every job log line.
  static std::string logText(int number, const std::string& address, const std::string& message);

 private:
  void attach(TDownloadThread& job, bool withMessages);
  void startLocked(TDownloadThread& job);
  void startWaitingLocked();
  void jobEnded(TDownloadThread& job);
  void reapLocked();
  // Calls a listener; what it raises is reported (stderr, run log) and the
  // runner goes on.
  void notify(const std::function<void()>& call);
  void setButtons(bool enabled);
  JobOutcome outcomeOf(const TDownloadThread& job) const;

  MainThreadDispatcher& dispatcher_;
  std::shared_ptr<const JobSettings> settings_;

  mutable std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TDownloadThread>> owned_;  // every job not yet freed
  std::vector<TDownloadThread*> jobs_;                   // the job list
  std::vector<TDownloadThread*> modal_;                  // jobs run by RunJobOnOneScale
  std::unordered_map<const TDownloadThread*, JobOutcome> modalOutcomes_;
  int running_ = 0;
  bool paused_ = false;  // 全部暂停 holds until 全部继续, 全部停止 or the list empties
  ProgressBarModel bars_;
  std::shared_ptr<store::Database> trailDatabase_;
};

}  // namespace steelyard::jobs
