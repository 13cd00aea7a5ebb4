// A `steelyard-cli serve` process killed with SIGKILL while it stores a big
// PUT batch: the database holds the whole batch or none of it (with its
// idempotency answer exactly when the batch is there), and the client's
// retry with the same key then stores it once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/api/rows.h"
#include "store/temp_folder.h"

// Declared here so posix_spawn can hand the test's own environment to each child process.
extern char** environ;

namespace steelyard::api {
namespace {

namespace fs = std::filesystem;

// The path is built from the STEELYARD_BUILD_DIR macro, which the build must define; SetUp checks
// that the binary exists before running anything.
fs::path cli() { return fs::path(STEELYARD_BUILD_DIR) / "src" / "cli" / "steelyard-cli"; }

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the stream iterator starts already at its end.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program with `args`, stdout and stderr into files; its pid.
pid_t start(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
  // The argv entries point into `program` and `copies`, so both must stay alive until posix_spawn
  // returns, which they do as locals here; the list ends with nullptr as exec expects.
  std::vector<char*> argv;
  std::string program = cli().string();
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // In the child, descriptors 1 and 2 are opened on the given files and truncated on every start,
  // so out() and err() only ever hold the latest command's output.
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // posix_spawn reports failure through its return code rather than errno; the child's own exit is
  // left for waitFor.
  const int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  return pid;
}

// Returns the raw waitpid status, not the exit code; run() compares it with 0, which holds only
// for a normal exit with code 0.
int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Each test gets a fresh home folder with an initialised database and a plu:write token, all made
// through the CLI binary itself.
class PluBatchKill : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(cli())) << "steelyard-cli not built";
    ASSERT_EQ(run({"db", "init"}), 0) << readAll(err());
    ASSERT_EQ(run({"api", "token", "add", "--name", "erp", "--scope", "plu:write"}), 0) << readAll(err());
    // The token is whatever `api token add` prints on stdout; trailing whitespace such as the
    // newline is stripped so it can go into the bearer header.
    token_ = readAll(out());
    while (!token_.empty() && std::isspace(static_cast<unsigned char>(token_.back()))) token_.pop_back();
  }

  fs::path out() const { return tmp_.path() / "out.txt"; }
  fs::path err() const { return tmp_.path() / "err.txt"; }

  std::vector<std::string> withHome(std::vector<std::string> args) const {
    // --home is put before the subcommand, so every command works inside the temp folder.
    args.insert(args.begin(), {"--home", tmp_.path().string()});
    return args;
  }
  int run(const std::vector<std::string>& args) { return waitFor(start(withHome(args), out(), err())); }

  // Starts serve on a free port; returns its pid once it answers.
  pid_t serve() {
    const fs::path log = tmp_.path() / "serve.txt";
    // Port 0 lets the system choose; serve's stderr goes to serve.txt, which is polled for the URL
    // it prints, and that URL gives the real port.
    const pid_t pid = start(withHome({"serve", "--listen", "127.0.0.1:0"}), out(), log);
    const std::regex url(R"(http://127\.0\.0\.1:(\d+))");
    // 300 polls 20 ms apart wait about 6 seconds before the process is killed, reaped and the test
    // fails with the log.
    for (int i = 0; i < 300; ++i) {
      std::smatch m;
      const std::string text = readAll(log);
      if (std::regex_search(text, m, url)) {
        port_ = std::stoi(m[1]);
        return pid;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitFor(pid);
    throw std::runtime_error("serve did not start: " + readAll(log));
  }

  httplib::Result put(const std::string& body, const std::string& key) {
    // A new client on each call; the 120 s read timeout leaves room for a 30000-row batch, and the
    // killed request's result is simply dropped.
    httplib::Client c("127.0.0.1", port_);
    c.set_bearer_token_auth(token_);
    c.set_read_timeout(120, 0);
    return c.Put("/api/v1/plus", {{"Idempotency-Key", key}}, body, "application/json");
  }

  long long scalar(const std::string& sql) {
    // Read-write: after a kill, the first connection recovers the write-ahead log.
    SQLite::Database db((tmp_.path() / "DB" / "MainData.db").string(), SQLite::OPEN_READWRITE);
    SQLite::Statement q(db, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }

  store::testing::TempFolder tmp_;
  std::string token_;
  int port_ = 0;
};

constexpr int kBatch = 30000;

// Each trial writes its own PLUNO range, e.g. trial 2 gives 60001..90000, so counts never see
// earlier trials' rows; prices cycle as i % 997 / 10.0, e.g. i = 1000 gives 0.3.
std::string batch(int trial) {
  Json rows = Json::array();
  for (int i = 1; i <= kBatch; ++i)
    rows.push_back({{"PLUNO", trial * kBatch + i},
                    {"PLUNAME", "Article " + std::to_string(i)},
                    {"SLPRC", i % 997 / 10.0}});
  return rows.dump();
}

TEST_F(PluBatchKill, AKillDuringABatchLeavesAllOrNothingAndTheRetryStoresItOnce) {
  // Kills at instants from the request's start to about its end.
  const int delaysMs[] = {0, 40, 120, 250, 400, 700, 1100};
  for (int trial = 0; trial < static_cast<int>(std::size(delaysMs)); ++trial) {
    SCOPED_TRACE("kill after " + std::to_string(delaysMs[trial]) + " ms");
    const pid_t pid = serve();
    const std::string body = batch(trial);
    const std::string key = "batch-" + std::to_string(trial);
    // The thread captures body and key by reference; both outlive it because join comes before
    // they leave scope.
    std::thread client([&] { put(body, key); });
    std::this_thread::sleep_for(std::chrono::milliseconds(delaysMs[trial]));
    // SIGKILL lets serve neither finish nor roll back, so only what the database had committed can
    // be seen afterwards.
    kill(pid, SIGKILL);
    waitFor(pid);
    client.join();

    EXPECT_EQ(scalar("select count(*) from pragma_integrity_check where integrity_check <> 'ok'"), 0);
    const std::string range =
        " between " + std::to_string(trial * kBatch + 1) + " and " + std::to_string((trial + 1) * kBatch);
    const long long stored = scalar("select count(*) from XBAS_PLU_MAIN where PLUNO" + range);
    EXPECT_TRUE(stored == 0 || stored == kBatch) << stored << " of " << kBatch << " PLUs stored";
    const long long answers = scalar("select count(*) from SY_API_IDEMPOTENCY where IDEMKEY = '" + key + "'");
    // The stored idempotency answer must go with the batch: one row when all 30000 are there, none
    // when nothing is.
    EXPECT_EQ(answers, stored == kBatch ? 1 : 0);

    // The client retries with the same key: the batch is there once.
    const pid_t again = serve();
    const auto r = put(body, key);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    // The replay header appears only when the killed attempt had committed; otherwise the retry is
    // stored as a new request.
    EXPECT_EQ(r->get_header_value("Idempotent-Replayed") == "true", stored == kBatch);
    EXPECT_EQ(scalar("select count(*) from XBAS_PLU_MAIN where PLUNO" + range), kBatch);
    // The database persists across trials, so after trial n there are n + 1 batch entries in the
    // trail, one per batch whether it landed before the kill or on the retry.
    EXPECT_EQ(scalar("select count(*) from SY_AUDIT where ACTION = 'put' and SUBJECT like 'PUT%'"),
              trial + 1);
    // SIGTERM here, unlike the kill above, lets the second server stop normally before the next
    // trial starts another.
    kill(again, SIGTERM);
    waitFor(again);
  }
}

}  // namespace
}  // namespace steelyard::api
