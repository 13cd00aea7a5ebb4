/*
 * Wires the station together. The constructor loads both settings files, publishes them to the
 * content layer, builds the job runner on the Qt dispatcher, and relays the runner's log lines,
 * button state and bar changes as signals. Each job entry point copies the runner's settings from
 * config_ just before running, so a config change applies to the next job. The destructor runs in
 * a fixed order: it detaches the database's callback, stops every job, and then pumps the
 * dispatcher until guard threads have finished, because those threads hand their results back
 * through it.
 */
#include "gui/station.h"

#include <QInputDialog>
#include <QTimer>
#include <QWidget>

#include "core/content/station_config.h"
#include "core/jobs/guard_thread.h"
#include "core/jobs/station_settings.h"
#include "core/store/station_language.h"
#include "gui/error_box.h"
#include "gui/qt_dispatcher.h"
#include "gui/scale_select.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// A whole, non-zero number typed in an input box, or the given error.
std::int64_t parseNonZero(const QString& text, Id error) {
  // Spaces around the entry are dropped. An empty entry, text such as "12a", or a value beyond 64
  // bits fails toLongLong, and "0" is refused too; each of these raises the given catalog error.
  bool ok = false;
  const qlonglong n = text.trimmed().toLongLong(&ok);
  if (!ok || n == 0) throw Exception::fromCatalog(error);
  return n;
}

}  // namespace

Station::Station(const store::DataFolder& folder, std::shared_ptr<store::Database> database)
    : folder_(folder),
      database_(std::move(database)),
      config_(std::make_shared<store::TXDBConfig>()),
      logoConfig_(std::make_shared<store::TLOGOConfig>()),
      configFile_(*config_, folder.configFile()),
      logoFile_(*logoConfig_, folder.logoConfigFile()),
      dispatcher_(new QtDispatcher(this)) {
  // Missing or unreadable settings files leave the defaults, without a word.
  configFile_.load();
  logoFile_.load();
  content::setStationConfig(config_);
  content::setStationLogos(logoConfig_);
  // The runner takes the dispatcher by reference. dispatcher_ is a child of the station, so it is
  // deleted only after the destructor body has reset the runner.
  runner_ = std::make_unique<jobs::JobRunner>(*dispatcher_, jobs::jobSettingsFrom(*config_));
  // The callback captures this, which is why the destructor clears it before anything else is torn
  // down.
  database_->setJobsRunning([this] { return jobsRunning(); });
  runner_->recordTransfersIn(database_);

  runner_->bars().setColumns(config_->ProgressBarColumns);
  runner_->bars().addListener([this](jobs::BarChange change, const jobs::ProgressBar* bar) {
    emit barChanged(change, bar);
    // Only a bar that ended without error gets a removal timer; a failed bar is left in place.
    if (change == jobs::BarChange::Ended && bar->state != jobs::BarState::Error)
      QTimer::singleShot(kEndedBarStayMs, this, [this, id = bar->id] {
        if (runner_) runner_->removeEndedBar(id);  // gone while the station closes
      });
  });
  runner_->onLogLine = [this](const std::string& line) { emit logLine(qs(line)); };
  runner_->onJobButtonsEnabled = [this](bool enabled) { emit jobButtonsEnabled(enabled); };
  tmr_Clear = new QTimer(this);
  tmr_Clear->setSingleShot(true);
  tmr_Clear->setInterval(1000);
  // The timer is single-shot, so each emptying of the job list restarts the one-second wait before
  // clearBarsIfIdle runs.
  connect(tmr_Clear, &QTimer::timeout, this, [this] { runner_->clearBarsIfIdle(); });
  runner_->onListEmptied = [this] { tmr_Clear->start(); };
}

Station::~Station() {
  // Detach and stop every job; the runner waits for the threads.
  database_->setJobsRunning({});
  if (runner_) runner_->StopAllJobs(true);
  runner_.reset();
  // Guard threads of a closed guard window may still end a check; their
  // hand-over needs the dispatcher until they are gone.
  while (jobs::TGuardThread::liveThreads() > 0) dispatcher_->processEvents(std::chrono::milliseconds(10));
}

