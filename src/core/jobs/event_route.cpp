/*
 * Hands a handler over through the dispatcher, or runs it on the caller, but only while the route
 * is uncut.
 */
#include "core/jobs/event_route.h"

namespace steelyard::jobs {

EventRoute::EventRoute(MainThreadDispatcher* dispatcher) : dispatcher_(dispatcher) {}

bool EventRoute::deliver(const std::function<void()>& fn) {
  if (isCut()) return false;  // no trip to the main thread for nothing
  bool ran = false;
  const auto body = [&] {
    std::lock_guard lock(mutex_);
    // Checked again under the lock that cut() takes, so a cut made while the hand-over waited in
    // the queue still wins.
    if (cut_) return;
    ran = true;
    fn();
  };
  if (dispatcher_) {
    dispatcher_->invokeAndWait(body);
  } else {
    body();
  }
  return ran;
}

void EventRoute::cut() {
  std::lock_guard lock(mutex_);
  cut_ = true;
}

bool EventRoute::isCut() const {
  std::lock_guard lock(mutex_);
  return cut_;
}

}  // namespace steelyard::jobs
