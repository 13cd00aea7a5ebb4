#pragma once
// TDownloadThread: one job = one worker thread talking to one scale, with its
// own connection, retry loop and events. Concrete jobs override Work (and a
// few other hooks) and never deal with threads, retries or the screen.
//
// Life: created suspended (waiting) -> start() -> attempts -> the end
// notification OnTerminate on the main thread -> finished(). Whoever created
// the job owns it (the runner holds it in a unique_ptr and frees it once
// finished()); the destructor joins the thread.
//
// Suspend/resume is a gate the job passes between protocol steps and before
// every event hand-over, so a job is never frozen inside a socket call.
// Terminate is a flag looked at between attempts, at those gates and by the
// record suppliers of file writes, which then end the write with the proper
// end marker.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/i18n/error.h"
#include "core/jobs/job_settings.h"
#include "core/jobs/job_share.h"
#include "core/jobs/job_value.h"
#include "core/jobs/main_thread_dispatcher.h"
#include "core/link/memory_stream.h"
#include "core/link/tcp_client.h"

namespace steelyard::store {
class Connection;
class Database;
class TransactionGuard;
}  // namespace steelyard::store

namespace steelyard::jobs {

class TDownloadThread;

// Event types; the sender is the job. All run on the main thread.
using TJobNotifyEvent = std::function<void(TDownloadThread& sender, const std::string& ip, int scaleNo)>;
using TJobFailedEvent = std::function<void(TDownloadThread& sender, const std::string& ip,
                                           int scaleNo, const std::string& message)>;
using TJobProgressEvent =
    std::function<void(TDownloadThread& sender, const std::string& ip, int scaleNo, int percent)>;
using TJobMessageEvent = TJobFailedEvent;
using TJobEndEvent = std::function<void(TDownloadThread& sender)>;

// Raised inside an attempt when a stop request cut the transfer short, so a
// partly sent or received file is reported as a failure, never as done.
class EJobStopped : public Exception {
 public:
  EJobStopped();
};

// "host" or "host:port" -> host and port (defaultPort when none is given).
struct ScaleAddress {
  std::string host;
  std::uint16_t port = kScalePort;
};
ScaleAddress splitScaleAddress(std::string_view address, std::uint16_t defaultPort = kScalePort);

// What a job moved, as the audit trail records it.
struct TransferNote {
  int fileNo = 0;   // the scale file (0: none, or not a file job)
  int records = 0;  // records sent or received
  // A PLU download that moved its scale's watermark: the row versions it
  // sent, (rverFrom, rverTo]; no rverFrom: every row.
  std::optional<std::int64_t> rverFrom;
  std::optional<std::int64_t> rverTo;
  // A download of chosen PLUs (no watermark): the PLUs it sent, linked to
  // its row.
  std::vector<std::int64_t> plus;
};

class TDownloadThread {
 public:
  // Data and Param are for subclasses (each documents what it takes).
  TDownloadThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);
  virtual ~TDownloadThread();
  TDownloadThread(const TDownloadThread&) = delete;
  TDownloadThread& operator=(const TDownloadThread&) = delete;

  // The job's title (its class's JobCaption).
  virtual std::string caption() const = 0;

  // ---- events: set before the start, fired on the main thread ----
  TJobNotifyEvent OnBegin;      // start of every attempt
  TJobNotifyEvent OnConnected;  // connection of an attempt made
  TJobFailedEvent OnFailed;     // an attempt (or preparation) failed
  TJobNotifyEvent OnDone;       // work of an attempt completed
  TJobProgressEvent OnProgress; // progress changed
  TJobMessageEvent OnMessage;   // intermediate finding (scale number 0)
  TJobEndEvent OnTerminate;     // the thread has ended (end notification)

  // ---- context: set before the start ----
  // Without a dispatcher the events run on the job thread, one at a time.
  void setDispatcher(MainThreadDispatcher* dispatcher) { dispatcher_ = dispatcher; }
  // Without settings the defaults apply and the interval is 1000 ms.
  void setSettings(std::shared_ptr<const JobSettings> settings) { settings_ = std::move(settings); }
  // What the jobs launched together share (none for a job run alone).
  void setJobShare(std::shared_ptr<JobShare> share) { share_ = std::move(share); }
  // The database whose audit trail gets this job's transfer row, written on
  // the job's own thread: with the change the transfer made (a watermark),
  // or else at the end in a short transaction of its own. None: no row.
  void setTrail(std::shared_ptr<store::Database> database) { trail_ = std::move(database); }

  // ---- thread control (any thread but the job's own) ----
  void start();             // the thread begins; later calls do nothing
  bool started() const { return started_.load(); }
  void suspend();           // closes the gate (a waiting job stays waiting)
  void resume();            // opens the gate; starts a job not yet started
  bool suspended() const { return suspended_.load(); }
  void terminate();         // asks the job to stop; also wakes its sleeps and gate
  bool terminated() const { return terminated_.load(); }
  bool finished() const { return finished_.load(); }  // the end notification has run
  // Blocks until the thread has ended. Not on the main thread of a
  // QueuedDispatcher while the job may still hand events over.
  void waitFor();
  // Clears the six events and the end notification, then resumes the job.
  void Detach();

