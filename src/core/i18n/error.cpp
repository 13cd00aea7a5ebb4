#include "core/i18n/error.h"

namespace steelyard {

std::string Exception::formatCatalogArgs(mainconsts::Id id, fmt::printf_args args) {
  try {
    return fmt::vsprintf(mainconsts::printfFormat(mainconsts::text(id)), args);
  } catch (const fmt::format_error&) {
    // A translation whose placeholders do not match its arguments falls
    // back to the default text rather than losing the message.
    return fmt::vsprintf(mainconsts::printfFormat(mainconsts::defaultText(id)), args);
  }
}

}  // namespace steelyard
