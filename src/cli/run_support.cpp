/*
 * Implements the shared plumbing of runner-driven commands: station settings, the MAC source,
 * checking a scale address, progress drawing, Ctrl-C handling and the exit code. ProgressView
 * learns of bar changes through the model's listener, but on a terminal it draws only from tick.
 * driveRunner calls tick on every pass of the runner's wait loop and once more, forced, at the
 * end. driveRunner returns whether the run was stopped, which is the value RunTally::exitCode
 * takes. A file-level counter is shared by the signal handler and every InterruptScope.
 */
#include "cli/run_support.h"

#include "core/jobs/mac_job.h"
#include "core/store/xdb_productor.h"

#include <unistd.h>

#include <csignal>
#include <iostream>

#include <fmt/format.h>

#include "core/i18n/error.h"
#include "core/jobs/station_settings.h"
#include "core/link/ipv4_address.h"
#include "core/store/station_options.h"

namespace steelyard::cli {

namespace {
// volatile sig_atomic_t is the object type a signal handler may portably write. Each
// InterruptScope sets it back to zero.
volatile std::sig_atomic_t interruptCount = 0;
void onRunInterrupt(int) {
  // Written as an assignment rather than ++, because increment of a volatile object is deprecated
  // in C++20.
  interruptCount = interruptCount + 1;
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program at once
}
}  // namespace

store::TXDBConfig& loadStationConfig(const Options& options, store::TXDBConfig& config) {
  const store::DataFolder folder = store::DataFolder::locate(options.home);
  config.LoadFromFile(folder.configFile().string());  // a missing file leaves the defaults
  return config;
}

void addRunBoundOptions(CLI::App& app, Options& options) {
  // A command's own options come first; these are found after its name too.
  app.fallthrough();
  app.add_option("--retries", options.retries,
                 "Retries of a job after a failed attempt, 0 = no limit (default: ErrorTryCount, or "
                 "Unattended.Retries where that is 0)")
      ->check(CLI::Range(0, 1000000));
  // The upper bound of 864000 seconds is ten days (10 × 86400).
  app.add_option("--deadline", options.deadlineSeconds,
                 "Seconds the whole run may take; then every job still running is stopped, 0 = none "
                 "(default: Unattended.DeadlineSeconds)")
      ->check(CLI::Range(0, 864000));
}

jobs::JobSettings loadJobSettings(const Options& options, std::vector<std::string>& notes) {
  store::TXDBConfig config;
  loadStationConfig(options, config);
  // Replaces the contents of notes rather than appending to them.
  notes = config.loadNotes();
  // The data folder is located again from options.home, the same way loadStationConfig located it.
  return jobs::unattendedJobSettings(config, store::DataFolder::locate(options.home), options.retries,
                                     options.deadlineSeconds);
}

void useMacFile(const store::DataFolder& folder) {
  folder.ensureFolders();
  auto productor = std::make_shared<store::TXDBProductor>();
  // If reading mac.dat raises, the next line never runs, so the previously installed MAC source
  // stays in place.
  productor->loadFromFileOrRaise(folder.macFile().string());
  jobs::setMacAddressSource(std::make_shared<jobs::ProductorMacSource>(productor));
}

jobs::ScaleAddress scaleAddressArg(const std::string& text, std::uint16_t port) {
  jobs::ScaleAddress address = jobs::splitScaleAddress(text, port);
  // An empty result means the host is not an IPv4 address. The port chosen by splitScaleAddress is
  // kept as it is.
  const auto plain = link::normalizeIPv4(address.host);
  if (!plain) throw Exception::fromCatalog(mainconsts::Id::err_store_address_invalid, text);
  address.host = *plain;
  return address;
}

// ---- ProgressView --------------------------------------------------------------

ProgressView::ProgressView(jobs::ProgressBarModel& model, std::optional<std::string> scaleTitle)
    : model_(model), scaleTitle_(std::move(scaleTitle)), tty_(::isatty(STDERR_FILENO) == 1) {
  // The listener captures this, so the view must stay alive for as long as the model may call it.
  model.addListener([this](jobs::BarChange change, const jobs::ProgressBar* bar) {
    // There are three modes. Summary mode and plain-line mode react only to an end or a state
    // change, and ignore percent-only updates. Terminal mode just marks the view dirty for tick.
    // lastState_[id] inserts a default entry for an unseen id, so a bar's first update is compared
    // against a default-constructed state.
    if (summarising()) {
      // A thousand bars: their states' counts, not a line per bar or percent.
      if (bar && (change == jobs::BarChange::Ended ||
                  (change == jobs::BarChange::Updated && lastState_[bar->id] != bar->state))) {
        lastState_[bar->id] = bar->state;
        summaryDirty_ = true;
      }
    } else if (tty_) {
      dirty_ = true;
    } else if (bar && (change == jobs::BarChange::Ended ||
                       (change == jobs::BarChange::Updated && lastState_[bar->id] != bar->state))) {
      lastState_[bar->id] = bar->state;
      std::cerr << lineOf(*bar, change == jobs::BarChange::Ended) << '\n';
    }
  });
}

void ProgressView::tick(bool force) {
  // Outside summary mode, a non-terminal view always returns here, because the listener has
  // already printed its lines.
  if (!(summarising() ? summaryDirty_ : tty_ && dirty_)) return;
  const auto now = std::chrono::steady_clock::now();
  // The 100 ms gap gives at most ten draws a second. force skips only the gap, not the dirty
  // check.
  if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  if (summarising()) {
    summaryDirty_ = false;
    std::cerr << summaryLine() << std::endl;
    return;
  }
  dirty_ = false;
  std::string out;
  // Moves the cursor up over the previous drawing, then clears and rewrites each line. For
  // example, if 3 lines were drawn and a 4th bar appears, it moves up 3 and writes 4.
  if (drawnLines_ > 0) out += fmt::format("\x1b[{}A", drawnLines_);
  for (const jobs::ProgressBar& bar : model_.bars())
    out += "\r\x1b[2K" + lineOf(bar, bar.job == nullptr) + "\n";
  drawnLines_ = static_cast<int>(model_.bars().size());
  std::cerr << out << std::flush;
}

std::string ProgressView::lineOf(const jobs::ProgressBar& bar, bool ended) const {
  return fmt::format("[{:>4}] {:<21} {} {:>3}% {}{}", scaleTitle_.value_or(bar.title), bar.address,
                     jobs::barStateName(bar.state), bar.percent, bar.caption, ended ? " (end)" : "");
}

// With 60 bars, 12 of them with a null job, the line starts "[12/60 (end)]". It then gives the
// count of each of the four states in a fixed order, zeros included. Any other state is counted
// but not shown.
std::string ProgressView::summaryLine() const {
  std::size_t ended = 0;
  std::map<jobs::BarState, std::size_t> counts;
  for (const jobs::ProgressBar& bar : model_.bars()) {
    ended += bar.job == nullptr ? 1 : 0;
    ++counts[bar.state];
  }
  std::string line = fmt::format("[{}/{} (end)]", ended, model_.bars().size());
  for (const auto state :
       {jobs::BarState::Waiting, jobs::BarState::Testing, jobs::BarState::Normal, jobs::BarState::Error})
    line += fmt::format(" {} {}", jobs::barStateName(state), counts[state]);
  return line;
}

// ---- InterruptScope -------------------------------------------------------------

InterruptScope::InterruptScope() {
  // The counter is reset before the handler is installed, so a Ctrl-C seen in an earlier scope
  // does not carry over.
  interruptCount = 0;
  previous_ = std::signal(SIGINT, onRunInterrupt);
}

// Restoring the saved handler also undoes the SIG_DFL that the handler set after a first Ctrl-C.
InterruptScope::~InterruptScope() { std::signal(SIGINT, previous_); }

bool InterruptScope::requested() const { return interruptCount > 0; }

RunTally::RunTally(jobs::JobRunner& runner, std::size_t jobs) : runner_(runner), jobs_(jobs) {
  // Replaces any onJobEnded already set. The tally must stay alive while the runner can still call
  // it.
  runner.onJobEnded = [this](const jobs::JobOutcome& outcome) {
    ++ended_;
    if (!outcome.succeeded) failed_.push_back(std::to_string(outcome.scaleNo) + "-" + outcome.address);
    // Skipped records are summed over every ended job, failed ones included.
    skipped_ += outcome.skipped;
  };
}

int RunTally::exitCode(bool interrupted) const {
  if (!failed_.empty()) {
    std::string named;
    for (const std::string& scale : failed_) named += (named.empty() ? "" : ", ") + scale;
    runner_.AddLogLine(Exception::formatCatalog(mainconsts::Id::str_run_failed_scales,
                                                static_cast<long long>(failed_.size()), named));
  }
  // Fewer ended jobs than launched counts as a failure even when no job reported failing. An
  // interrupted run fails whatever was skipped.
  if (interrupted || !failed_.empty() || ended_ < jobs_) return kExitFailed;
  if (skipped_ == 0) return kExitDone;
  runner_.AddLogLine(Exception::formatCatalog(mainconsts::Id::str_run_skipped_records, skipped_));
  return kExitSkipped;
}

bool driveRunner(jobs::JobRunner& runner, ProgressView& view, const InterruptScope& interrupt) {
  const std::chrono::seconds deadline = runner.settings().runDeadline;
  // The deadline is measured from the start of driveRunner. A deadline of zero disables it.
  const auto end = std::chrono::steady_clock::now() + deadline;
  bool late = false;
  runner.waitForAll([&] {
    view.tick();
    if (!late && deadline.count() > 0 && std::chrono::steady_clock::now() >= end) {
      // The late flag makes the deadline log line appear only once.
      late = true;
      runner.AddLogLine(Exception::formatCatalog(mainconsts::Id::str_run_deadline_passed,
                                                 static_cast<long long>(deadline.count())));
    }
    // A true result is how the interrupt or the deadline reaches waitForAll.
    return interrupt.requested() || late;
  });
  // A final forced draw shows the last states, even when the previous draw was under 100 ms ago.
  view.tick(true);
  return interrupt.requested() || late;
}

}  // namespace steelyard::cli