bool Station::RunJobsOnScales(const jobs::JobClass& jobClass, const store::ScaleList& scales,
                              const jobs::JobValue& data, const jobs::JobValue& param) {
  // The settings are rebuilt from config_ on every run rather than once in the constructor, so
  // edits to config_ reach the very next job.
  runner_->setSettings(jobs::jobSettingsFrom(*config_));
  return runner_->RunJobsOnScales(jobClass, scales, data, param);
}

bool Station::RunJobOnSelectedScales(const jobs::JobClass& jobClass, const jobs::JobValue& data,
                                     const jobs::JobValue& param) {
  const auto scales = SelectScales(database_->mainConnection(), window_);
  if (!scales) return false;
  return RunJobsOnScales(jobClass, *scales, data, param);
}

jobs::JobOutcome Station::RunJobOnOneScale(const jobs::JobClass& jobClass, int tag,
                                           const jobs::JobValue& data, const jobs::JobValue& param) {
  // A tag of 0 means no file number was given, so the input box supplies one. Cancelling returns
  // an empty JobOutcome before any scale is offered.
  if (tag == 0) {
    int fileNo = 0;
    if (!AskFileNumber(fileNo)) return {};
    tag = fileNo;
  }
  const auto address = SelectOneScale(database_->mainConnection(), window_);
  // A missing address means the selection was cancelled or empty; it raises an error instead of
  // returning an empty outcome.
  if (!address) throw Exception::fromCatalog(Id::err_message_noanyscale_selected);
  return RunJobOnAddress(jobClass, *address, tag, data, param);
}

jobs::JobOutcome Station::RunJobOnAddress(const jobs::JobClass& jobClass, const std::string& address, int tag,
                                          const jobs::JobValue& data, const jobs::JobValue& param) {
  runner_->setSettings(jobs::jobSettingsFrom(*config_));
  return runner_->RunJobOnOneScale(jobClass, address, tag, data, param);
}

bool Station::jobsRunning() const {
  // An ended job may wait a while to be freed; it no longer counts.
  return runner_ && (runner_->jobCount() > 0 || runner_->runningCount() > 0);
}

jobs::MainThreadDispatcher& Station::dispatcher() { return *dispatcher_; }

void Station::AddLogLine(const QString& text) { runner_->AddLogLine(text.toStdString()); }

void Station::StopAllJobs(bool detach) { runner_->StopAllJobs(detach); }

void Station::SetAllJobsSuspended(bool suspended) { runner_->SetAllJobsSuspended(suspended); }

bool Station::AskFileNumber(int& fileNo) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(window_, msg(Id::str_caption_tbtn_RecvCOMFile),
                            msg(Id::str_message_input_fileno_prompt), QLineEdit::Normal, {}, &ok);
  if (!ok) return false;
  // Only the low byte is kept. For example, 300 (0x12C) becomes 44 and -1 becomes 255, while 256
  // becomes 0 even though parseNonZero refused zero.
  fileNo = static_cast<int>(parseNonZero(text, Id::err_message_input_fileno_error) & 0xFF);  // one byte
  return true;
}

bool Station::AskRecordNumber(std::int64_t& recordNo) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(window_, msg(Id::str_caption_tbtn_RecvCOMRecord),
                            msg(Id::str_message_input_recno_prompt), QLineEdit::Normal, {}, &ok);
  if (!ok) return false;
  recordNo = parseNonZero(text, Id::err_message_input_recno_error);
  return true;
}

void Station::runCommand(const std::function<void()>& command) { runShowingErrors(window_, command); }

void Station::saveConfig() { configFile_.save(database_->mainConnection()); }

void Station::saveLogoConfig() { logoFile_.save(); }

i18n::LanguageManager Station::languages() const { return store::stationLanguageManager(folder_); }

}  // namespace steelyard::gui
