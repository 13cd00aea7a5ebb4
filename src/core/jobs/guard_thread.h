#pragma once
// TGuardThread: watches one scale, again and again, until it is told to
// stop: ping, then ask the scale for its version record; count the checks
// that passed and failed and report on line / off line to the main thread.
// A plain low-priority thread, not a job: it is outside the job runner.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>

#include "core/jobs/download_thread.h"
#include "core/jobs/event_route.h"
#include "core/jobs/job_settings.h"
#include "core/jobs/main_thread_dispatcher.h"
#include "core/link/memory_stream.h"
#include "core/link/tcp_client.h"

namespace steelyard::jobs {

struct GuardButton;

// How a guard checks; the defaults are the station's.
struct GuardTiming {
  std::chrono::milliseconds pingTimeout{3000};
  // Pause after each check: minPause plus a uniform random time below
  // pauseSpread, so that many guards do not hit the network in step.
  std::chrono::milliseconds minPause{1000};
  std::chrono::milliseconds pauseSpread{5000};
  std::uint16_t port = kScalePort;
};

class TGuardThread : public std::enable_shared_from_this<TGuardThread> {
 public:
  using TGuardEvent = std::function<void(TGuardThread& sender)>;

  // Created suspended; the client is set to address and the port at once.
  static std::shared_ptr<TGuardThread> Create(const std::string& address, std::shared_ptr<GuardButton> button,
                                              MainThreadDispatcher* dispatcher, const GuardTiming& timing = {});
  ~TGuardThread();
  TGuardThread(const TGuardThread&) = delete;
  TGuardThread& operator=(const TGuardThread&) = delete;

  // Events, set before start(); fired on the main thread after each check.
  TGuardEvent OnOnline;
  TGuardEvent OnOffline;

  // The thread runs detached and keeps itself alive until its loop ends
  // (it "frees itself"). Later calls do nothing.
  void start();
  // Asks the thread to stop; a pause in progress ends at once, a check in
  // progress runs to its end (at most the ping time-out plus the client's
  // waits). Also cuts the events: no handler runs after this returns.
  void terminate();
  bool terminated() const { return terminated_.load(); }
  bool finished() const { return finished_.load(); }

  const std::string& address() const { return address_; }
  int okCount() const { return OkCount.load(); }
  int failCount() const { return FailCount.load(); }
  // The version text of the last successful check ("" before the first).
  std::string versionText() const;

  // Guard threads of the process whose loop has not ended yet. A process
  // waits for 0 (pumping its dispatcher) before the dispatcher goes away.
  static int liveThreads();

  // ---- fields, in the order of the system ----
  link::TTCPClient Client;  // used by the thread only, once started
  std::atomic<int> FailCount{0};
  std::atomic<int> OkCount{0};
  std::weak_ptr<GuardButton> Button;  // the button it reports to

 private:
  TGuardThread(std::string address, std::shared_ptr<GuardButton> button, MainThreadDispatcher* dispatcher,
               const GuardTiming& timing);
  void execute();
  bool check();  // one check; true when the scale passed
  void fire(bool online);
  bool pause(std::chrono::milliseconds duration);  // false when told to stop

  std::string address_;
  ScaleAddress remote_;
  GuardTiming timing_;
  EventRoute route_;
  mutable std::mutex versionMutex_;
  std::string VersionText;   // written by the thread, read for drawing
  link::MemoryStream stream_;  // scratch for the record

  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::mutex sleepMutex_;
  std::condition_variable wake_;
};

}  // namespace steelyard::jobs
