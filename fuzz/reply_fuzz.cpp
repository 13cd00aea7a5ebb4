// The station's dialogues against a scale that answers with arbitrary bytes:
// each operation returns or raises the system's error; nothing crashes,
// hangs or reads past a buffer.
#include <cstddef>
#include <cstdint>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/i18n/error.h"
#include "core/link/scale_ops.h"

using namespace steelyard::link;

namespace {

// Binds the loopback address with port 0, so the system picks a free port, which getsockname then
// reports. Any bind or listen failure aborts, since no input could be tested without it.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
};

// The scale side: sends the reply bytes, ends its sending side and drains
// what the station sends until the station closes.
void serve(int listenFd, const std::uint8_t* data, std::size_t size) {
  const int fd = ::accept(listenFd, nullptr, nullptr);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL keeps a station that already closed from killing the process with SIGPIPE; any
    // error or zero send just stops sending.
    const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::uint8_t sink[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // Draining lets the station's own sends complete; the loop ends when the station closes or
    // after 5 seconds of silence, so the thread never waits forever.
    if (::poll(&p, 1, 5000) <= 0) break;
    if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
  ::close(fd);
}

// The low three bits of op pick the operation; only case 1 uses the higher bits.
void runOperation(std::uint8_t op, TTCPClient& client) {
  MemoryStream stream;
  switch (op % 8) {
    case 0: ScaleReadFile(client, 0x25, 0xFF, kStationProtocolVersion, stream); break;
    case 1: {
      // Example: op 25 selects case 1 with left 3, so reading stops after the third record; op 1
      // gives left 0, and --left makes -1, stopping after the first.
      int left = op >> 3;  // stop after a few records
      ScaleReadFile(client, 0x25, 0xFF, kStationProtocolVersion,
                    [&](std::uint32_t no, std::span<const std::uint8_t> image, bool& proceed) {
                      // Each record handed to the callback must hold at least a record head and a
                      // number within kMaxRecordNo; anything else aborts as a fault.
                      if (image.size() < kRecordHeadSize || no > kMaxRecordNo) std::abort();
                      proceed = --left > 0;
                    });
      break;
    }
    case 2: ScaleReadRecord(client, 0x13, 0x00, kStationProtocolVersion, 1, stream); break;
    case 3: ScaleCountRecords(client, 0x25, 0xFF); break;
    case 4: readScaleProtocolVersion(client); break;
    case 5: {
      const std::uint8_t body[3] = {1, 2, 3};
      std::uint32_t next = 1;
      ScaleMergeWriteFile(client, 0x25, kStationProtocolVersion,
                          [&](MemoryStream& s, std::uint32_t& no, std::size_t& len) {
                            // Offers records 1 to 3 with the same three bytes; after that it
                            // returns without touching the stream, number or length.
                            if (next > 3) return;
                            s.write(body, sizeof body);
                            no = next++;
                            len = sizeof body;
                          });
      break;
    }
    case 6: {
      std::uint32_t next = 1;
      ScaleWriteFile(client, 0x25, kStationProtocolVersion, [&](MemoryStream& s, std::uint32_t& no, std::size_t& len) {
        if (next > 2) return;
        s.writeByte(0xAA);
        no = next++;
        len = 1;
      });
      break;
    }
    case 7: {
      MemoryStream in;
      // Reads a sized stream and then a sized text straight from the reply bytes, with no request
      // sent first.
      client.ReceiveSizedStream(in);
      (void)client.ReceiveSizedText();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so one listening socket and port serve every input of the process.
  static Listener listener;
  if (size < 1) return 0;
  const std::uint8_t op = data[0];
  // The scale thread may start before the station connects; the listen backlog holds the
  // connection until accept takes it.
  std::thread scale(serve, listener.fd, data + 1, size - 1);
  TTCPClient client;
  // The wait timeout bounds each read, so a reply that stops short ends the operation with an
  // error instead of hanging.
  client.SetWaitTimeoutMs(2000);
  client.SetRemote("127.0.0.1", listener.port);
  try {
    client.RequireConnected();
    runOperation(op, client);
  } catch (const steelyard::Exception&) {
    // the system's error for a broken dialogue
  }
  // Closing before joining lets the scale's drain loop see end of stream at once, instead of
  // waiting out its 5-second poll.
  client.Close();
  scale.join();
  return 0;
}
