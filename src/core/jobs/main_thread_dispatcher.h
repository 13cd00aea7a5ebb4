#pragma once
// Job events reach the main thread through this one interface: a job hands a
// function over and waits until the main thread has run it. The desktop
// implements it on its event loop, the command line with its own main loop
// (QueuedDispatcher), tests directly or queued.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace steelyard::jobs {

class MainThreadDispatcher {
 public:
  virtual ~MainThreadDispatcher() = default;

  // Runs fn on the main thread and returns when it has run. Exceptions of fn
  // are caught and reported there (a handler never breaks a job). Called on
  // the main thread itself, fn runs at once.
  virtual void invokeAndWait(const std::function<void()>& fn) = 0;

  // Runs fn on the main thread after what was handed over before, without
  // waiting for it (a job's progress: the bar shows the latest value when
  // the main thread gets to it). This default waits all the same.
  virtual void post(std::function<void()> fn) { invokeAndWait(fn); }

  // Called by the main thread while it waits for jobs (modal runs, waiting
  // for all jobs to end): runs pending hand-overs, waiting at most maxWait
  // for one to arrive.
  virtual void processEvents(std::chrono::milliseconds maxWait) = 0;

  // Told, besides stderr, what a hand-over raised (the job runner writes it
  // to the run log). One listener at a time; clearing names its owner, so a
  // runner that goes away never cuts another's. Set on the main thread
  // while no job of its owner runs.
  void setFaultListener(const void* owner, std::function<void(const std::string&)> listener);
  void clearFaultListener(const void* owner);

  // Runs fn, catching what it raises: a failing event handler must not take
  // the job that raised the event down with it, yet its failure is reported
  // on stderr and to the fault listener, never dropped. Every dispatcher
  // runs events so.
  void runGuarded(const std::function<void()>& fn);

 private:
  const void* faultOwner_ = nullptr;
  std::function<void(const std::string&)> faultListener_;
};

// Runs every hand-over at once on the calling thread, one at a time (a mutex
// stands in for the single main thread). For tests and single-threaded tools.
class DirectDispatcher final : public MainThreadDispatcher {
 public:
  void invokeAndWait(const std::function<void()>& fn) override;
  void processEvents(std::chrono::milliseconds maxWait) override;

 private:
  std::recursive_mutex mainLock_;
};

// Hand-overs wait in a queue until the main thread pumps it. The thread that
// creates the dispatcher is its main thread.
class QueuedDispatcher final : public MainThreadDispatcher {
 public:
  QueuedDispatcher();

  void invokeAndWait(const std::function<void()>& fn) override;
  void post(std::function<void()> fn) override;
  void processEvents(std::chrono::milliseconds maxWait) override;

  // Runs everything queued now; returns how many hand-overs ran.
  int pump();
  bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }
  // Wakes a processEvents that waits (e.g. from a signal-watching thread).
  void wake();

 private:
  // Each waiting job wakes on its own call's end only, so the main thread
  // finishing one hand-over never wakes every other waiting job.
  struct Call {
    const std::function<void()>* fn = nullptr;
    bool done = false;
    std::condition_variable ran;
  };

  std::thread::id mainThread_;
  std::mutex mutex_;
  std::condition_variable queued_;  // main thread waits for work
  // A hand-over (call) or a posted function, in the order they came.
  struct Item {
    Call* call = nullptr;
    std::function<void()> posted;
  };

  std::deque<Item> queue_;
  bool woken_ = false;
};

}  // namespace steelyard::jobs
