/*
 * A TCP client over POSIX sockets that reports every failure as a Windows Sockets number and text.
 * TBaseSocket owns the descriptor, the last error and the event hooks; TIpSocket turns the host
 * and port texts into an IPv4 address; TCustomIpClient adds a connect with time-out, buffered
 * exact receives, whole sends, length-prefixed texts and streams, and transfer progress and rate.
 * Failures pass through recordError, which stores the code and fires OnError, and raiseError,
 * which also throws ESocketError. Connect records failures instead of throwing, so
 * RequireConnected is the throwing form; sends and receives raise 10057 unless connected.
 */
#include "core/link/tcp_client.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/i18n/error.h"
#include "core/link/ipv4_address.h"
#include "core/link/socket_errors.h"

namespace steelyard::link {

using mainconsts::Id;

namespace {

// Received bytes are taken from the kernel in pieces of up to this size.
constexpr std::size_t kInBufferSize = 16 * 1024;

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the wall clock cannot distort measured transfer times or
// rates.
std::uint64_t elapsedMicros(Clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since).count());
}

// The whole text must be a decimal number with an optional leading '+': "80" and "+80" give 80,
// while "80x" and "" give false. from_chars also accepts a minus sign, so a negative value reaches
// the caller's range check.
bool parseDecimalPart(std::string_view s, long long& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (*b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, out);
  return ec == std::errc() && p == e;
}

}  // namespace

// ---- TBaseSocket --------------------------------------------------------------

TBaseSocket::~TBaseSocket() {
  // Closes directly rather than through destroyHandle, so OnDestroyHandle does not fire during
  // destruction.
  if (fd_ >= 0) ::close(fd_);
}

// Does nothing if a descriptor already exists. On failure the error is recorded and fd_ stays -1,
// which is what callers test. On success the byte counters and the error are reset before
// OnCreateHandle runs.
void TBaseSocket::createHandle() {
  if (fd_ >= 0) return;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    recordError(winsockErrorFromErrno(errno));
    return;
  }
  fd_ = fd;
  const int one = 1;
  // Every frame is a complete request; never hold it back for coalescing.
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (blockMode_ == TSocketBlockMode::bmNonBlocking)
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  bytesReceived_ = 0;
  bytesSent_ = 0;
  recordError(0);
  if (OnCreateHandle) OnCreateHandle(*this);
}

void TBaseSocket::destroyHandle() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (OnDestroyHandle) OnDestroyHandle(*this);
}

// Code 0 clears the error quietly, without firing OnError. A nonzero code replaces the stored code
// and text and fires OnError every time, even when the same code is recorded again.
void TBaseSocket::recordError(int winsockCode) {
  if (winsockCode == 0) {
    if (lastError_ != 0) {
      lastError_ = 0;
      lastErrorText_.clear();
    }
    return;
  }
  lastError_ = winsockCode;
  lastErrorText_ = socketErrorText(winsockCode);
  if (OnError) OnError(*this, winsockCode);
}

// 10035 and 10036 mean an operation is still pending, not a failure, so they do not raise.
void TBaseSocket::raiseIfError() {
  if (lastError_ != 0 && lastError_ != WSAEWOULDBLOCK && lastError_ != WSAEINPROGRESS)
    throw ESocketError(Exception::formatCatalog(Id::sys_socket_error, lastError_, lastErrorText_));
}

// OnError runs through recordError before the exception leaves.
void TBaseSocket::raiseError(int winsockCode) {
  recordError(winsockCode);
  throw ESocketError(Exception::formatCatalog(Id::sys_socket_error, lastError_, lastErrorText_));
}

// ---- TIpSocket ----------------------------------------------------------------

std::string TIpSocket::NormalizeHost(std::string_view host) {
  // A dotted address loses its leading zeros. Anything else is kept as
  // given: a name stays a name, and an address with a part above 255 is not
  // wrapped onto another scale's address (it then fails to resolve).
  return normalizeIPv4(host).value_or(std::string(host));
}

