// The desktop's command line: --home as the CLI takes it, unknown options
// refused before any window opens, and the program keeping its data where
// --home says.
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

#include "gui/command_line.h"
#include "gui_test_support.h"
#include "jobs/job_test_support.h"

namespace steelyard::gui {
namespace {

namespace fs = std::filesystem;
using Action = DesktopCommandLine::Action;

// Puts the program name in front as argv[0], which is why the expected qtArgs counts below include
// one for it.
DesktopCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "steelyard");
  return parseDesktopCommandLine(static_cast<int>(args.size()), args.data());
}

// Each case gives the parsed action, the home taken and how many arguments are left for Qt; --home
// takes its value as the next word or after =, Qt's own -platform and -reverse pass through, and a
// missing or empty value, a lone -platform or a bare word is a usage error.
TEST(DesktopCommandLine, TakesHomeHelpVersionAndQtsOptionsAndRefusesTheRest) {
  const struct {
    std::vector<const char*> args;
    Action action;
    const char* home;
    std::size_t qtArgs;  // argv[0] included; none for a refusal
  } cases[] = {
      {{}, Action::Run, "", 1},
      {{"--home", "/srv/shop"}, Action::Run, "/srv/shop", 1},
      {{"--home=/srv/shop", "-platform", "offscreen"}, Action::Run, "/srv/shop", 3},
      {{"-reverse"}, Action::Run, "", 2},
      {{"--help"}, Action::Help, "", 1},
      {{"--version"}, Action::Version, "", 1},
      {{"--bogus"}, Action::UsageError, "", 0},
      {{"--home"}, Action::UsageError, "", 0},
      {{"--home="}, Action::UsageError, "", 0},
      {{"-platform"}, Action::UsageError, "", 0},
      {{"shop"}, Action::UsageError, "", 0},
  };
  for (const auto& c : cases) {
    const DesktopCommandLine line = parse(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.home, c.home) << shown;
    EXPECT_EQ(line.qtArgs.size(), c.qtArgs) << shown;
    // An error text is set exactly for the usage errors.
    EXPECT_EQ(line.error.empty(), c.action != Action::UsageError) << shown;
  }
}

// Runs the built desktop program twice: an unknown option must end it with code 2 and name the
// option on stderr, and with both STEELYARD_HOME and --home given the database must appear under
// the --home folder while the other folder is never made.
TEST(DesktopCommandLine, TheProgramRefusesAnUnknownOptionAndKeepsItsDataInHome) {
  QProcess bogus;
  bogus.start(STEELYARD_DESKTOP, {"--bogus"});
  ASSERT_TRUE(bogus.waitForFinished(10000));
  EXPECT_EQ(bogus.exitCode(), 2);
  EXPECT_TRUE(bogus.readAllStandardError().contains("--bogus"));

  const fs::path home = jobs::testing::uniqueTempDir("sy-desk-home");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("STEELYARD_HOME", QString::fromStdString((home / "not-this-one").string()));
  QProcess desk;
  desk.setProcessEnvironment(env);
  desk.start(STEELYARD_DESKTOP, {"--home", QString::fromStdString(home.string())});
  ASSERT_TRUE(desk.waitForStarted(10000));
  // Waits up to 20 seconds for the database file, then kills the program whatever the outcome so
  // no process outlives the test, and only then checks.
  const bool opened = testing::waitUntil([&] { return fs::exists(home / "DB" / "MainData.db"); }, 20000);
  desk.kill();
  desk.waitForFinished(10000);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(fs::exists(home / "not-this-one"));
  fs::remove_all(home);
}

}  // namespace
}  // namespace steelyard::gui
