/*
 * Translates between POSIX errno values and the Windows Sockets error numbers, and gives each
 * number its text. winsockErrorFromErrno folds errno values onto Winsock numbers, with several
 * errno values sharing one number, and passes unknown values through unchanged. socketErrorText
 * turns a number into its text. Callers map an errno first and then take its text, so both lookups
 * must agree on the numbers they use.
 */
#include "core/link/socket_errors.h"

#include <cerrno>

namespace steelyard::link {

// A plain switch lookup. Code 0 gives the empty text, so a cleared error carries no text. Any code
// not listed, including an errno value passed through unmapped by winsockErrorFromErrno, reaches
// the default branch.
std::string socketErrorText(int code) {
  switch (code) {
    case 0: return "";
    case 10004: return "Interrupted function call";
    case 10009: return "Bad file descriptor";
    case 10013: return "Permission denied";
    case 10014: return "Bad address";
    case 10022: return "Invalid argument";
    case 10024: return "Too many open files";
    case 10035: return "Operation would block";
    case 10036: return "Operation now in progress";
    case 10037: return "Operation already in progress";
    case 10038: return "Socket operation on non-socket";
    case 10039: return "Destination address required";
    case 10040: return "Message too long";
    case 10041: return "Protocol wrong type for socket";
    case 10042: return "Bad protocol option";
    case 10043: return "Protocol not supported";
    case 10044: return "Socket type not supported";
    case 10045: return "Operation not supported";
    case 10046: return "Protocol family not supported";
    case 10047: return "Address family not supported by protocol family";
    case 10048: return "Address already in use";
    case 10049: return "Cannot assign requested address";
    case 10050: return "Network is down";
    case 10051: return "Network is unreachable";
    case 10052: return "Network dropped connection on reset";
    case 10053: return "Software caused connection abort";
    case 10054: return "Connection reset by peer";
    case 10055: return "No buffer space available";
    case 10056: return "Socket is already connected";
    case 10057: return "Socket is not connected";
    case 10058: return "Cannot send after socket shutdown";
    case 10059: return "Too many references";
    case 10060: return "Connection timed out";
    case 10061: return "Connection refused";
    case 10062: return "Cannot translate name";
    case 10063: return "Name too long";
    case 10064: return "Host is down";
    case 10065: return "No route to host";
    case 10066: return "Directory not empty";
    case 10067: return "Too many processes";
    case 10068: return "User quota exceeded";
    case 10069: return "Disk quota exceeded";
    case 10070: return "Stale file handle reference";
    case 10071: return "Item is remote";
    case 10091: return "Network subsystem is unavailable";
    case 10092: return "Winsock.dll version out of range";
    case 10093: return "Winsock not initialized";
    case 10101: return "Disconnect";
    case 11001: return "Host not found";
    case 11002: return "Nonauthoritative host not found";
    case 11003: return "This is a nonrecoverable error";
    case 11004: return "Valid name, no data record of requested type";
    // Example: 9999 gives "Other Winsock error (9999)"; the number is kept so that an unlisted
    // code can still be told apart from others.
    default: return "Other Winsock error (" + std::to_string(code) + ")";
  }
}

// Several errno values collapse onto one number: EACCES and EPERM both give 10013, EMFILE and
// ENFILE both give 10024, ENOBUFS and ENOMEM both give 10055. The result is fed to
// socketErrorText, so every number returned here that has a text case there shows that text.
int winsockErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EAGAIN: return WSAEWOULDBLOCK;  // EWOULDBLOCK is the same value on Linux
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    // A send to a peer that has already closed fails with EPIPE; it is grouped with ECONNRESET so
    // both read as "Connection reset by peer".
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    // ELOOP is reported as 10062, "Cannot translate name", by this table.
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    // On Linux errno values lie far below 10004, so an unmapped value passed through here cannot
    // collide with a listed Winsock code and falls to the default text.
    default: return err;
  }
}

}  // namespace steelyard::link
