#pragma once
// The desktop's command line: --home DIR as steelyard-cli takes it, help and
// version, and Qt's own options for the windows; anything else is refused.
#include <string>
#include <vector>

namespace steelyard::gui {

struct DesktopCommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  std::string home;                 // empty: STEELYARD_HOME or the user's data folder
  std::vector<std::string> qtArgs;  // argv[0] and the options Qt takes
  std::string error;                // for UsageError, the refusal
};

DesktopCommandLine parseDesktopCommandLine(int argc, const char* const* argv);

// The help text and the refusal's hint, as printed.
extern const char* const kDesktopHelp;

}  // namespace steelyard::gui
