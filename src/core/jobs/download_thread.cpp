/*
 * Runs one scale job on its own thread. Execute sets up the client, then runs BeforeRun and
 * Prepare once. It then loops over attempts: OnBegin, connect, OnConnected, Work, progress 100,
 * OnDone, with checkpoints that hold a suspended job and stop a terminated one. A link failure
 * retries after the configured interval as ShouldRetry allows, and any other failure ends the run.
 * Events except progress are handed to the dispatcher and waited for, while progress is only
 * posted. Cleanup, AfterRun, the transfer-trail row and OnTerminate always follow, in that order.
 */
#include "core/jobs/download_thread.h"

#include <charconv>

#include "core/jobs/transfer_audit.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"
#include "core/link/socket_errors.h"
#include "core/store/database.h"
#include "core/store/database_errors.h"
#include "core/store/transaction_guard.h"

namespace steelyard::jobs {

namespace {
DirectDispatcher& fallbackDispatcher() {
  static DirectDispatcher dispatcher;
  return dispatcher;
}

std::chrono::milliseconds elapsedSince(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
}
}  // namespace

EJobStopped::EJobStopped()
    : Exception(Exception::formatCatalog(mainconsts::Id::err_message_function_stopped)) {}

// The port follows the last colon: "scale:3001" gives host "scale" and port 3001, and "scale"
// keeps defaultPort. "scale:abc", "scale:0" and "scale:70000" fail the check below and keep the
// whole text as host.
ScaleAddress splitScaleAddress(std::string_view address, std::uint16_t defaultPort) {
  ScaleAddress result{std::string(address), defaultPort};
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return result;
  const std::string_view portText = address.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535) {
    return result;  // not a port: the whole text is the host (and will not connect)
  }
  result.host = std::string(address.substr(0, colon));
  result.port = static_cast<std::uint16_t>(port);
  return result;
}

TDownloadThread::TDownloadThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param)
    : ScaleNo(ScaleNo), IP(std::move(IP)), Data(std::move(Data)), Param(std::move(Param)) {}

// Joining from the job's own thread is impossible, so that case detaches. Any other caller asks
// the job to stop and waits for its thread.
TDownloadThread::~TDownloadThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // defensive: a job freed from its own thread
    return;
  }
  terminate();
  thread_.join();
}

// ---- thread control --------------------------------------------------------

void TDownloadThread::start() {
  bool expected = false;
  // Only the first call flips started_, so a second start or a resume after start never spawns
  // another thread.
  if (!started_.compare_exchange_strong(expected, true)) return;
  thread_ = std::thread([this] { threadMain(); });
}

void TDownloadThread::suspend() {
  if (!started()) return;
  std::lock_guard lock(gateMutex_);
  suspended_ = true;
}

// On a job that was never started, resume starts it, so a job created suspended needs no separate
// start.
void TDownloadThread::resume() {
  if (!started()) {
    start();
    return;
  }
  std::lock_guard lock(gateMutex_);
  suspended_ = false;
  gateChanged_.notify_all();
}

void TDownloadThread::terminate() {
  std::lock_guard lock(gateMutex_);
  terminated_ = true;
  gateChanged_.notify_all();
}

void TDownloadThread::waitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// The handlers are cleared under eventsMutex_, and every firing copies its handler under that
// lock, so nothing reaches the old owner afterwards. A suspended job is resumed so it can run to
// its end instead of waiting at the gate forever.
void TDownloadThread::Detach() {
  {
    std::lock_guard lock(eventsMutex_);
    OnBegin = nullptr;
    OnConnected = nullptr;
    OnFailed = nullptr;
    OnDone = nullptr;
    OnProgress = nullptr;
    OnMessage = nullptr;
    OnTerminate = nullptr;
  }
  if (suspended()) resume();
}

void TDownloadThread::passGate() {
  if (!suspended_.load()) return;  // the usual case costs no lock
  std::unique_lock lock(gateMutex_);
  // The predicate also wakes on terminate, which notifies the same condition, so a stopped job
  // never stays parked while suspended.
  gateChanged_.wait(lock, [&] { return !suspended_.load() || terminated_.load(); });
}

void TDownloadThread::checkpoint() {
  passGate();
  if (terminated()) throw EJobStopped();
}

bool TDownloadThread::sleepUnlessTerminated(std::chrono::milliseconds duration) {
  std::unique_lock lock(gateMutex_);
  // Returns true when the whole duration passed and false as soon as terminate is called; Execute
  // ends its retry loop on false.
  return !gateChanged_.wait_for(lock, duration, [&] { return terminated_.load(); });
}

// ---- events ----------------------------------------------------------------

void TDownloadThread::handOver(const std::function<void()>& fn) {
  (dispatcher_ ? *dispatcher_ : fallbackDispatcher()).invokeAndWait(fn);
}

void TDownloadThread::runOnMainThread(const std::function<void()>& fn) {
  // The gate comes first, so a suspended job delivers no event until resumed. handOver then blocks
  // the job until the handler has run.
  passGate();
  handOver(fn);
}

