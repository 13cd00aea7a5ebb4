#include "core/jobs/guard_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "core/jobs/download_thread.h"
#include "core/jobs/ping.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"

namespace steelyard::jobs {

namespace {

constexpr std::uint32_t kVersionRecord = 2;
std::atomic<int> liveGuards{0};

// The lowest priority an ordinary thread can take on Linux: nice 19 for
// this thread only (threads are scheduled entities of their own).
void lowerOwnPriority() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
}

std::chrono::milliseconds randomBelow(std::chrono::milliseconds spread) {
  if (spread.count() <= 0) return std::chrono::milliseconds(0);
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<long long> pick(0, spread.count() - 1);
  return std::chrono::milliseconds(pick(generator));
}

}  // namespace

std::shared_ptr<TGuardThread> TGuardThread::Create(const std::string& address, std::shared_ptr<GuardButton> button,
                                                   MainThreadDispatcher* dispatcher, const GuardTiming& timing) {
  return std::shared_ptr<TGuardThread>(new TGuardThread(address, std::move(button), dispatcher, timing));
}

TGuardThread::TGuardThread(std::string address, std::shared_ptr<GuardButton> button,
                           MainThreadDispatcher* dispatcher, const GuardTiming& timing)
    : Button(button),
      address_(std::move(address)),
      remote_(splitScaleAddress(address_, timing.port)),
      timing_(timing),
      route_(dispatcher) {
  // A scale listed as "ip:port" (a simulator) is checked on its own port.
  Client.SetRemote(remote_.host, remote_.port);
}

TGuardThread::~TGuardThread() = default;

int TGuardThread::liveThreads() { return liveGuards.load(); }

std::string TGuardThread::versionText() const {
  std::lock_guard lock(versionMutex_);
  return VersionText;
}

void TGuardThread::start() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return;
  ++liveGuards;
  std::thread([self = shared_from_this()]() mutable {
    lowerOwnPriority();
    {
      // The thread holds the last reference once its owner has let go; it
      // is released before the thread counts itself out.
      const std::shared_ptr<TGuardThread> me = std::move(self);
      me->execute();
      me->finished_ = true;
    }
    --liveGuards;
  }).detach();
}

void TGuardThread::terminate() {
  route_.cut();
  std::lock_guard lock(sleepMutex_);
  terminated_ = true;
  wake_.notify_all();
}

bool TGuardThread::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(sleepMutex_);
  return !wake_.wait_for(lock, duration, [&] { return terminated_.load(); });
}

void TGuardThread::execute() {
  while (!terminated()) {
    const bool online = check();
    (online ? OkCount : FailCount).fetch_add(1);
    fire(online);
    Client.Close();
    if (!pause(timing_.minPause + randomBelow(timing_.pauseSpread))) break;
  }
  Client.Close();
}

bool TGuardThread::check() {
  // Where this process may not send ICMP echo the scale port is asked
  // directly, so that scales are not all shown off line for that reason.
  if (ping(remote_.host, timing_.pingTimeout) == PingResult::NoReply) {
    Client.Close();
    return false;
  }
  try {
    Client.RequireConnected();
    link::ScaleReadRecord(Client, link::kFileSystemInfo, link::kSelectorSpecific, link::kStationProtocolVersion,
                          kVersionRecord, stream_);
    link::ByteReader reader(stream_);
    reader.skip(link::kRecordHeadSize);
    std::string text = link::ReadShortText(reader);
    std::lock_guard lock(versionMutex_);
    VersionText = std::move(text);
    return true;
  } catch (...) {
    // Any failure of the check is just a failed check.
    return false;
  }
}

void TGuardThread::fire(bool online) {
  route_.deliver([&] {
    const TGuardEvent& handler = online ? OnOnline : OnOffline;
    if (handler) handler(*this);
  });
}

}  // namespace steelyard::jobs
