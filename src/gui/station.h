#pragma once
// Station: what the desktop's windows share, made once in main.cpp and
// handed to every window by reference. It owns the database, the live
// settings and logo settings (config.dat and logocfg.dat), the job runner
// and its main-thread dispatcher; the run log and the progress bars reach
// the windows as signals. No window reaches another: a window that changed
// what the main window shows asks for the refresh here.
//
// The three synchronous calls numbered as the station's messages live here:
// 1026 RunJobOnOneScale, 1027 RunJobOnSelectedScales, 1028 ReloadPLUList.
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/i18n/language_manager.h"
#include "core/jobs/job_class.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/progress_bars.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/logo_config.h"
#include "core/store/settings_update.h"
#include "core/store/xdb_config.h"

class QTimer;
class QWidget;

namespace steelyard::gui {

class QtDispatcher;

class Station : public QObject {
  Q_OBJECT
 public:
  // Loads the settings files (missing or unreadable ones leave the
  // defaults). The database is shared with the jobs that read or write it.
  Station(const store::DataFolder& folder, std::shared_ptr<store::Database> database);

  // How long a finished job's bar stays while other jobs still run, so the
  // operator sees it reach its end (the run log keeps the outcome). A failed
  // job's bar stays until the run ends: it is the one that needs the
  // operator, and a red bar is found at a glance.
  static constexpr int kEndedBarStayMs = 2000;

  ~Station() override;

  // The window the station's own dialogs (scale choice, number input, error
  // box) stand on; none: they stand alone.
  void setWindow(QWidget* window) { window_ = window; }

  // ---- 1026 / 1027 / 1028 ----
  // tag 0: asks for a file number first. Then the one-scale selection;
  // raises "没有选中电子秤!" when nothing is chosen.
  jobs::JobOutcome RunJobOnOneScale(const jobs::JobClass& jobClass, int tag, const jobs::JobValue& data,
                                    const jobs::JobValue& param);
  // False (and nothing created) when the selection is cancelled.
  bool RunJobOnSelectedScales(const jobs::JobClass& jobClass, const jobs::JobValue& data,
                              const jobs::JobValue& param);
  void ReloadPLUList() { emit pluListReloadRequested(); }
  // The departments, groups or scales changed: the main window's tree follows.
  void RebuildTree() { emit treeRebuildRequested(); }

  // RunJobOnOneScale on a scale already chosen.
  jobs::JobOutcome RunJobOnAddress(const jobs::JobClass& jobClass, const std::string& address, int tag,
                                   const jobs::JobValue& data, const jobs::JobValue& param);
  bool RunJobsOnScales(const jobs::JobClass& jobClass, const store::ScaleList& scales,
                       const jobs::JobValue& data, const jobs::JobValue& param);
  void AddLogLine(const QString& text);
  // Input boxes; false when cancelled, raise on an entry that is not a
  // non-zero integer.
  bool AskFileNumber(int& fileNo);
  bool AskRecordNumber(std::int64_t& recordNo);
  // Runs a command the way a click does: an error goes to the error box.
  void runCommand(const std::function<void()>& command);

  void StopAllJobs(bool detach = false);
  void SetAllJobsSuspended(bool suspended);
  // A job is listed or its thread still runs (a stopped one included).
  bool jobsRunning() const;

  store::TXDBConfig& config() { return *config_; }
  // Saves the settings object to config.dat (keeping other processes' changes).
  void saveConfig();
  // The logo settings (logocfg.dat), kept live as the settings object.
  store::TLOGOConfig& logoConfig() { return *logoConfig_; }
  std::shared_ptr<const store::TLOGOConfig> logos() const { return logoConfig_; }
  void saveLogoConfig();
  store::Database& database() { return *database_; }
  const std::shared_ptr<store::Database>& sharedDatabase() const { return database_; }
  const store::DataFolder& folder() const { return folder_; }
  // The languages of this data folder and the one chosen.
  i18n::LanguageManager languages() const;
  jobs::JobRunner& runner() { return *runner_; }
  // The main thread's hand-over, for threads outside the runner (the guard).
  jobs::MainThreadDispatcher& dispatcher();

 signals:
  void pluListReloadRequested();
  void treeRebuildRequested();
  // The runner's run log and progress bars, on the main thread.
  void logLine(const QString& line);
  void barChanged(jobs::BarChange change, const jobs::ProgressBar* bar);
  void jobButtonsEnabled(bool enabled);

 private:
  store::DataFolder folder_;
  std::shared_ptr<store::Database> database_;
  std::shared_ptr<store::TXDBConfig> config_;       // shared with the content jobs
  std::shared_ptr<store::TLOGOConfig> logoConfig_;  // likewise
  store::LiveSettingsFile<store::TXDBConfig> configFile_;
  store::LiveSettingsFile<store::TLOGOConfig> logoFile_;
  QtDispatcher* dispatcher_;
  std::unique_ptr<jobs::JobRunner> runner_;
  QTimer* tmr_Clear = nullptr;
  QPointer<QWidget> window_;
};

}  // namespace steelyard::gui