void TDownloadThread::fireNotify(TJobNotifyEvent TDownloadThread::*event) {
  runOnMainThread([this, event] {
    TJobNotifyEvent handler;
    {
      std::lock_guard lock(eventsMutex_);
      handler = this->*event;
    }
    // The handler is called outside the lock, so a handler that calls Detach does not deadlock on
    // eventsMutex_.
    if (handler) handler(*this, IP, ScaleNo);
  });
}

void TDownloadThread::fireFailed() {
  runOnMainThread([this] {
    TJobFailedEvent handler;
    {
      std::lock_guard lock(eventsMutex_);
      handler = OnFailed;
    }
    if (handler) handler(*this, IP, ScaleNo, ErrorMessage);
  });
}

void TDownloadThread::postMessage(const std::string& text) {
  // The text is kept in a member and read by the handed-over call. The scale number is reported as
  // 0 for messages.
  MessageText = text;
  runOnMainThread([this] {
    TJobMessageEvent handler;
    {
      std::lock_guard lock(eventsMutex_);
      handler = OnMessage;
    }
    if (handler) handler(*this, IP, 0, MessageText);
  });
}

void TDownloadThread::DoProgress() {
  TJobProgressEvent handler;
  {
    std::lock_guard lock(eventsMutex_);
    handler = OnProgress;
  }
  if (handler) handler(*this, IP, ScaleNo, Progress.load());
}

void TDownloadThread::SetProgress(int percent) {
  Progress = percent;
  passGate();
  // At most one post per value, and one pending at a time: a job never waits
  // for the main thread between two records, and a thousand jobs do not
  // queue a hundred calls each behind one another's.
  if (reportedProgress_.exchange(percent) == percent) return;
  // Example: values 40, 40, 41 give one post for 40 and none for the repeated 40. If 41 arrives
  // while that post is pending, no second post is made, and DoProgress reads Progress when it
  // runs, so it shows 41.
  if (progressPosted_.exchange(true)) return;
  (dispatcher_ ? *dispatcher_ : fallbackDispatcher()).post([this] {
    // The flag is cleared before DoProgress so that a value set while the handler runs posts again
    // instead of being lost.
    progressPosted_ = false;
    DoProgress();
  });
}

// ---- virtual operations ------------------------------------------------------

bool TDownloadThread::TryConnect() {
  Client->Connect();
  return Client->Connected();
}

namespace {
// An address that names no host is the station's own fault: trying again
// cannot help.
[[noreturn]] void raiseConnectFailure(const link::TTCPClient& client, const std::string& address) {
  // WSAHOST_NOT_FOUND raises a plain Exception, which the retry loop does not retry. Other errors
  // raise ELinkFailure, which it does.
  if (client.LastSocketError() == link::WSAHOST_NOT_FOUND)
    throw Exception::fromCatalog(mainconsts::Id::err_store_address_invalid, address);
  throw ELinkFailure::fromCatalog(mainconsts::Id::err_message_network_connect_fail);
}
}  // namespace

void TDownloadThread::ConnectOrRaise() {
  if (!TryConnect()) raiseConnectFailure(*Client, IP);
  ReadScaleVersion();
}

void TDownloadThread::ReadScaleVersion() {
  // Learnt on the first successful connection, kept for later attempts. A
  // short record or any failure means the station's own version.
  if (ScaleVersion != 0) return;
  try {
    link::MemoryStream record;
    const std::size_t size =
        link::ScaleReadRecord(*Client, link::kFileSystemInfo, link::kSelectorSpecific,
                              link::kStationProtocolVersion, link::kRecordProtocolVersion, record);
    // A record shorter than its head plus 4 bytes gives the station's version. Otherwise the 4 BCD
    // bytes after the head are decoded and passed through effectiveProtocolVersion.
    ScaleVersion = size < link::kRecordHeadSize + 4
                       ? link::kStationProtocolVersion
                       : link::effectiveProtocolVersion(static_cast<std::uint32_t>(
                             link::decodeBCD(record.bytes().subspan(link::kRecordHeadSize, 4))));
  } catch (...) {
    ScaleVersion = link::kStationProtocolVersion;
    // The failure is swallowed, but a time-out or a cut connection leaves the
    // dialogue broken: a late reply would be taken for the next command's
    // answer. Work therefore starts on a fresh connection.
    Client->Close();
    if (!TryConnect()) raiseConnectFailure(*Client, IP);
  }
}

void TDownloadThread::HandleError(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // With a trail configured, a database error is reworded against the trail's path before it
    // reaches OnFailed.
    const auto fault = trail_ ? store::databaseFault(e, trail_->path()) : std::nullopt;
    ErrorMessage = fault ? fault->what() : e.what();
    fireFailed();
  } catch (...) {
    // Not an exception with a message: not reported.
  }
}

