#pragma once
// The general exception type: its message is a catalog text, formatted with
// the arguments the text names (printf style, checked at run time).
#include <stdexcept>
#include <string>

#include <fmt/printf.h>

#include "core/i18n/mainconsts.h"

namespace steelyard {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}

  template <typename... Args>
  static Exception fromCatalog(mainconsts::Id id, const Args&... args) {
    return Exception(formatCatalog(id, args...));
  }

  // The arguments travel type-erased to one compiled formatter, so a unit
  // that raises a catalog error does not compile printf's machinery again.
  template <typename... Args>
  static std::string formatCatalog(mainconsts::Id id, const Args&... args) {
    return formatCatalogArgs(id, fmt::make_printf_args(args...));
  }
  static std::string formatCatalogArgs(mainconsts::Id id, fmt::printf_args args);
};

// A read past the end of a stream: a record or file shorter than its layout.
class EStreamReadError : public Exception {
 public:
  using Exception::Exception;
};

// A failure of the link to a scale: no connection, a time-out, a cut
// connection, an error status or an unexpected reply. Only these are worth
// another attempt; any other failure is the station's own (a value, the
// database, an address), which another attempt could only repeat.
class ELinkFailure : public Exception {
 public:
  using Exception::Exception;

  template <typename... Args>
  static ELinkFailure fromCatalog(mainconsts::Id id, const Args&... args) {
    return ELinkFailure(formatCatalog(id, args...));
  }
};

// Raised by the socket layer for failures of the socket library itself.
class ESocketError : public ELinkFailure {
 public:
  using ELinkFailure::ELinkFailure;
};

}  // namespace steelyard
