#pragma once
// The blocking TCP client every conversation with a scale runs through.
// POSIX sockets with TCP_NODELAY; each wait (connect, receive, send) is
// bounded by WaitTimeoutMs (3000 ms); failures raise the general exception
// with "TCP/IP Socket error %d: %s" using Winsock numbers and texts.
//
// Class tree: TBaseSocket -> TIpSocket -> TCustomIpClient -> TTCPClient.
// One client object is used by one thread only; it may be connected and
// closed many times over its life.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/link/amount.h"
#include "core/link/memory_stream.h"

struct sockaddr_in;

namespace steelyard::link {

class TBaseSocket;

enum class TSocketBlockMode { bmBlocking, bmNonBlocking };
using TSocketNotifyEvent = std::function<void(TBaseSocket& sender)>;
using TSocketErrorEvent = std::function<void(TBaseSocket& sender, int socketError)>;
using TSocketDataEvent =
    std::function<void(TBaseSocket& sender, const std::uint8_t* buffer, std::size_t& dataLength)>;

inline constexpr int kDefaultWaitTimeoutMs = 3000;
inline constexpr std::size_t kStreamPieceSize = 512;

class TBaseSocket {
 public:
  TBaseSocket() = default;
  virtual ~TBaseSocket();
  TBaseSocket(const TBaseSocket&) = delete;
  TBaseSocket& operator=(const TBaseSocket&) = delete;

  bool Active() const { return fd_ >= 0; }
  int Handle() const { return fd_; }
  TSocketBlockMode BlockMode() const { return blockMode_; }
  void SetBlockMode(TSocketBlockMode mode) { blockMode_ = mode; }  // takes effect with the next handle

  std::uint64_t BytesReceived() const { return bytesReceived_; }
  std::uint64_t BytesSent() const { return bytesSent_; }

  int LastSocketError() const { return lastError_; }
  const std::string& LastSocketErrorText() const { return lastErrorText_; }

  TSocketNotifyEvent OnCreateHandle;
  TSocketNotifyEvent OnDestroyHandle;
  TSocketErrorEvent OnError;
  TSocketDataEvent OnReceive;
  TSocketDataEvent OnSend;

 protected:
  // Creates an IPv4 stream socket when there is none (counters reset).
  void createHandle();
  // Closes the handle when there is one.
  void destroyHandle();
  // Records a Winsock error (fires OnError) or clears it (code 0).
  void recordError(int winsockCode);
  // Raises "TCP/IP Socket error %d: %s" when an error other than 0, 10035 or
  // 10036 is recorded.
  void raiseIfError();
  [[noreturn]] void raiseError(int winsockCode);

  int fd_ = -1;
  TSocketBlockMode blockMode_ = TSocketBlockMode::bmBlocking;
  std::uint64_t bytesReceived_ = 0;
  std::uint64_t bytesSent_ = 0;
  int lastError_ = 0;
  std::string lastErrorText_;
};

class TIpSocket : public TBaseSocket {
 public:
  const std::string& RemoteHost() const { return remoteHost_; }
  const std::string& RemotePort() const { return remotePort_; }
  const std::string& LocalHost() const { return localHost_; }
  const std::string& LocalPort() const { return localPort_; }
  virtual void SetRemoteHost(const std::string& host) { remoteHost_ = host; }
  virtual void SetRemotePort(const std::string& port) { remotePort_ = port; }
  void SetLocalHost(const std::string& host) { localHost_ = host; }
  void SetLocalPort(const std::string& port) { localPort_ = port; }

  // "192.168.001.011" -> "192.168.1.11"; every other text (a host name,
  // "192.168.1.300") stays unchanged: a part above 255 is never wrapped.
  static std::string NormalizeHost(std::string_view host);

 protected:
  // Resolves RemoteHost/RemotePort; false when the address cannot be formed.
  bool resolveRemote(sockaddr_in& addr) const;

  std::string remoteHost_;
  std::string remotePort_;
  std::string localHost_;
  std::string localPort_;
};

class TCustomIpClient : public TIpSocket {
 public:
  ~TCustomIpClient() override;

  bool Connected() const { return connected_; }

  // Normalised host and decimal port; a change while connected closes first.
  void SetRemote(std::string_view host, std::uint16_t port);
  void SetRemoteHost(const std::string& host) override;
  void SetRemotePort(const std::string& port) override;

