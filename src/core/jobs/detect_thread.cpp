#include "core/jobs/detect_thread.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "core/jobs/ping.h"
#include "core/link/tcp_client.h"

namespace steelyard::jobs {

namespace {

constexpr std::chrono::milliseconds kPingTimeout{1000};
constexpr std::chrono::milliseconds kWaitStep{10};
constexpr std::uint8_t kProbeByte = 0x00;

std::atomic<int> liveDetectWorkers{0};

int numberOr0(const JobValue& value) {
  try {
    return static_cast<int>(value.toInt());
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

}  // namespace

// ---- TDetectOneScaleThread --------------------------------------------------

std::shared_ptr<TDetectOneScaleThread> TDetectOneScaleThread::Create(std::vector<std::string> addresses,
                                                                     std::uint16_t port,
                                                                     MainThreadDispatcher* dispatcher) {
  return std::shared_ptr<TDetectOneScaleThread>(new TDetectOneScaleThread(std::move(addresses), port, dispatcher));
}

TDetectOneScaleThread::TDetectOneScaleThread(std::vector<std::string> addresses, std::uint16_t port,
                                             MainThreadDispatcher* dispatcher)
    : Addresses(std::move(addresses)), port_(port), route_(dispatcher) {}

TDetectOneScaleThread::~TDetectOneScaleThread() = default;

int TDetectOneScaleThread::liveWorkers() { return liveDetectWorkers.load(); }

void TDetectOneScaleThread::start() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return;
  ++liveDetectWorkers;
  std::thread([self = shared_from_this()]() mutable {
    {
      const std::shared_ptr<TDetectOneScaleThread> me = std::move(self);
      me->execute();
    }
    --liveDetectWorkers;  // after the last touch of the worker
  }).detach();
}

void TDetectOneScaleThread::terminate() {
  route_.cut();
  terminated_ = true;
}

void TDetectOneScaleThread::execute() {
  link::TTCPClient client;
  for (const std::string& address : Addresses) {
    // A released worker has no one to report to: it stops after the address
    // it was at rather than probing the rest of its list for nothing.
    if (terminated()) break;
    CurrentAddress = address;
    Found = 0;
    try {
      client.SetRemote(address, port_);
      // Without ICMP echo rights the port itself is the test.
      if (ping(address, kPingTimeout) != PingResult::NoReply) {
        client.RequireConnected();
        client.SendOneByte(kProbeByte);
        client.Close();
        Found = 1;
      }
    } catch (...) {
      // Refused, reset, timed out: not found, and nothing to log.
    }
    client.Close();
    route_.deliver([&] {
      if (OnScaleChecked) OnScaleChecked(*this, address, Found == 1);
    });
  }
  route_.deliver([&] {
    if (OnTerminate) OnTerminate(*this);
  });
}

// ---- TDetectThread -----------------------------------------------------------

TDetectThread::TDetectThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param)
    : TDownloadThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)),
      AddressPrefix(this->data().toText()),
      WorkerCount(std::max(numberOr0(this->param()), kMinWorkerCount)) {}

TDetectThread::~TDetectThread() { releaseWorkers(); }

std::string TDetectThread::JobCaption() {
  return std::string(mainconsts::text(mainconsts::Id::str_threadcaption_detectscale));
}

std::string TDetectThread::pingUnavailableText() {
  return std::string(mainconsts::text(mainconsts::Id::str_message_ping_unavailable));
}

std::vector<std::vector<std::string>> TDetectThread::addressBatches(const std::string& prefix, int workerCount) {
  const int perWorker = kAddressTotal / std::max(workerCount, 1);
  std::vector<std::vector<std::string>> batches;
  std::vector<std::string> batch;
  for (int host = 1; host <= kAddressTotal; ++host) {
    batch.push_back(prefix + std::to_string(host));
    if (static_cast<int>(batch.size()) >= perWorker || host == kAddressTotal) {
      batches.push_back(std::move(batch));
      batch.clear();
    }
  }
  return batches;
}

void TDetectThread::Work() {
  if (pingMethod() == PingMethod::None) postMessage(pingUnavailableText());

  const std::uint16_t port = settings() ? settings()->scalePort : kScalePort;
  {
    std::lock_guard lock(Workers->lock);
    AddressTotal = kAddressTotal;
    for (auto& batch : addressBatches(AddressPrefix, WorkerCount)) {
      auto worker = TDetectOneScaleThread::Create(std::move(batch), port);
      worker->OnScaleChecked = [this](TDetectOneScaleThread&, const std::string& address, bool found) {
        scaleChecked(address, found);
      };
      // The list outlives the job when workers do; they take themselves off.
      worker->OnTerminate = [list = std::weak_ptr<WorkerList>(Workers)](TDetectOneScaleThread& sender) {
        const auto workers = list.lock();
        if (!workers) return;
        std::lock_guard listLock(workers->lock);
        std::erase_if(workers->items, [&](const auto& item) { return item.get() == &sender; });
      };
      Workers->items.push_back(worker);
      worker->start();
    }
  }

  while (DoneCount.load() < AddressTotal && !terminated()) {
    reportFindings();
    sleepUnlessTerminated(kWaitStep);
  }
  // Both ways out release what is still listed: after a stop the workers
  // end unreported; after the last report only their ends remain.
  releaseWorkers();
  reportFindings();
}

void TDetectThread::scaleChecked(const std::string& address, bool found) {
  // Runs on a worker. The findings go to the run log (and the progress to
  // the bar) through this job's own hand-overs, so that a worker never
  // waits for the main thread and never touches the dispatcher.
  std::lock_guard lock(findingsLock_);
  if (found) findings_.push_back(address);
  ++DoneCount;
}

void TDetectThread::reportFindings() {
  std::vector<std::string> found;
  {
    std::lock_guard lock(findingsLock_);
    found.swap(findings_);
  }
  for (const std::string& address : found) postMessage(address);
  SetProgress(DoneCount.load() * 100 / AddressTotal);
}

void TDetectThread::releaseWorkers() {
  std::vector<std::shared_ptr<TDetectOneScaleThread>> workers;
  {
    std::lock_guard lock(Workers->lock);
    workers.swap(Workers->items);
  }
  // Outside the list lock: terminate() waits for a report in progress, and
  // that report's worker may be about to take the lock to remove itself.
  for (const auto& worker : workers) worker->terminate();
}

}  // namespace steelyard::jobs
