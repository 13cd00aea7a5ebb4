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

  template <typename... Args>
  static std::string formatCatalog(mainconsts::Id id, const Args&... args) {
    try {
      return fmt::sprintf(mainconsts::printfFormat(mainconsts::text(id)), args...);
    } catch (const fmt::format_error&) {
      // A translation whose placeholders do not match its arguments falls
      // back to the default text rather than losing the message.
      return fmt::sprintf(mainconsts::printfFormat(mainconsts::defaultText(id)), args...);
    }
  }
};

// A read past the end of a stream: a record or file shorter than its layout.
class EStreamReadError : public Exception {
 public:
  using Exception::Exception;
};

// Raised by the socket layer for failures of the socket library itself.
class ESocketError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace steelyard
