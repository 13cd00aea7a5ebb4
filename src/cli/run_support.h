#pragma once
// Pieces every command that drives the job runner (or another engine on the
// main loop) needs: the station settings as the jobs see them, the
// progress bars drawn on stderr, and Ctrl-C turned into a clean stop.
#include <chrono>
#include <map>
#include <string>

#include "cli/commands.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_settings.h"
#include "core/jobs/progress_bars.h"
#include "core/store/data_folder.h"
#include "core/store/xdb_config.h"

namespace steelyard::cli {

// config.dat of the data folder (the defaults when there is none).
store::TXDBConfig& loadStationConfig(const Options& options, store::TXDBConfig& config);
jobs::JobSettings loadJobSettings(const Options& options);

// One line per bar on stderr: redrawn in place on a terminal, otherwise a
// plain line whenever a bar changes state or its job ends.
class ProgressView {
 public:
  explicit ProgressView(jobs::ProgressBarModel& model);
  // Called from the main loop: at most ten redraws a second.
  void tick(bool force = false);

 private:
  static std::string lineOf(const jobs::ProgressBar& bar, bool ended);

  jobs::ProgressBarModel& model_;
  bool tty_;
  bool dirty_ = false;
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
// stops all jobs. True when it was interrupted.
bool driveRunner(jobs::JobRunner& runner, ProgressView& view, const InterruptScope& interrupt);

}  // namespace steelyard::cli
