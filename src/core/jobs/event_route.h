#pragma once
// The way a plain worker thread (a search worker, a guard thread) hands its
// events to the main thread, with a switch its owner can throw.
//
// Such threads outlive whoever started them: a stopped search or watch lets
// its threads end on their own. Once the owner has cut the route, no handler
// of the owner runs any more, even one whose hand-over was already queued,
// so a thread never calls into an object that is being freed.
#include <functional>
#include <mutex>

#include "core/jobs/main_thread_dispatcher.h"

namespace steelyard::jobs {

class EventRoute {
 public:
  // Without a dispatcher the handlers run on the calling thread.
  explicit EventRoute(MainThreadDispatcher* dispatcher);

  // Runs fn on the main thread and waits for it, unless the route is cut
  // (also when it was cut while the hand-over waited). True when fn ran.
  // The dispatcher must outlive every thread that may still call this.
  bool deliver(const std::function<void()>& fn);

  // After cut() returns no fn starts; one running on another thread has
  // been waited for. Safe to call from inside a handler.
  void cut();
  bool isCut() const;

 private:
  MainThreadDispatcher* dispatcher_;
  mutable std::recursive_mutex mutex_;  // held while a handler runs
  bool cut_ = false;
};

}  // namespace steelyard::jobs
