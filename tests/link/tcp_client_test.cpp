/*
 * Exercises TTCPClient and the socket error helpers, against a ScriptedPeer or a bound port with
 * no listener. The tests cover host normalization, connect and disconnect events, byte counters,
 * receive time-outs and resets, length-prefixed texts and streams, and the mapping of errno values
 * to Winsock-style codes and texts. Errors are compared by full message text, where possible
 * through socketErrorMessage, so a change in catalog wording fails the tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/i18n/error.h"
#include "core/link/socket_errors.h"
#include "core/link/tcp_client.h"
#include "scripted_peer.h"

namespace steelyard::link {
namespace {

using namespace std::chrono_literals;
using mainconsts::Id;
using testing::Bytes;
using testing::hex;
using testing::ScriptedPeer;

// Fills the socket-error template with the code and its text, for example 10060 with "Connection
// timed out".
std::string socketErrorMessage(int code) {
  return Exception::formatCatalog(Id::sys_socket_error, code, socketErrorText(code));
}

void connectTo(TTCPClient& client, const ScriptedPeer& peer) {
  client.SetRemote(peer.address(), peer.port());
  client.RequireConnected();
}

// Leading zeros are dropped only when all four dotted parts are numbers from 0 to 255. Anything
// else, including names, three or five parts and empty text, comes back unchanged.
TEST(TcpClient, NormalizesDottedAddressesAndKeepsNames) {
  struct Case {
    const char* given;
    const char* expected;
  };
  for (const Case& c : {Case{"192.168.001.011", "192.168.1.11"}, Case{"192.168.1.011", "192.168.1.11"},
                        // Never wrapped onto another address: such a text does not resolve.
                        Case{"192.168.1.300", "192.168.1.300"}, Case{"999.1.1.1", "999.1.1.1"},
                        Case{"10.0.0.-1", "10.0.0.-1"},
                        Case{"scale-7", "scale-7"}, Case{"localhost", "localhost"},
                        // A name of four labels stays a name (it is not turned into 0.0.0.0).
                        Case{"pos.shop.example.com", "pos.shop.example.com"}, Case{"1.2.3", "1.2.3"},
                        Case{"1.2.3.4.5", "1.2.3.4.5"}, Case{"", ""}}) {
    EXPECT_EQ(TIpSocket::NormalizeHost(c.given), c.expected) << c.given;
  }
  TTCPClient client;
  client.SetRemote("192.168.001.011", 2000);
  EXPECT_EQ(client.RemoteHost(), "192.168.1.11");
  EXPECT_EQ(client.RemotePort(), "2000");
}

TEST(TcpClient, ConnectsThroughANormalizedAddressAndCountsBytes) {
  ScriptedPeer peer;
  peer.expect("01 02 03").reply("0A 0B 0C 0D 0E");
  peer.start();
  TTCPClient client;
  int connects = 0, disconnects = 0;
  client.OnConnect = [&](TBaseSocket&) { ++connects; };
  client.OnDisconnect = [&](TBaseSocket&) { ++disconnects; };
  // The zero-padded address must be normalized to reach the peer.
  client.SetRemote("127.000.000.001", peer.port());
  client.Connect();
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ(client.LastSocketError(), 0);
  const std::uint8_t out[3] = {1, 2, 3};
  client.SendExact(out, 3);
  EXPECT_EQ(client.ReceiveOneByte(), 0x0A);
  // The next four bytes are read little-endian: 0B 0C 0D 0E gives 0x0E0D0C0B.
  EXPECT_EQ(client.ReceiveLE32(), 0x0E0D0C0Bu);
  EXPECT_EQ(client.BytesSent(), 3u);
  EXPECT_EQ(client.BytesReceived(), 5u);
  client.Close();
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.Active());
  // Each event fires once, and the disconnect comes from Close.
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(peer.finish(), "");
}

// Reserves port 2000 on some 127.0.0.x without listening, so that a connect
// there is refused whatever else runs on the machine.
struct ClosedPort {
  int fd = -1;
  std::string address;
  ClosedPort() {
    for (int last = 201; last < 254 && fd < 0; ++last) {
      const std::string a = "127.0.0." + std::to_string(last);
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(2000);
      ::inet_pton(AF_INET, a.c_str(), &sa.sin_addr);
      if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        fd = s;
        address = a;
      } else {
        ::close(s);
      }
    }
  }
  ~ClosedPort() {
    if (fd >= 0) ::close(fd);
  }
};

// Connect records the error code and text instead of throwing. RequireConnected then throws with
// the address and port in its message.
TEST(TcpClient, RequireConnectedNamesAddressAndPortWhenNothingListens) {
  ClosedPort closed;
  ASSERT_FALSE(closed.address.empty());
  TTCPClient client;
  client.SetRemote(closed.address, 2000);
  client.Connect();  // raises nothing by itself
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.LastSocketError(), WSAECONNREFUSED);
  EXPECT_EQ(client.LastSocketErrorText(), "Connection refused");
  try {
    client.RequireConnected();
    FAIL() << "connected to a closed port";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Network Connect Fail(IP:" + closed.address + ", Port:2000).");
  }
  client.Close();
  EXPECT_FALSE(client.Active());
}

// The receive gives up after about three seconds, and the test accepts 2.9 to 4.4 s before the
// 10060 error.
TEST(TcpClient, SilentPeerTimesOutAfterTheWait) {
  ScriptedPeer peer;  // sends nothing at all
  peer.start();
  TTCPClient client;
  connectTo(client, peer);
  std::uint8_t buf[4];
  const auto t0 = std::chrono::steady_clock::now();
  try {
    client.ReceiveExact(buf, 4);
    FAIL() << "no time-out";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), socketErrorMessage(10060));
    EXPECT_EQ(std::string(e.what()), "TCP/IP Socket error 10060: Connection timed out");
  }
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, 2900ms);
  EXPECT_LT(waited, 4400ms);
  EXPECT_EQ(client.LastSocketError(), WSAETIMEDOUT);
  client.Close();
  peer.finish();
}

// A 1 s gap between bytes is inside the wait, so all four bytes are gathered.
TEST(TcpClient, TrickledBytesArriveWithinTheWait) {
  ScriptedPeer peer;
  peer.reply("11").pause(1000ms).reply("22 33 44");
  peer.start();
  TTCPClient client;
  connectTo(client, peer);
  std::uint8_t buf[4];
  client.ReceiveExact(buf, 4);
  EXPECT_EQ(Bytes(buf, buf + 4), hex("11 22 33 44"));
  client.Close();
  EXPECT_EQ(peer.finish(), "");
}

// The peer closing after one of four bytes is reported as a reset, 10054, not as a time-out.
TEST(TcpClient, PeerClosingDuringAReceiveIsConnectionReset) {
  ScriptedPeer peer;
  peer.reply("01").pause(200ms).close();
  peer.start();
  TTCPClient client;
  connectTo(client, peer);
  std::uint8_t buf[4];
  try {
    client.ReceiveExact(buf, 4);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "TCP/IP Socket error 10054: Connection reset by peer");
  }
  EXPECT_EQ(client.LastSocketError(), WSAECONNRESET);
  client.Close();
  peer.finish();
}

// Sized texts are a little-endian 32-bit length and then the bytes: "hello" goes as 05 00 00 00
// and five bytes. The stream reply's length 14 05 00 00 is 1300.
TEST(TcpClient, SizedTextsAndStreams) {
  Bytes block(1300);
  // i * 7 cut to a byte gives varied content, so a misplaced piece would not compare equal.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  ScriptedPeer peer;
  peer.expect("05 00 00 00 68 65 6C 6C 6F")
      .reply("03 00 00 00 61 62 63")
      .expect(block)
      .reply(testing::concat({hex("14 05 00 00"), block}));
  peer.start();
  TTCPClient client;
  connectTo(client, peer);
  client.SendSizedText("hello");
  EXPECT_EQ(client.ReceiveSizedText(), "abc");

  MemoryStream out(block);
  client.SendFromStream(out, block.size());
  EXPECT_EQ(client.TransferTotal(), 1300u);
  EXPECT_EQ(client.TransferDone(), 1300u);
  // After the whole transfer, the reported rate is above zero.
  EXPECT_GT(client.TransferRate(), Amount());

  std::size_t receiveEvents = 0;
  client.OnReceive = [&](TBaseSocket&, const std::uint8_t*, std::size_t& n) { receiveEvents += n; };
  MemoryStream in;
  client.ReceiveSizedStream(in);
  EXPECT_EQ(in.vector(), block);
  EXPECT_EQ(receiveEvents, 1300u);  // the length itself is read with the event silenced
  client.Close();
  EXPECT_EQ(peer.finish(), "");
}

TEST(TcpClient, SendingFromAStreamThatIsTooShortIsAReadError) {
  ScriptedPeer peer;
  peer.start();
  TTCPClient client;
  connectTo(client, peer);
  MemoryStream s(hex("01 02"));
  // A stream holding 2 bytes cannot supply the 3 asked for, so the call throws.
  EXPECT_THROW(client.SendFromStream(s, 3), Exception);
  client.Close();
  EXPECT_EQ(peer.finish(), "");  // nothing was sent
}

// A client that never connected fails in both directions and records code 10057.
TEST(TcpClient, UsingAClosedClientIsASocketError) {
  TTCPClient client;
  std::uint8_t b = 0;
  EXPECT_THROW(client.ReceiveExact(&b, 1), Exception);
  EXPECT_THROW(client.SendExact(&b, 1), Exception);
  EXPECT_EQ(client.LastSocketError(), 10057);
}

// Code 0 has empty text, and unknown codes, negative ones too, give "Other Winsock error" with the
// number. Each listed code, and every code from 10035 to 10071, has its own text.
TEST(SocketErrors, TextsAndErrnoMapping) {
  EXPECT_EQ(socketErrorText(0), "");
  EXPECT_EQ(socketErrorText(10035), "Operation would block");
  EXPECT_EQ(socketErrorText(10053), "Software caused connection abort");
  EXPECT_EQ(socketErrorText(10064), "Host is down");
  EXPECT_EQ(socketErrorText(10065), "No route to host");
  EXPECT_EQ(socketErrorText(10093), "Winsock not initialized");
  EXPECT_EQ(socketErrorText(10101), "Disconnect");
  EXPECT_EQ(socketErrorText(11001), "Host not found");
  EXPECT_EQ(socketErrorText(12345), "Other Winsock error (12345)");
  EXPECT_EQ(socketErrorText(-3), "Other Winsock error (-3)");
  for (int code : {10004, 10009, 10013, 10014, 10022, 10024, 10091, 10092, 11002, 11003, 11004})
    EXPECT_EQ(socketErrorText(code).find("Other"), std::string::npos) << code;
  for (int code = 10035; code <= 10071; ++code)
    EXPECT_EQ(socketErrorText(code).find("Other"), std::string::npos) << code;

  struct Case {
    int err, code;
  };
  // ECONNRESET and EPIPE both map to 10054, and 0 maps to 0.
  for (const Case& c : {Case{ECONNREFUSED, 10061}, Case{ETIMEDOUT, 10060}, Case{ECONNRESET, 10054},
                        Case{EPIPE, 10054}, Case{EHOSTUNREACH, 10065}, Case{EHOSTDOWN, 10064},
                        Case{ENETUNREACH, 10051}, Case{EAGAIN, 10035}, Case{EINPROGRESS, 10036},
                        Case{ECONNABORTED, 10053}, Case{EADDRNOTAVAIL, 10049}, Case{0, 0}}) {
    EXPECT_EQ(winsockErrorFromErrno(c.err), c.code) << c.err;
  }
}

}  // namespace
}  // namespace steelyard::link