// Returns false when the host or the port cannot be turned into an address; Connect reports that
// as 11001.
bool TIpSocket::resolveRemote(sockaddr_in& addr) const {
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  // Host: empty means 0.0.0.0; a leading digit must be a dotted address;
  // anything else is looked up by name (first IPv4 address of the answer).
  if (remoteHost_.empty()) {
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (remoteHost_[0] >= '0' && remoteHost_[0] <= '9') {
    // A host beginning with a digit goes only through inet_pton and is never looked up by name, so
    // a name starting with a digit is refused.
    if (::inet_pton(AF_INET, remoteHost_.c_str(), &addr.sin_addr) != 1) return false;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // With AF_INET in the hints only IPv4 answers come back; the first one is used.
    if (::getaddrinfo(remoteHost_.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
  }
  // Port: empty is 0; a service name is looked up, else the text is a number.
  long long port = 0;
  if (!remotePort_.empty()) {
    // A numeric port outside 0..65535 is refused; for example "70000" gives false.
    if (parseDecimalPart(remotePort_, port)) {
      if (port < 0 || port > 0xFFFF) return false;
    } else {
      servent se{};
      servent* found = nullptr;
      char buf[1024];
      // The reentrant lookup stores its result in se and buf. Its s_port is already in network
      // order, so this path returns early and skips the htons conversion below.
      if (::getservbyname_r(remotePort_.c_str(), "tcp", &se, buf, sizeof buf, &found) != 0 || !found)
        return false;
      addr.sin_port = static_cast<in_port_t>(found->s_port);  // already in network order
      return true;
    }
  }
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return true;
}

// ---- TCustomIpClient ----------------------------------------------------------

TCustomIpClient::~TCustomIpClient() {
  // Close can run OnBeforeDisconnect and OnDisconnect handlers, and an exception must not leave a
  // destructor.
  try {
    Close();
  } catch (...) {
    // An event handler that raises while the client is destroyed is ignored.
  }
}

void TCustomIpClient::SetRemote(std::string_view host, std::uint16_t port) {
  SetRemoteHost(NormalizeHost(host));
  SetRemotePort(std::to_string(port));
}

void TCustomIpClient::SetRemoteHost(const std::string& host) {
  // Changing the host or the port while connected closes the connection, so the next Connect uses
  // the new address; setting the same value keeps the connection.
  if (connected_ && host != remoteHost_) Close();
  remoteHost_ = host;
}

void TCustomIpClient::SetRemotePort(const std::string& port) {
  if (connected_ && port != remotePort_) Close();
  remotePort_ = port;
}

void TCustomIpClient::SetWaitTimeoutMs(int ms) {
  waitTimeoutMs_ = ms;
  // Without a socket the time-out is applied later, by Connect.
  if (fd_ >= 0) applyTimeouts();
}

void TCustomIpClient::applyTimeouts() {
  // Blocking receives and sends wait at most this long for the peer; an
  // expired wait is reported as 10060.
  timeval tv{};
  // Example: 2500 ms becomes 2 s plus 500000 µs.
  tv.tv_sec = waitTimeoutMs_ / 1000;
  tv.tv_usec = (waitTimeoutMs_ % 1000) * 1000;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Polls until the socket is ready or the deadline passes. After EINTR it polls again with only the
// time left, so interrupts do not lengthen the total wait. It returns false quietly on expiry but
// records the error on a poll failure, which lets callers tell the two apart through lastError_.
bool TCustomIpClient::waitFor(short events, int timeoutMs) {
  pollfd p{fd_, events, 0};
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) {
      recordError(winsockErrorFromErrno(errno));
      return false;
    }
  }
}

// Failures are recorded and the method returns without throwing; callers must check connected_ or
// use RequireConnected.
void TCustomIpClient::Connect() {
  if (connected_) return;
  // A socket whose connect failed cannot connect again: start afresh.
  if (fd_ >= 0) destroyHandle();
  createHandle();
  if (fd_ < 0) return;
  sockaddr_in addr{};
  if (!resolveRemote(addr)) {
    recordError(WSAHOST_NOT_FOUND);
    return;
  }
  // The connect waits at most ConnectTimeoutMs, so that an address where no
  // scale answers does not hold a job for the system's minutes-long limit.
  const int flags = ::fcntl(fd_, F_GETFL);
  ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  // In non-blocking mode connect usually returns EINPROGRESS at once; the outcome is read from
  // SO_ERROR once the socket becomes writable.
  int rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int err = rc == 0 ? 0 : errno;
  if (rc != 0 && err == EINPROGRESS) {
    if (!waitFor(POLLOUT, connectTimeoutMs_)) {
      // A poll failure has already recorded its own code; only a plain expiry becomes 10060.
      if (lastError_ == 0) recordError(WSAETIMEDOUT);
      return;
    }
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  }
  if (err != 0) {
    recordError(winsockErrorFromErrno(err));
    return;
  }
  // In non-blocking mode O_NONBLOCK stays set, because createHandle already included it in flags.
  if (blockMode_ == TSocketBlockMode::bmBlocking) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  applyTimeouts();
  // The input buffer is allocated only once. Resetting the positions drops any bytes left over
  // from an earlier connection.
  if (inBuf_.size() != kInBufferSize) inBuf_.resize(kInBufferSize);
  inPos_ = inEnd_ = 0;
  unanswered_ = false;
  recordError(0);
  connected_ = true;
  if (OnConnect) OnConnect(*this);
}

// Half-closes the sending side, then reads and discards incoming bytes until the scale ends its
// stream, an error occurs, or kTakeInWaitMs passes. The wait is bounded, so a peer that never
// closes delays Close by at most that long.
void TCustomIpClient::awaitPeerClose() {
  unanswered_ = false;
  ::shutdown(fd_, SHUT_WR);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kTakeInWaitMs);
  std::uint8_t discard[64];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    // The scale's end of stream (or a failure) ends the wait; stray bytes do not.
    const ssize_t got = ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EINTR)) return;
  }
}

