// Several steelyard-cli processes at once on one data folder, and damaged or
// unreadable files in it: nothing another process wrote is lost, nothing
// that cannot be read is taken for missing.
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>

#include "cli_fixture.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/store/xdb_config.h"
#include "core/store/xdb_productor.h"

namespace steelyard::jobs {
namespace {

using namespace testing;

// A fixed seed makes the damaged contents the same on every run, so they can be compared byte for
// byte afterwards.
std::vector<std::uint8_t> randomBytes(std::size_t n) {
  std::mt19937 gen(7);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Nine different settings are written by concurrent processes. Each value must survive, so no
// write overwrote another's.
TEST_F(CliTest, SettingsSetAtOnceKeepEveryValue) {
  const std::vector<std::pair<std::string, std::string>> values{
      {"LFMT", "31"},        {"Qty", "5"},         {"ErrorTryInterval", "3"},
      {"ErrorTryCount", "4"}, {"ThreadCount", "7"}, {"ProgressBarColumns", "3"},
      {"MSGIdle", "20"},     {"JPGIdle", "21"},    {"MarketInfo.POSNO", "9"}};
  std::vector<std::vector<std::string>> commands;
  for (const auto& [name, value] : values) commands.push_back({"settings", "set", name, value});
  for (const CliRun& r : runAtOnce(commands)) ASSERT_EQ(r.exitCode, 0) << describe(r);

  store::TXDBConfig config;
  ASSERT_TRUE(config.loadFromFileOrRaise((home() / "config.dat").string()));
  for (const auto& [name, value] : values) EXPECT_EQ(config.getProperty(name), value) << name;
}

// Four concurrent `create-mac` runs must advance the counter to 4 and give the four scales four
// distinct addresses.
TEST_F(CliTest, CreateMacAtOnceHandsOutEveryAddressOnce) {
  std::vector<std::vector<std::string>> commands;
  for (std::size_t i = 0; i < 4; ++i)
    commands.push_back({"job", "run", "create-mac", "--addr", ip(i) + ":" + port(i), "--retries", "1"});
  for (const CliRun& r : runAtOnce(commands)) ASSERT_EQ(r.exitCode, 0) << describe(r);

  store::TXDBProductor counter;
  ASSERT_TRUE(counter.loadFromFileOrRaise((home() / "mac.dat").string()));
  EXPECT_EQ(counter.MACIndex, 4u);
  EXPECT_EQ(counter.CreateCount, 4);
  std::set<std::vector<std::uint8_t>> macs;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto record = sims_->scale(i).recordBody(link::kFileHardware, link::kRecordMacAddress);
    ASSERT_TRUE(record) << i;
    macs.insert(*record);
  }
  EXPECT_EQ(macs.size(), 4u);
}

// A `mac.dat` that cannot be read stops the command, which names the file, and the bytes stay
// exactly as they were.
TEST_F(CliTest, DamagedMacFileStopsCreateMacAndIsKept) {
  fs::create_directories(home());
  const auto damaged = randomBytes(100);
  writeBytes(home() / "mac.dat", damaged);
  const CliRun r = run({"job", "run", "create-mac", "--addr", ip(0) + ":" + port(0)});
  EXPECT_NE(r.exitCode, 0) << describe(r);
  EXPECT_NE(r.err.find("mac.dat"), std::string::npos) << describe(r);
  EXPECT_EQ(bytesOf(readAll(home() / "mac.dat")), damaged);
}

// Runs before any data folder exists, and one run leaves `MACIndex` at 1.
TEST_F(CliTest, CreateMacMakesTheDataFolder) {
  const CliRun r = run({"job", "run", "create-mac", "--addr", ip(1) + ":" + port(1), "--retries", "1"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  store::TXDBProductor counter;
  ASSERT_TRUE(counter.loadFromFileOrRaise((home() / "mac.dat").string()));
  EXPECT_EQ(counter.MACIndex, 1u);
}

// Eight concurrent `scale add` runs on a data folder that does not exist yet. All eight must end
// up in the list.
TEST_F(CliTest, ScaleAddAtOnceOnANewFolderStoresEveryScale) {
  std::vector<std::vector<std::string>> commands;
  for (int n = 1; n <= 8; ++n) commands.push_back({"scale", "add", "--no", std::to_string(n), "--addr", "10.0.0." + std::to_string(n)});
  for (const CliRun& r : runAtOnce(commands)) ASSERT_EQ(r.exitCode, 0) << describe(r);
  const CliRun list = run({"scale", "list"});
  ASSERT_EQ(list.exitCode, 0) << describe(list);
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 9) << describe(list);  // header + 8
}

// A database filled with random bytes makes `scale list` fail.
TEST_F(CliTest, RecreateMovesADamagedDatabaseAsideAndStartsFresh) {
  const fs::path db = home() / "DB" / "MainData.db";
  fs::create_directories(db.parent_path());
  const auto damaged = randomBytes(4096);
  writeBytes(db, damaged);
  ASSERT_NE(run({"scale", "list"}).exitCode, 0);

  // `recreate` keeps exactly one `MainData.db.damaged-*` file with the original bytes, and the
  // fresh database then works.
  const CliRun r = run({"db", "recreate", "--yes"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(db.parent_path()))
    if (e.path().filename().string().starts_with("MainData.db.damaged-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u) << describe(r);
  EXPECT_EQ(bytesOf(readAll(kept[0])), damaged);
  EXPECT_EQ(run({"scale", "list"}).exitCode, 0);
}

// A zero-length database file is treated as a new database, not a damaged one.
TEST_F(CliTest, AnEmptyDatabaseFileIsANewDatabase) {
  const fs::path db = home() / "DB" / "MainData.db";
  fs::create_directories(db.parent_path());
  writeBytes(db, {});
  const CliRun add = run({"scale", "add", "--no", "1", "--addr", "10.0.0.1"});
  ASSERT_EQ(add.exitCode, 0) << describe(add);
  const CliRun list = run({"scale", "list"});
  EXPECT_EQ(unmatched(list.out, {"1\\s+10\\.0\\.0\\.1\\s+1"}), std::nullopt) << describe(list);
}

// A credentials file the command cannot read (another user's, mode 0600)
// is not a missing one: the save refuses and the file stays.
TEST_F(CliTest, UnreadableCredentialsAreNeverDeleted) {
  // Setting the Wi-Fi password creates `credentials.dat`.
  ASSERT_EQ(run({"settings", "set", "MarketInfo.WiFiNodePwd", "secret"}).exitCode, 0);
  const fs::path credentials = home() / "credentials.dat";
  ASSERT_TRUE(fs::exists(credentials));
  const std::string before = readAll(credentials);
  // root reads every file: the command then runs as another user.
  if (::geteuid() == 0) {
    // As root, the command runs as user 65534. That user can pass through the folders and read
    // `config.dat` but still cannot read `credentials.dat`.
    fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(home(), fs::perms::all);
    fs::permissions(home() / "config.dat", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    runAs_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else {
    // Otherwise every permission is taken from the credentials file.
    fs::permissions(credentials, fs::perms::none);
  }
  const CliRun r = run({"settings", "set", "Qty", "1"});
  runAs_.clear();
  EXPECT_NE(r.exitCode, 0) << describe(r);
  EXPECT_NE(r.err.find("credentials.dat"), std::string::npos) << describe(r);
  // The owner's read and write are restored so that the test itself can read the file back.
  fs::permissions(credentials, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readAll(credentials), before);
}


// A stored value the jobs cannot use (ThreadCount 0 would leave every job
// waiting for ever) runs as its default, with one note in the run log.
TEST_F(CliTest, StoredThreadCountBelowOneRunsWithTheDefaultAndOneNote) {
  // `ThreadCount` 0 is saved straight into `config.dat` through `TXDBConfig`.
  fs::create_directories(home());
  {
    store::TXDBConfig config;
    config.ThreadCount = 0;
    ASSERT_TRUE(config.SaveToFile((home() / "config.dat").string()));
  }
  // The job runs against two addresses, yet the note must appear only once.
  const CliRun r = run({"job", "run", "delete-plu-file", "--addr", ip(2) + ":" + port(2), "--addr",
                        ip(3) + ":" + port(3), "--retries", "1"});
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::string note = "ThreadCount: the stored value 0 is outside 1..1000; the default 20 is used";
  std::size_t notes = 0;
  // Each search starts one character after the last match, counting every occurrence of the note.
  for (std::size_t at = r.out.find(note); at != std::string::npos; at = r.out.find(note, at + 1)) ++notes;
  EXPECT_EQ(notes, 1u) << describe(r);
  // Both deletions must finish under the default thread count.
  EXPECT_EQ(unmatched(r.out, {".*删除商品档 功能执行完成\\.", ".*删除商品档 功能执行完成\\."}), std::nullopt)
      << describe(r);
}

// A `config.dat` of random bytes makes `settings show` and `settings get` fail, print nothing on
// stdout, and name the file on stderr.
TEST_F(CliTest, ShowAndGetRefuseADamagedSettingsFile) {
  fs::create_directories(home());
  writeBytes(home() / "config.dat", randomBytes(100));
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"settings", "show"}, std::vector<std::string>{"settings", "get", "ThreadCount"}}) {
    const CliRun r = run(command);
    EXPECT_NE(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, "") << describe(r);
    EXPECT_NE(r.err.find("config.dat"), std::string::npos) << describe(r);
  }
}

// Commands that only read work on a data folder they cannot write (here
// one of another user, or made read-only) when there is nothing to upgrade.
TEST_F(CliTest, ReadingCommandsWorkOnAReadOnlyFolder) {
  // The database and settings are created while the folder is still writable.
  ASSERT_EQ(run({"scale", "add", "--no", "3", "--addr", "10.0.0.3"}).exitCode, 0);
  ASSERT_EQ(run({"settings", "set", "Qty", "4"}).exitCode, 0);
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  if (::geteuid() == 0) {
    // root writes everywhere: the commands run as another user.
    fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    runAs_ = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  // The files are made read-only before their folders, since changing a file's mode needs no write
  // permission on its folder.
  for (const fs::path& p : {home() / "DB" / "MainData.db", home() / "config.dat"})
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const fs::path& p : {home() / "DB", home()}) fs::permissions(p, readOnly);
  const CliRun list = run({"scale", "list"});
  const CliRun show = run({"settings", "get", "Qty"});
  runAs_.clear();
  // The owner gets write permission back before any check, so the folder is writable again
  // whatever the checks find.
  for (const fs::path& p : {home(), home() / "DB"}) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(list.exitCode, 0) << describe(list);
  EXPECT_EQ(unmatched(list.out, {"3\\s+10\\.0\\.0\\.3\\s+1"}), std::nullopt) << describe(list);
  EXPECT_EQ(show.exitCode, 0) << describe(show);
  // `settings get` prints only the stored value, followed by a newline.
  EXPECT_EQ(show.out, "4\n") << describe(show);
}

}  // namespace
}  // namespace steelyard::jobs
