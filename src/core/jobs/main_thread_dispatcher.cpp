/*
 * Runs functions handed over by jobs on one main thread, catching and reporting what they raise.
 * DirectDispatcher runs each at once on the caller under a recursive lock. QueuedDispatcher queues
 * hand-overs from other threads in arrival order, and the main thread runs them in pump, called
 * from processEvents. A waiting caller's Call lives in its own frame and is marked done under the
 * queue mutex after it ran.
 */
#include "core/jobs/main_thread_dispatcher.h"

#include <exception>
#include <iostream>

#include "core/i18n/error.h"

namespace steelyard::jobs {

namespace {
std::string describe(std::exception_ptr failure) {
  try {
    // Rethrowing is the way to reach the message of an exception held by pointer; anything not
    // derived from std::exception is shown as a question mark.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}
}  // namespace

void MainThreadDispatcher::setFaultListener(const void* owner,
                                            std::function<void(const std::string&)> listener) {
  faultOwner_ = owner;
  faultListener_ = std::move(listener);
}

void MainThreadDispatcher::clearFaultListener(const void* owner) {
  if (faultOwner_ != owner) return;
  faultOwner_ = nullptr;
  faultListener_ = nullptr;
}

void MainThreadDispatcher::runGuarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    // A failing handler must not take the job (or the pump) down with it,
    // nor leave its failure unseen.
    const std::string message =
        Exception::formatCatalog(mainconsts::Id::err_event_handler_failed, describe(std::current_exception()));
    std::cerr << message << std::endl;
    if (!faultListener_) return;
    try {
      faultListener_(message);
    } catch (...) {
      // The listener's own failure is already on stderr's side of the fault.
    }
  }
}

void DirectDispatcher::invokeAndWait(const std::function<void()>& fn) {
  // The lock is recursive, so a handler that hands over again from the same thread does not
  // deadlock.
  std::lock_guard lock(mainLock_);
  runGuarded(fn);
}

void DirectDispatcher::processEvents(std::chrono::milliseconds maxWait) {
  // Hand-overs run on the job threads; the waiting main thread just yields.
  std::this_thread::sleep_for(maxWait < std::chrono::milliseconds(5) ? maxWait
                                                                     : std::chrono::milliseconds(5));
}

QueuedDispatcher::QueuedDispatcher() : mainThread_(std::this_thread::get_id()) {}

void QueuedDispatcher::invokeAndWait(const std::function<void()>& fn) {
  if (isMainThread()) {
    runGuarded(fn);
    return;
  }
  Call call;
  call.fn = &fn;
  std::unique_lock lock(mutex_);
  queue_.push_back(Item{&call, {}});
  queued_.notify_one();
  // The predicate guards against spurious wake-ups; fn and call stay valid because this frame does
  // not return before done is set.
  call.ran.wait(lock, [&] { return call.done; });
}

void QueuedDispatcher::post(std::function<void()> fn) {
  if (isMainThread()) {
    runGuarded(fn);
    return;
  }
  std::lock_guard lock(mutex_);
  queue_.push_back(Item{nullptr, std::move(fn)});
  queued_.notify_one();
}

int QueuedDispatcher::pump() {
  int ran = 0;
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) {
    Item item = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while the item runs, so other threads can queue hand-overs meanwhile;
    // the same loop picks them up before pump returns.
    lock.unlock();
    runGuarded(item.call ? *item.call->fn : item.posted);
    ++ran;
    lock.lock();
    if (item.call) {
      item.call->done = true;
      item.call->ran.notify_one();
    }
  }
  return ran;
}

void QueuedDispatcher::processEvents(std::chrono::milliseconds maxWait) {
  {
    std::unique_lock lock(mutex_);
    queued_.wait_for(lock, maxWait, [&] { return !queue_.empty() || woken_; });
    woken_ = false;
  }
  pump();
}

void QueuedDispatcher::wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  queued_.notify_one();
}

}  // namespace steelyard::jobs