// Hooks run in this order: OnBeforeDisconnect, the wait for the peer, shutdown, then OnDisconnect.
// destroyHandle runs even when not connected, so it also releases the socket left behind by a
// failed connect.
void TCustomIpClient::Close() {
  if (connected_) {
    if (OnBeforeDisconnect) OnBeforeDisconnect(*this);
    if (unanswered_) awaitPeerClose();
    ::shutdown(fd_, SHUT_RDWR);
    connected_ = false;
    inPos_ = inEnd_ = 0;
    if (OnDisconnect) OnDisconnect(*this);
  }
  destroyHandle();
}

// The Winsock code of the failure stays in lastError_; the thrown ELinkFailure names only the host
// and the port.
void TCustomIpClient::RequireConnected() {
  Connect();
  if (!connected_) throw ELinkFailure::fromCatalog(Id::sys_connect_fail, remoteHost_, remotePort_);
}

// Returns at least one byte. A zero return from recv means the peer closed the connection, which
// is reported as 10054. retryOrRaise either returns, so the call is tried again, or throws.
std::size_t TCustomIpClient::receiveSome(std::uint8_t* dst, std::size_t max) {
  for (;;) {
    const ssize_t r = ::recv(fd_, dst, max, 0);
    if (r > 0) {
      unanswered_ = false;
      return static_cast<std::size_t>(r);
    }
    if (r == 0) raiseError(WSAECONNRESET);  // the peer closed the connection
    retryOrRaise(errno, POLLIN);
  }
}

// Returns only when the call should be repeated, that is after EINTR or once the socket has become
// ready; in every other case it throws. In blocking mode EAGAIN can only mean that SO_RCVTIMEO or
// SO_SNDTIMEO expired.
void TCustomIpClient::retryOrRaise(int err, short events) {
  if (err == EINTR) return;
  if (err == EAGAIN || err == EWOULDBLOCK) {
    // Blocking mode: the socket's time-out expired. Non-blocking mode: wait
    // for the socket to become ready.
    if (blockMode_ == TSocketBlockMode::bmNonBlocking && waitFor(events, waitTimeoutMs_)) return;
    raiseError(WSAETIMEDOUT);
  }
  raiseError(winsockErrorFromErrno(err));
}

// Buffered bytes are served first. When the buffer is empty and at least its size is still wanted,
// recv writes straight into the caller's memory; otherwise the buffer is refilled. Example: with
// 100 bytes buffered, a request for 20000 copies 100, then reads the remaining 19900 directly. A
// 4-byte request on an empty buffer refills up to 16384 bytes, so later small reads need no system
// call. OnReceive sees the whole count at once, after everything has arrived.
void TCustomIpClient::ReceiveExact(void* buffer, std::size_t count) {
  if (!connected_) raiseError(WSAENOTCONN);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t left = count;
  while (left > 0) {
    if (inPos_ < inEnd_) {
      const std::size_t k = std::min(left, inEnd_ - inPos_);
      std::memcpy(out, inBuf_.data() + inPos_, k);
      inPos_ += k;
      out += k;
      left -= k;
    } else if (left >= inBuf_.size()) {
      const std::size_t k = receiveSome(out, left);  // large reads go straight to the caller
      out += k;
      left -= k;
    } else {
      inPos_ = 0;
      inEnd_ = receiveSome(inBuf_.data(), inBuf_.size());
    }
  }
  recordError(0);
  bytesReceived_ += count;
  if (OnReceive && !silenceReceive_) {
    std::size_t n = count;
    OnReceive(*this, static_cast<const std::uint8_t*>(buffer), n);
  }
}

