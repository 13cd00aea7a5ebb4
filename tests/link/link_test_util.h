#pragma once
// Small helpers the link tests share.
#include <functional>
#include <string>

#include "core/i18n/error.h"

namespace steelyard::link::testing {

// The message of the Exception `fn` throws, or "<no error>": the tests
// compare whole catalog texts, not just that something was thrown.
inline std::string messageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace steelyard::link::testing
