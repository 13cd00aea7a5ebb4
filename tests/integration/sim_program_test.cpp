// steelyard-sim's own command line: a usage error exits with 2 and says
// what was wrong, as steelyard-cli's do; help exits with 0.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli_fixture.h"

namespace steelyard::jobs::testing {
namespace {

TEST(SimProgram, AUsageErrorExitsWithTwoAndNamesWhatWasWrong) {
  const fs::path program = fs::path(STEELYARD_BUILD_DIR) / "src" / "sim" / "steelyard-sim";
  const fs::path err = uniqueTempDir("sy-sim-usage") / "stderr";
  const struct {
    const char* args;
    int exitCode;
    const char* said;
  } cases[] = {
      {"--bogus", 2, "--bogus"},
      {"--port many", 2, "--port"},
      {"--listen 127.0.1.9-127.0.1.1", 2, "runs backwards"},
      {"--fault delay=soon", 2, "delay=soon"},
      {"--fault 127.0.1.1@nonsense", 2, "nonsense"},
      {"--help", 0, "--fault"},
  };
  for (const auto& c : cases) {
    const std::string command = program.string() + " " + c.args + " >" + err.string() + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.args;
    EXPECT_NE(readAll(err).find(c.said), std::string::npos) << c.args << ": " << readAll(err);
  }
  fs::remove_all(err.parent_path());
}

}  // namespace
}  // namespace steelyard::jobs::testing
