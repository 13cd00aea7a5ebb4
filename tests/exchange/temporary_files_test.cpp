// Every writer that replaces a file through a temporary sweeps the
// temporaries that killed processes left beside that file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/exchange/export_file.h"
#include "core/i18n/ini_file.h"
#include "core/i18n/temporary_file.h"
#include "core/jobs/stream_target.h"
#include "core/link/memory_stream.h"
#include "core/store/atomic_file.h"
#include "exchange_test_support.h"

namespace steelyard::exchange {
namespace {

namespace fs = std::filesystem;

// A process that has ended: its temporaries are stale.
pid_t endedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// "<path>.<pid>.tmp", as the process `pid` would have left it.
fs::path leftBy(const fs::path& path, pid_t pid) {
  const fs::path temporary = path.string() + "." + std::to_string(pid) + ".tmp";
  std::ofstream(temporary) << "half written";
  return temporary;
}

using TemporaryFilesTest = testing::StationTest;

TEST_F(TemporaryFilesTest, EachWriterSweepsTheStaleTemporariesOfItsFileAndKeepsALiveProcesssOne) {
  const struct {
    const char* writer;
    std::function<void(const std::string& path)> write;
  } writers[] = {
      {"settings file", [](const std::string& path) { ASSERT_TRUE(store::writeFileAtomically(path, {})); }},
      {"ini file", [](const std::string& path) { i18n::IniFile().save(path); }},
      {"memory stream", [](const std::string& path) { link::MemoryStream().saveToFile(path); }},
      {"export",
       [](const std::string& path) {
         ExportFile file(path);
         file.stream() << "exported";
         file.commit();
       }},
      {"received file", [](const std::string& path) { jobs::ReceiveFile(path).save(); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.writer);
    const fs::path path = folder.root() / w.writer;
    const fs::path stale = leftBy(path, endedProcess());
    const fs::path live = leftBy(path, ::getppid());  // a save under way in another process
    const fs::path other = leftBy(folder.root() / "another file", endedProcess());
    w.write(path.string());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(i18n::temporaryPathFor(path.string())));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other)) << "a temporary of another file is not this writer's";
    fs::remove(live);
    fs::remove(other);
  }
}

}  // namespace
}  // namespace steelyard::exchange
