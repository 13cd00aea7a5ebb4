/*
 * Turns the desktop program's argv into a DesktopCommandLine. Help and version set the action,
 * --home sets home, and the recognised Qt options are copied into qtArgs after argv[0], so Qt sees
 * only those. Any other argument, or a missing value, stops parsing at once and returns a
 * UsageError that carries the message. Parsing goes on after -h or --version, so a bad argument
 * later on still refuses.
 */
#include "gui/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace steelyard::gui {

const char* const kDesktopHelp =
    "The Steelyard desktop station: PLUs, departments, groups, taxes, promotions, clerks, keys,\n"
    "texts, logos and scale parameters kept in a local database, sent to networked label scales;\n"
    "sales collected, labels designed, sales reported.\n"
    "Usage: steelyard [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --version                   Display program version information and exit\n"
    "  --home DIR                  The data folder (overrides $STEELYARD_HOME)\n"
    "\n"
    "The data folder is --home, else $STEELYARD_HOME, else $XDG_DATA_HOME/steelyard\n"
    "(~/.local/share/steelyard). Qt's own options (-platform, -style, ...) are passed to Qt.\n";

namespace {

// Qt's documented application options: those that take a value, then the flags.
constexpr std::array<std::string_view, 12> kQtWithValue = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin",
    "-style",    "-stylesheet",         "-session",       "-display",
    "-geometry", "-qwindowgeometry",    "-qwindowicon",   "-qwindowtitle"};
// Qt flags that take no value.
constexpr std::array<std::string_view, 4> kQtFlags = {"-reverse", "-widgetcount", "-nograb", "-dograb"};

// Exact match only, so a joined form such as "-style=fusion" is not found and gets refused.
template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view option) {
  return std::find(names.begin(), names.end(), option) != names.end();
}

// A fresh result, so anything gathered before the refusal (home, qtArgs, action) is dropped.
DesktopCommandLine refused(std::string error) {
  DesktopCommandLine line;
  line.action = DesktopCommandLine::Action::UsageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

DesktopCommandLine parseDesktopCommandLine(int argc, const char* const* argv) {
  DesktopCommandLine line;
  // Qt expects the program name first. With argc 0 a fixed name stands in.
  line.qtArgs.emplace_back(argc > 0 ? argv[0] : "steelyard");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      // The last of help and version wins, e.g. "--version -h" gives Help.
      line.action = DesktopCommandLine::Action::Help;
    } else if (arg == "--version") {
      line.action = DesktopCommandLine::Action::Version;
    } else if (arg == "--home" || arg.starts_with("--home=")) {
      std::string_view value;
      if (arg == "--home") {
        if (i + 1 >= argc) return refused("--home: 1 required DIR missing");
        // The next argument is taken as it is, even if it starts with '-': "--home --version" sets
        // home to "--version".
        value = argv[++i];
      } else {
        // Skips the 7 characters of "--home=": "--home=/srv/d" gives "/srv/d".
        value = arg.substr(7);
      }
      // Refuses both "--home=" and an empty separate value.
      if (value.empty()) return refused("--home: the data folder must not be empty");
      // If --home is given more than once, the last one counts.
      line.home = std::string(value);
    } else if (among(kQtWithValue, arg)) {
      if (i + 1 >= argc) return refused(std::string(arg) + ": 1 required value missing");
      line.qtArgs.emplace_back(arg);
      // The value is passed to Qt as it is, whatever it looks like.
      line.qtArgs.emplace_back(argv[++i]);
    } else if (among(kQtFlags, arg)) {
      line.qtArgs.emplace_back(arg);
    } else {
      return refused("The following argument was not expected: " + std::string(arg));
    }
  }
  return line;
}

}  // namespace steelyard::gui
