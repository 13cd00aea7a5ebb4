#pragma once
// The station reports socket failures with the Windows Sockets numbers and
// texts operators know (10060 "Connection timed out", ...). POSIX errno
// values are mapped onto those numbers here.
#include <string>

namespace steelyard::link {

inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAHOST_NOT_FOUND = 11001;

// The text of a Winsock code: "" for 0, the customary short description for
// the known codes, "Other Winsock error (<code>)" for anything else.
std::string socketErrorText(int code);
// The Winsock number for a POSIX errno value; values without a Winsock
// counterpart are returned unchanged (shown as "Other Winsock error (n)").
int winsockErrorFromErrno(int err);

}  // namespace steelyard::link
