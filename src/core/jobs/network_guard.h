#pragma once
// The network guard without its window: which scales are watched, by which
// threads, and what each button of the window shows (address, on line or
// not, version text, checks passed and failed). The desktop window draws
// this model; the command line prints it.
//
// All calls are made on the main thread (the thread of the dispatcher).
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/guard_thread.h"
#include "core/jobs/main_thread_dispatcher.h"

namespace steelyard::jobs {

// One button of the scale list.
struct GuardButton {
  std::string Caption;                   // the scale's address
  std::shared_ptr<TGuardThread> Thread;  // its guard thread
  std::atomic<bool> Online{false};       // set on the main thread by the events
};

// What a button shows, taken at one moment.
struct GuardScaleView {
  std::string address;
  bool online = false;
  std::string versionText;
  int okCount = 0;
  int failCount = 0;
};

// A range of host numbers on one prefix, less the excluded numbers.
struct GuardRange {
  std::string prefix;  // the end address up to and including its last "."
  int first = 0;       // the last part of the start address
  int last = 0;        // the last part of the end address
  std::vector<int> excluded;

  // prefix + number for each number first..last not excluded; none when
  // first > last.
  std::vector<std::string> addresses() const;
};

// Reads StartAddr, EndAddr and NotInclude. A last part (the text after the
// last ".") or an exclusion that is not a whole number raises the integer
// conversion error (sys_convert_error). Host numbers are kept to 0..255:
// beyond that no address exists on the prefix.
GuardRange parseGuardRange(const std::string& startAddr, const std::string& endAddr,
                           const std::string& notInclude);

class NetworkGuard {
 public:
  // Called on the main thread after a check changed what a button shows.
  using ScaleChangedEvent = std::function<void(std::size_t index, const GuardScaleView& scale)>;

  // baseCaption: the caption the window had when created.
  NetworkGuard(MainThreadDispatcher* dispatcher, std::string baseCaption, GuardTiming timing = {});
  ~NetworkGuard();  // stops the watch
  NetworkGuard(const NetworkGuard&) = delete;
  NetworkGuard& operator=(const NetworkGuard&) = delete;

  ScaleChangedEvent OnScaleChanged;

  // Stops any running watch, then watches the range: one button and one
  // thread per address. A parse failure raises after the stop and before
  // any thread starts.
  void startRange(const std::string& startAddr, const std::string& endAddr, const std::string& notInclude);
  // Stops any running watch, then watches the addresses in list order.
  void startList(const std::vector<std::string>& addresses);
  // Clears the buttons and tells every thread to stop; no event reaches
  // this model afterwards. The threads end on their own (within one check;
  // a pause ends at once).
  void stop();

  // baseCaption + "-" + the number of threads of the last start.
  std::string caption() const;
  bool watching() const;
  std::size_t threadCount() const;
  std::vector<GuardScaleView> scales() const;  // in button order
  // Each scale in button order: on line or not; none before its first
  // check. Cheap enough to ask on every request.
  std::vector<std::optional<bool>> reachability() const;
  // The threads of the running watch, in button order.
  std::vector<std::shared_ptr<TGuardThread>> threads() const;

 private:
  void watch(const std::vector<std::string>& addresses);
  static GuardScaleView viewOf(const GuardButton& button);

  MainThreadDispatcher* dispatcher_;
  std::string baseCaption_;
  std::string caption_;
  GuardTiming timing_;

  mutable std::mutex mutex_;  // buttons_ and threads_
  std::vector<std::shared_ptr<GuardButton>> buttons_;
  std::vector<std::shared_ptr<TGuardThread>> threads_;
};

}  // namespace steelyard::jobs