  // Creates the handle and connects when not connected. Raises nothing on a
  // failed connect: Connected() stays false and LastSocketError() tells why.
  // The connect waits at most ConnectTimeoutMs.
  void Connect();
  // Shutdown, OnDisconnect, handle closed, OnDestroyHandle. When the last
  // thing sent has no reply (MarkUnanswered), the station first half-closes
  // and waits (at most kTakeInWaitMs) for the scale to close its side: the
  // scale has then read everything, end marker included.
  void Close();
  // The bytes just sent get no reply; a reply to anything later clears it.
  void MarkUnanswered() { unanswered_ = true; }
  static constexpr int kTakeInWaitMs = 100;
  // Connect, then "Network Connect Fail(IP:%s, Port:%s)." when not connected.
  void RequireConnected();

  // Exactly count bytes or an exception (10060 after a silent wait,
  // 10054 when the peer closes).
  void ReceiveExact(void* buffer, std::size_t count);
  void SendExact(const void* buffer, std::size_t count);
  // Several pieces sent as one frame with one system call.
  static constexpr std::size_t kGatheredFrameBytes = 4096;
  void SendFrame(std::initializer_list<std::span<const std::uint8_t>> pieces);

  std::uint8_t ReceiveOneByte();
  void SendOneByte(std::uint8_t b);
  std::uint32_t ReceiveLE32();
  void SendLE32(std::uint32_t value);
  // LE32 length + bytes.
  void SendSizedText(std::string_view text);
  std::string ReceiveSizedText();

  // count bytes from the stream's position, in pieces of at most 512 bytes.
  void SendFromStream(MemoryStream& stream, std::size_t count);
  // A whole block in one piece, with the same transfer statistics: a large
  // image goes out in the kernel's own segments, not in a send per 512 bytes.
  void SendBlock(std::span<const std::uint8_t> block);
  // count bytes into the stream at its position, in pieces of at most 512 bytes.
  void ReceiveIntoStream(MemoryStream& stream, std::size_t count);
  // LE32 length (OnReceive silenced) then ReceiveIntoStream of that length.
  void ReceiveSizedStream(MemoryStream& stream);

  // Statistics of the last stream transfer; the rate in kilobytes/second.
  std::uint64_t TransferTotal() const { return transferTotal_; }
  std::uint64_t TransferDone() const { return transferDone_; }
  Amount TransferRate() const { return transferRate_; }

  int WaitTimeoutMs() const { return waitTimeoutMs_; }
  void SetWaitTimeoutMs(int ms);
  int ConnectTimeoutMs() const { return connectTimeoutMs_; }
  void SetConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }

  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;
  TSocketNotifyEvent OnBeforeDisconnect;

 private:
  bool waitFor(short events, int timeoutMs);
  std::size_t receiveSome(std::uint8_t* dst, std::size_t max);
  // After a failed recv/send: returns when the call should be tried again
  // (interrupted, or readable/writable again in non-blocking mode), else raises.
  void retryOrRaise(int err, short events);
  void sendAll(const std::uint8_t* data, std::size_t count);
  // A frame too large to gather: the pieces as they are, with sendmsg.
  void sendPieces(std::initializer_list<std::span<const std::uint8_t>> pieces);
  void applyTimeouts();
  void updateRate(std::uint64_t elapsedMs);

  void awaitPeerClose();

  bool connected_ = false;
  bool unanswered_ = false;
  int waitTimeoutMs_ = kDefaultWaitTimeoutMs;
  int connectTimeoutMs_ = kDefaultWaitTimeoutMs;
  bool silenceReceive_ = false;

  // Bytes received ahead of the current read (a reply that arrived in one
  // segment is taken with one system call and served from here).
  std::vector<std::uint8_t> inBuf_;
  std::size_t inPos_ = 0;
  std::size_t inEnd_ = 0;

  std::uint64_t transferTotal_ = 0;
  std::uint64_t transferDone_ = 0;
  std::uint64_t transferMs_ = 0;
  Amount transferRate_;
};

// Lifts this process's soft limit of open files to the hard one: a station
// or simulator serving a thousand scales holds a socket for each.
void raiseOpenFileLimit();

// Publishes TCustomIpClient; the station always creates it without an owner.
class TTCPClient final : public TCustomIpClient {};

}  // namespace steelyard::link