// Partial sends advance the pointer. bytesSent_ grows per piece, so a failure midway leaves the
// bytes already sent counted.
void TCustomIpClient::sendAll(const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    const ssize_t r = ::send(fd_, data, count, MSG_NOSIGNAL);
    if (r >= 0) {
      data += r;
      count -= static_cast<std::size_t>(r);
      bytesSent_ += static_cast<std::uint64_t>(r);
      continue;
    }
    retryOrRaise(errno, POLLOUT);
  }
}

void TCustomIpClient::SendExact(const void* buffer, std::size_t count) {
  if (!connected_) raiseError(WSAENOTCONN);
  sendAll(static_cast<const std::uint8_t*>(buffer), count);
  recordError(0);
  if (OnSend) {
    std::size_t n = count;
    OnSend(*this, static_cast<const std::uint8_t*>(buffer), n);
  }
}

// Frames up to kGatheredFrameBytes are joined in a stack array; larger ones are sent through
// sendPieces. OnSend is called once for each non-empty piece, not once for the joined frame.
void TCustomIpClient::SendFrame(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  if (!connected_) raiseError(WSAENOTCONN);
  std::size_t total = 0;
  for (auto p : pieces) total += p.size();
  if (total <= kGatheredFrameBytes) {
    // A record or a request: copied together and sent whole, which costs
    // the kernel less than taking in a list of pieces, once per round trip.
    std::array<std::uint8_t, kGatheredFrameBytes> frame;
    std::size_t at = 0;
    for (auto p : pieces) {
      if (p.empty()) continue;
      std::memcpy(frame.data() + at, p.data(), p.size());
      at += p.size();
    }
    sendAll(frame.data(), total);
  } else {
    sendPieces(pieces);
  }
  recordError(0);
  if (OnSend) {
    for (auto p : pieces) {
      std::size_t len = p.size();
      if (len) OnSend(*this, p.data(), len);
    }
  }
}

// Gathers up to eight non-empty pieces into one sendmsg, after flushing earlier pieces one by one
// if there are more. A partial write skips the pieces fully sent and advances into the next one.
void TCustomIpClient::sendPieces(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  constexpr std::size_t kMaxPieces = 8;
  iovec iov[kMaxPieces];
  std::size_t n = 0;
  for (auto p : pieces) {
    if (p.empty()) continue;
    if (n == kMaxPieces) {  // more pieces than a frame ever has: send what we have first
      for (std::size_t i = 0; i < n; ++i)
        sendAll(static_cast<const std::uint8_t*>(iov[i].iov_base), iov[i].iov_len);
      n = 0;
    }
    iov[n].iov_base = const_cast<std::uint8_t*>(p.data());
    iov[n].iov_len = p.size();
    ++n;
  }
  std::size_t first = 0;
  while (first < n) {
    msghdr msg{};
    msg.msg_iov = iov + first;
    msg.msg_iovlen = n - first;
    const ssize_t r = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (r < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        if (blockMode_ == TSocketBlockMode::bmNonBlocking && waitFor(POLLOUT, waitTimeoutMs_)) continue;
        raiseError(WSAETIMEDOUT);
      }
      raiseError(winsockErrorFromErrno(err));
    }
    bytesSent_ += static_cast<std::uint64_t>(r);
    auto sent = static_cast<std::size_t>(r);
    while (first < n && sent >= iov[first].iov_len) sent -= iov[first++].iov_len;
    if (first < n) {
      iov[first].iov_base = static_cast<std::uint8_t*>(iov[first].iov_base) + sent;
      iov[first].iov_len -= sent;
    }
  }
}

std::uint8_t TCustomIpClient::ReceiveOneByte() {
  std::uint8_t b = 0;
  ReceiveExact(&b, 1);
  return b;
}

void TCustomIpClient::SendOneByte(std::uint8_t b) { SendExact(&b, 1); }