  // ---- state, readable in event handlers and after the end ----
  const std::string& ip() const { return IP; }
  int scaleNo() const { return ScaleNo; }
  int progress() const { return Progress.load(); }
  int retryCount() const { return RetryCount; }
  std::uint32_t scaleVersion() const { return ScaleVersion; }
  const std::string& errorMessage() const { return ErrorMessage; }
  // The last attempt completed its work and nothing failed after it.
  bool succeeded() const { return succeeded_.load(); }
  // Records the last attempt skipped or texts it cut (each also named in the
  // run log): a job that succeeded with any did not do everything asked.
  int skippedCount() const { return Skipped; }
  const TransferNote& transferNote() const { return Note; }
  // From the thread's start to its end (zero for a job never started).
  std::chrono::milliseconds runTime() const { return runTime_; }

 protected:
  // ---- virtual operations, in the order of the system ----
  virtual bool TryConnect();
  // TryConnect or "网络连接失败!"; then ReadScaleVersion.
  virtual void ConnectOrRaise();
  // Learns ScaleVersion once (record 1 of file 19), never fails.
  virtual void ReadScaleVersion();
  // Fires OnProgress; runs on the main thread.
  virtual void DoProgress();
  // Records and reports a failure: a std::exception sets ErrorMessage and
  // fires OnFailed; other failures are not reported.
  virtual void HandleError(std::exception_ptr failure);
  // Stage 0 (success, or failure before connecting) -> false; otherwise
  // counts the retry and answers per ErrorTryCount (0 = no limit). Asked
  // only after a failure of the link (ELinkFailure) or a success: any other
  // failure ends the job at once, since another attempt could only repeat it.
  virtual bool ShouldRetry(int stage);
  virtual void Prepare() {}      // once, before the first attempt, after BeforeRun
  virtual void Work() = 0;       // the transfer, on a connected client
  virtual void Cleanup() {}      // once after the last attempt, also after a failure
  virtual void BeforeRun() {}    // once first of all: opens local data sources
  virtual void AfterRun() {}     // once at the very end

  // Stores Progress and, when the value changed, posts DoProgress to the
  // main thread without waiting for it; while one post is pending, newer
  // values ride on it (DoProgress shows the latest).
  void SetProgress(int percent);
  // Counts records skipped or texts cut in this attempt.
  void noteSkipped(int count = 1) { Skipped += count; }
  // Fires OnMessage with MessageText := text.
  void postMessage(const std::string& text);
  // Runs fn on the main thread (after the gate), waiting for it.
  void runOnMainThread(const std::function<void()>& fn);
  // Waits while suspended. Between protocol steps.
  void passGate();
  // passGate, then raises EJobStopped when the job has been told to stop.
  void checkpoint();
  // Sleeps, waking early on terminate; false when terminated.
  bool sleepUnlessTerminated(std::chrono::milliseconds duration);
  // The settings snapshot, or nullptr when the job has none.
  const JobSettings* settings() const { return settings_.get(); }
  // The run's share, or nullptr when the job runs alone.
  JobShare* jobShare() const { return share_.get(); }
  // Commits `change` (what the transfer made the station note, such as the
  // scale's watermark) with the transfer's row, in one transaction on c or
  // in the one the run's jobs share; the job's end then records nothing more.
  void commitWithTransfer(store::Connection& c, const std::function<void(store::Connection&)>& change);

  // ---- the fields subclasses use ----
  link::TTCPClient& client() { return *Client; }  // only while Execute runs
  link::MemoryStream& workStream() { return WorkStream; }
  TransferNote& note() { return Note; }
  // Writes the "began" row at once, in a transaction of its own, when the
  // job has a trail: before a step that leaves the scale without its file.
  void recordBegun();
  const JobValue& data() const { return Data; }
  const JobValue& param() const { return Param; }
  // For a job whose base takes a file number in the scale-number slot.
  void setScaleNo(int scaleNo) { ScaleNo = scaleNo; }

 private:
  // ---- fields, in the order of the system ----
  std::atomic<int> Progress{0};
  int ScaleNo;
  int RetryCount = 0;
  int Skipped = 0;  // in the current attempt
  std::string IP;
  std::string ErrorMessage;
  std::string MessageText;
  link::MemoryStream WorkStream;
  std::uint32_t ScaleVersion = 0;
  std::unique_ptr<link::TTCPClient> Client;  // lives while Execute runs
  bool begunRecorded_ = false;
  TransferNote Note;                         // filled by the file and record bases

  JobValue Data;
  JobValue Param;

  void Execute();
  void threadMain();
  void handOver(const std::function<void()>& fn);
  void fireNotify(TJobNotifyEvent TDownloadThread::*event);
  void fireFailed();
  // The row of a job whose transfer changed nothing here, at its end.
  void recordTransferAtEnd();
  // Commits write on c, or in the transaction the run's jobs share.
  void commitRows(store::Connection& c, const std::function<void(store::Connection&)>& write);

  MainThreadDispatcher* dispatcher_ = nullptr;
  std::shared_ptr<const JobSettings> settings_;
  std::shared_ptr<JobShare> share_;
  std::shared_ptr<store::Database> trail_;
  bool transferRecorded_ = false;
  std::chrono::steady_clock::time_point began_;

  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> suspended_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> succeeded_{false};
  std::mutex gateMutex_;
  std::condition_variable gateChanged_;
  std::mutex eventsMutex_;  // the event members against Detach
  std::atomic<int> reportedProgress_{-1};  // the detect job sets progress from several threads
  std::atomic<bool> progressPosted_{false};
  std::chrono::milliseconds runTime_{0};
};

}  // namespace steelyard::jobs
