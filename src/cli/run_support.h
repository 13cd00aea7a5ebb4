#pragma once
// Pieces every command that drives the job runner (or another engine on the
// main loop) needs: the station settings as the jobs see them, the
// progress bars drawn on stderr, and Ctrl-C turned into a clean stop.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/jobs/download_thread.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_settings.h"
#include "core/jobs/progress_bars.h"
#include "core/store/data_folder.h"
#include "core/store/xdb_config.h"

namespace steelyard::cli {

// The exit codes of steelyard-cli (docs/cli.md lists them).
enum ExitCode : int {
  kExitDone = 0,     // everything asked was done
  kExitFailed = 1,   // a failure: nothing, or only whole units, done
  kExitUsage = 2,    // the command line was wrong
  kExitSkipped = 3,  // done, but records were skipped or texts cut (the run log says how many)
};
// Done, with or without skipped records: what was received may be kept.
inline bool completed(int exitCode) { return exitCode == kExitDone || exitCode == kExitSkipped; }

// config.dat of the data folder (the defaults when there is none).
store::TXDBConfig& loadStationConfig(const Options& options, store::TXDBConfig& config);
// --retries N and --deadline SECONDS, taken by every command (the
// program's own options, also after the command's name).
void addRunBoundOptions(CLI::App& app, Options& options);

// The settings as the jobs see them. A stored value outside its range
// (ThreadCount 0) is used as its default; `notes` gets one line for each,
// for the run log. A command-line run has no operator to stop it, so it is
// bounded: ErrorTryCount 0 ("no limit") becomes the station's
// Unattended.Retries and the run's deadline is Unattended.DeadlineSeconds;
// --retries and --deadline override both.
jobs::JobSettings loadJobSettings(const Options& options, std::vector<std::string>& notes);

// Hands the MAC address jobs the counter of the folder's mac.dat. A mac.dat
// that cannot be read raises here, before any scale is touched; the folder
// is made as db init makes it.
void useMacFile(const store::DataFolder& folder);

// The address of a single-scale command: IP or IP:PORT (`port` when the
// text names none), the IP in its plain form; anything else raises the
// catalog's invalid-address text before a connection is tried.
jobs::ScaleAddress scaleAddressArg(const std::string& text, std::uint16_t port);

// One line per bar on stderr: redrawn in place on a terminal, otherwise a
// plain line whenever a bar changes state or its job ends. A run of more
// than kSummaryAbove jobs gets one summary line instead (how many jobs
// ended, how many are in each state) when those counts changed, at most
// ten a second.
class ProgressView {
 public:
  // scaleTitle: shown in place of every bar's title, for a run whose job
  // carries something else in the scale-number slot (the receiving jobs
  // carry the file number there).
  explicit ProgressView(jobs::ProgressBarModel& model, std::optional<std::string> scaleTitle = std::nullopt);
  // Called from the main loop: at most ten redraws a second.
  void tick(bool force = false);

  static constexpr std::size_t kSummaryAbove = 50;

 private:
  std::string lineOf(const jobs::ProgressBar& bar, bool ended) const;
  bool summarising() const { return model_.bars().size() > kSummaryAbove; }
  std::string summaryLine() const;

  jobs::ProgressBarModel& model_;
  std::optional<std::string> scaleTitle_;
  bool tty_;
  bool dirty_ = false;
  bool summaryDirty_ = false;
  int drawnLines_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::map<int, jobs::BarState> lastState_;
};

// While it lives, the first Ctrl-C only raises a flag (the command stops
// cleanly); a second one ends the program at once.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
  bool requested() const;

 private:
  void (*previous_)(int);
};

// Processes hand-overs until every job has ended, drawing the bars; Ctrl-C
// and the run's deadline (runDeadline, with a run-log line) stop all jobs.
// True when it was interrupted either way.
bool driveRunner(jobs::JobRunner& runner, ProgressView& view, const InterruptScope& interrupt);

// The jobs of one run as they end (it takes the runner's onJobEnded), and
// the run's exit code.
class RunTally {
 public:
  // `jobs`: how many jobs the run launches.
  RunTally(jobs::JobRunner& runner, std::size_t jobs);
  // kExitFailed when a job failed or never ran, or the run was interrupted
  // (after a run-log line naming the scales not done); else kExitSkipped
  // (after a run-log line with the number) when any job skipped records or
  // cut texts; else kExitDone.
  int exitCode(bool interrupted) const;

 private:
  jobs::JobRunner& runner_;
  std::size_t jobs_;
  std::size_t ended_ = 0;
  std::vector<std::string> failed_;  // "number-address" of each job that failed
  long long skipped_ = 0;
};

}  // namespace steelyard::cli