// Little-endian: the bytes 01 02 00 00 give 0x0201, which is 513.
std::uint32_t TCustomIpClient::ReceiveLE32() {
  std::uint8_t b[4];
  ReceiveExact(b, 4);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void TCustomIpClient::SendLE32(std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  SendExact(b, 4);
}

void TCustomIpClient::SendSizedText(std::string_view text) {
  // The length prefix has 32 bits, so a longer text cannot be framed and is refused as 10040.
  if (text.size() > UINT32_MAX) raiseError(WSAEMSGSIZE);
  const auto n = static_cast<std::uint32_t>(text.size());
  const std::uint8_t len[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                               static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  SendFrame({std::span<const std::uint8_t>(len, 4),
             std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())});
}

std::string TCustomIpClient::ReceiveSizedText() {
  const std::uint32_t n = ReceiveLE32();
  // Grow with the bytes that actually arrive, so a false length from the
  // peer ends in a time-out rather than a huge allocation.
  std::string text;
  std::size_t done = 0;
  while (done < n) {
    const std::size_t piece = std::min<std::size_t>(n - done, 64 * 1024);
    text.resize(done + piece);
    ReceiveExact(text.data() + done, piece);
    done += piece;
  }
  return text;
}

// The rate is stored in Amount units, KiB/s times Amount::kScale. Example: 2048 bytes in 500000 µs
// is 2 KiB over 0.5 s, which gives 4 KiB/s. A zero elapsed time leaves the previous rate
// unchanged.
void TCustomIpClient::updateRate(std::uint64_t elapsedUs) {
  // kilobytes per second = bytes / 1024 / elapsed ms x 1000
  if (elapsedUs == 0) return;
  const auto units = static_cast<std::int64_t>(static_cast<long double>(transferDone_) / 1024.0L /
                                               (static_cast<long double>(elapsedUs) / 1e6L) * Amount::kScale);
  transferRate_ = Amount::fromUnits(units);
}

// The block goes out in one SendExact, so progress jumps from 0 to the full size and the rate is
// measured once.
void TCustomIpClient::SendBlock(std::span<const std::uint8_t> block) {
  transferTotal_ = block.size();
  transferDone_ = 0;
  const auto t0 = Clock::now();
  SendExact(block.data(), block.size());
  transferDone_ = block.size();
  updateRate(elapsedMicros(t0));
}

// The length is checked against the stream before anything is sent, so a short stream raises the
// read error with nothing sent. The rate counts only the time spent in SendExact, not the reads
// from the stream.
void TCustomIpClient::SendFromStream(MemoryStream& stream, std::size_t count) {
  if (count > stream.remaining()) raiseStreamReadError();
  transferTotal_ = count;
  transferDone_ = 0;
  std::uint64_t spentUs = 0;
  std::uint8_t piece[kStreamPieceSize];
  while (transferDone_ < count) {
    const std::size_t k = std::min<std::size_t>(kStreamPieceSize, count - transferDone_);
    stream.read(piece, k);
    const auto t0 = Clock::now();
    SendExact(piece, k);
    spentUs += elapsedMicros(t0);
    transferDone_ += k;
    updateRate(spentUs);
  }
}

// Bytes are written at the stream's current position in pieces of kStreamPieceSize; only the
// receive time counts toward the rate.
void TCustomIpClient::ReceiveIntoStream(MemoryStream& stream, std::size_t count) {
  transferTotal_ = count;
  transferDone_ = 0;
  std::uint64_t spentUs = 0;
  std::uint8_t piece[kStreamPieceSize];
  while (transferDone_ < count) {
    const std::size_t k = std::min<std::size_t>(kStreamPieceSize, count - transferDone_);
    const auto t0 = Clock::now();
    ReceiveExact(piece, k);
    spentUs += elapsedMicros(t0);
    stream.write(piece, k);
    transferDone_ += k;
    updateRate(spentUs);
  }
}

// OnReceive is silenced only while the 4-byte length prefix is read, and is restored even when
// that read throws. The body that follows is received with OnReceive active.
void TCustomIpClient::ReceiveSizedStream(MemoryStream& stream) {
  silenceReceive_ = true;
  std::uint32_t n = 0;
  try {
    n = ReceiveLE32();
  } catch (...) {
    silenceReceive_ = false;
    throw;
  }
  silenceReceive_ = false;
  ReceiveIntoStream(stream, n);
}

// Raises the soft limit on open descriptors to the hard limit. Nothing changes when the limit
// cannot be read or is already at the maximum.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);  // at worst the old limit stays
}

}  // namespace steelyard::link
