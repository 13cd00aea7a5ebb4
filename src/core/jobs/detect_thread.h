#pragma once
// The scale search: TDetectThread pings every host 1..254 of a /24 prefix
// through short-lived TDetectOneScaleThread workers; where a host answers,
// a worker opens the scale port and sends one probe byte. Every address
// that passes is reported with OnMessage (the run log shows it).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/jobs/download_thread.h"
#include "core/jobs/event_route.h"

namespace steelyard::jobs {

// A plain thread, not a job: examines its own list of addresses in order
// and reports each through OnScaleChecked. It keeps itself alive until it
// ends ("frees itself"), so it may outlive the search that started it.
class TDetectOneScaleThread : public std::enable_shared_from_this<TDetectOneScaleThread> {
 public:
  using TScaleCheckedEvent =
      std::function<void(TDetectOneScaleThread& sender, const std::string& address, bool found)>;
  using TWorkerEndEvent = std::function<void(TDetectOneScaleThread& sender)>;

  // Created suspended. The reports go through a route of their own (see
  // EventRoute) on `dispatcher`; none = on the worker itself.
  static std::shared_ptr<TDetectOneScaleThread> Create(std::vector<std::string> addresses, std::uint16_t port,
                                                       MainThreadDispatcher* dispatcher = nullptr);
  ~TDetectOneScaleThread();
  TDetectOneScaleThread(const TDetectOneScaleThread&) = delete;
  TDetectOneScaleThread& operator=(const TDetectOneScaleThread&) = delete;

  // Set before start().
  TScaleCheckedEvent OnScaleChecked;
  TWorkerEndEvent OnTerminate;  // end notification, on the worker's thread

  void start();
  // Cuts OnScaleChecked and OnTerminate (a report in progress is waited
  // for) and asks the worker to stop: it ends after the address it is at.
  void terminate();
  bool terminated() const { return terminated_.load(); }

  const std::vector<std::string>& addresses() const { return Addresses; }

  // Workers of the process that have not ended yet. A process waits for 0
  // before it lets its dispatcher go.
  static int liveWorkers();

  // ---- fields, in the order of the system ----
  std::string CurrentAddress;  // the worker's own; read after it ended
  int Found = 0;

 private:
  TDetectOneScaleThread(std::vector<std::string> addresses, std::uint16_t port, MainThreadDispatcher* dispatcher);
  void execute();

  std::vector<std::string> Addresses;  // its own copy of its addresses
  std::uint16_t port_;
  EventRoute route_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
};

// Created with the placeholder address, scale number 0, the prefix as Data
// and ThreadCount as Param. Needs no connection of its own: the placeholder
// address is only shown in the log lines.
class TDetectThread : public TDownloadThread {
 public:
  static constexpr const char* kSearchPlaceholder = "192.168.2.8";
  static constexpr int kMinWorkerCount = 5;
  static constexpr int kAddressTotal = 254;

  TDetectThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);
  ~TDetectThread() override;
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

  // The address batches of the workers, in order: per worker 254 div
  // workerCount addresses (prefix + 1 .. prefix + 254), the last batch ends
  // at 254. ThreadCount 20 -> 21 batches of 12 and one of 2.
  static std::vector<std::vector<std::string>> addressBatches(const std::string& prefix, int workerCount);

  // Said once in the run log when this process may not send ICMP echo.
  static std::string pingUnavailableText();

  const std::string& addressPrefix() const { return AddressPrefix; }
  int workerCount() const { return WorkerCount; }
  int doneCount() const { return DoneCount.load(); }

  // Workers still listed (not yet ended or released).
  struct WorkerList {
    std::mutex lock;
    std::vector<std::shared_ptr<TDetectOneScaleThread>> items;
  };

 protected:
  void ConnectOrRaise() override {}
  void Work() override;

  // ---- fields, in the order of the system ----
  std::string AddressPrefix;
  int WorkerCount;
  std::atomic<int> DoneCount{0};
  int AddressTotal = kAddressTotal;
  std::shared_ptr<WorkerList> Workers = std::make_shared<WorkerList>();

 private:
  void scaleChecked(const std::string& address, bool found);
  void reportFindings();
  void releaseWorkers();

  std::mutex findingsLock_;
  std::vector<std::string> findings_;  // found addresses not yet posted
};

}  // namespace steelyard::jobs