bool TDownloadThread::ShouldRetry(int stage) {
  // Stage 0 means the attempt failed before OnBegin finished, or it succeeded; neither case is
  // retried. Example with errorTryCount 3: failures 1 to 3 retry and the fourth ends the job. A
  // limit of 0 retries without end.
  if (stage == 0) return false;
  ++RetryCount;
  const int limit = settings_ ? settings_->errorTryCount : JobSettings{}.errorTryCount;
  return limit == 0 || limit >= RetryCount;
}

// ---- the thread body -------------------------------------------------------------

void TDownloadThread::commitRows(store::Connection& c, const std::function<void(store::Connection&)>& write) {
  // With a share, the rows join a commit the share makes together with other jobs; alone, they get
  // their own transaction.
  if (share_) {
    share_->commitTogether(c, write);
    return;
  }
  store::TransactionGuard tx(c);
  write(c);
  tx.commit();
}

void TDownloadThread::commitWithTransfer(store::Connection& c,
                                         const std::function<void(store::Connection&)>& change) {
  // The change and the transfer row are committed together. transferRecorded_ then makes
  // recordTransferAtEnd skip writing a second row.
  commitRows(c, [&](store::Connection& into) {
    change(into);
    if (trail_) recordTransfer(into, *this, true, elapsedSince(began_));
  });
  transferRecorded_ = trail_ != nullptr;
}

void TDownloadThread::recordBegun() {
  if (!trail_ || begunRecorded_) return;  // once, not per attempt
  store::Connection c = trail_->openConnection();
  store::TransactionGuard tx(c);
  recordTransferBegun(c, *this);
  tx.commit();
  begunRecorded_ = true;
}

void TDownloadThread::recordTransferAtEnd() {
  if (!trail_ || transferRecorded_) return;
  try {
    store::Connection c = trail_->openConnection();
    commitRows(c, [&](store::Connection& into) { recordTransfer(into, *this, succeeded_, runTime_); });
  } catch (const std::exception& e) {
    // A transfer the trail does not show is not a clean success.
    succeeded_ = false;
    ErrorMessage = e.what();
    fireFailed();
  }
}

void TDownloadThread::threadMain() {
  // The run time is measured before the trail row is written, so the row carries the job's own
  // duration.
  began_ = std::chrono::steady_clock::now();
  Execute();
  runTime_ = elapsedSince(began_);
  recordTransferAtEnd();
  handOver([this] {
    TJobEndEvent handler;
    {
      std::lock_guard lock(eventsMutex_);
      handler = OnTerminate;
    }
    if (handler) handler(*this);
  });
  // After this flag is set the thread no longer touches the object, so an owner may free it once
  // finished_ reads true.
  finished_ = true;  // the last touch of *this by the thread
}

void TDownloadThread::Execute() {
  Client = std::make_unique<link::TTCPClient>();
  const ScaleAddress address = splitScaleAddress(IP, settings_ ? settings_->scalePort : kScalePort);
  Client->SetRemote(address.host, address.port);

  bool ready = false;
  try {
    BeforeRun();
    Prepare();
    ready = true;
  } catch (...) {
    HandleError(std::current_exception());
  }

  if (ready) {
    // Without settings, the wait between attempts is 1000 ms.
    const auto interval = settings_ ? settings_->errorTryInterval : std::chrono::milliseconds(1000);
    while (!terminated()) {
      int stage = 0;
      bool linkFailed = false;
      Skipped = 0;
      try {
        // stage records how far the attempt got and is handed to ShouldRetry, where 1 means after
        // OnBegin and 2 means after connecting.
        fireNotify(&TDownloadThread::OnBegin);
        stage = 1;
        checkpoint();
        ConnectOrRaise();
        fireNotify(&TDownloadThread::OnConnected);
        stage = 2;
        checkpoint();
        Work();
        SetProgress(100);
        fireNotify(&TDownloadThread::OnDone);
        stage = 0;
        succeeded_ = true;
      } catch (const ELinkFailure&) {
        succeeded_ = false;
        linkFailed = true;
        Client->Close();
        HandleError(std::current_exception());
      } catch (...) {
        succeeded_ = false;
        Client->Close();
        HandleError(std::current_exception());
      }
      if (!succeeded_ && !linkFailed) break;  // a local refusal: the next attempt would repeat it
      if (!ShouldRetry(stage)) break;
      // A stop during the wait ends the loop rather than starting another attempt.
      if (!sleepUnlessTerminated(interval)) break;
    }
  }

  // Cleanup and AfterRun each have their own try, so AfterRun still runs when Cleanup throws, and
  // either failure marks the run unsuccessful.
  try {
    Cleanup();
  } catch (...) {
    succeeded_ = false;
    HandleError(std::current_exception());
  }
  try {
    AfterRun();
  } catch (...) {
    succeeded_ = false;
    HandleError(std::current_exception());
  }
  // The client is released here, before the trail row and OnTerminate in threadMain.
  Client.reset();
}

}  // namespace steelyard::jobs
