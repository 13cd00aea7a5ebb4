#pragma once
// Tfrm_MainFrame: the station's main window. Owns the settings object, the
// logo settings and the job runner; shows the ribbon, the tree of
// departments, groups and scales, the PLU grid with its detail pages and the
// progress area with the run log. Every command runs on the main thread and
// hands transfers to the runner; an error raised by a command ends that
// command and is shown in one error box.
//
// Other windows use the three synchronous calls numbered as the station's
// messages: 1026 RunJobOnOneScale, 1027 RunJobOnSelectedScales, 1028
// ReloadPLUList.
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/exchange/plu_import.h"
#include "core/exchange/table_export.h"
#include "core/jobs/job_class.h"
#include "core/jobs/job_registry.h"
#include "core/jobs/job_runner.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/logo_config.h"
#include "core/store/settings_update.h"
#include "core/store/xdb_config.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QMenu;
class QTimer;
class QWidget;

namespace steelyard::gui {

class QtDispatcher;
class Ribbon;
class TXProgressBarGroup;
class PluPanel;

class Tfrm_MainFrame : public QMainWindow {
  Q_OBJECT
 public:
  // The database is shared with the jobs that read or write it (their Data).
  Tfrm_MainFrame(const store::DataFolder& folder, std::shared_ptr<store::Database> database,
                 QWidget* parent = nullptr);
  ~Tfrm_MainFrame() override;

  // ---- 1026 / 1027 / 1028 ----
  // tag 0: asks for a file number first. Then the one-scale selection;
  // raises "没有选中电子秤!" when nothing is chosen.
  jobs::JobOutcome RunJobOnOneScale(const jobs::JobClass& jobClass, int tag, const jobs::JobValue& data,
                                    const jobs::JobValue& param);
  // False (and nothing created) when the selection is cancelled.
  bool RunJobOnSelectedScales(const jobs::JobClass& jobClass, const jobs::JobValue& data,
                              const jobs::JobValue& param);
  void ReloadPLUList();

  bool RunJobsOnScales(const jobs::JobClass& jobClass, const store::ScaleList& scales,
                       const jobs::JobValue& data, const jobs::JobValue& param);
  // The scale of the selected tree node, when it is a scale node.
  void RunJobOnTreeScale(const jobs::JobClass& jobClass, const jobs::JobValue& data,
                         const jobs::JobValue& param);
  void AddLogLine(const QString& text);
  // Input boxes; false when cancelled, raise on an entry that is not a
  // non-zero integer.
  bool AskFileNumber(int& fileNo);
  bool AskRecordNumber(std::int64_t& recordNo);

  void RebuildTree();
  void StopAllJobs(bool detach = false);
  void SetAllJobsSuspended(bool suspended);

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
  jobs::JobRunner& runner() { return *runner_; }
  // The main thread's hand-over, for threads outside the runner (the guard).
  jobs::MainThreadDispatcher& dispatcher();
  // A job is listed or its thread still runs (a stopped one included).
  bool jobsRunning() const;
  TXProgressBarGroup* progressBars() const { return pbar_Group; }
  QPlainTextEdit* runLog() const { return mem_Log; }
  QTreeWidget* tree() const { return tvw_Main; }
  PluPanel* pluPanel() const { return plu_; }
  Ribbon* ribbon() const { return bar_Main; }
  // Runs a command the way a click does: an error goes to the error box.
  void runCommand(const std::function<void()>& command);
  // The box that says a window or job of the station is not there yet.
  void notAvailable(const QString& what);

  // The PLU import from the source the settings name and the PLU export to
  // a file the operator picks, each in a worker with a progress dialog.
  void ImportPLUs(exchange::PluImportKind kind);
  void ExportPLUList(exchange::ExportFormat format);
  // The network guard and the SQL client, modal.
  void OpenNetworkGuard();
  void OpenDataClient();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildRibbon();
  void buildTree(QWidget* parent);
  QWidget* buildProgressArea();
  void buildStatusBar();
  void connectRunner();
  void showTreeMenu(const QPoint& pos);
  void updateClock();

  // Command helpers shared by the ribbon and the tree menu.
  const jobs::RegisteredJob* jobNamed(const char* name, const QString& caption);
  void runSelected(const char* jobName, const QString& caption, const jobs::JobInputs& inputs = {});
  void ReceiveToFile(const char* jobName, const QString& caption, int fileNo, bool record);
  void openSettingsPage(int page);
  void editScaleData(int page, int number);

  // Commands with more than a job behind them.
  void tbtn_DeleteAllPLUClick();
  void tbtn_DownloadPLUIncreasementClick();
  void tbtn_DeleteCOMFileClick();
  void tbtn_DeleteCOMRecordClick();
  void tbtn_SearchScaleClick();
  void tbtn_UpgradeClick();
  void tbtn_DownloadPLUExternalFileClick();
  void tbtn_CreateNewDBClick();
  void tbtn_AboutClick();
  void tbtn_ImportPLUClick();
  void bar_MainTabClicked(int index);
  void bar_MainTabChanged(int index);
  void pan_ProgressDblClick();

  store::DataFolder folder_;
  std::shared_ptr<store::Database> database_;
  std::shared_ptr<store::TXDBConfig> config_;       // the station's one, shared with the content jobs
  std::shared_ptr<store::TLOGOConfig> logoConfig_;  // likewise
  store::LiveSettingsFile<store::TXDBConfig> configFile_;
  store::LiveSettingsFile<store::TLOGOConfig> logoFile_;
  QtDispatcher* dispatcher_;
  std::unique_ptr<jobs::JobRunner> runner_;

  Ribbon* bar_Main = nullptr;
  QTreeWidget* tvw_Main = nullptr;
  QMenu* menu_Tree = nullptr;
  PluPanel* plu_ = nullptr;
  QWidget* pan_Progress = nullptr;
  QLabel* lbl_ProgressTitle = nullptr;
  TXProgressBarGroup* pbar_Group = nullptr;
  QPushButton* btn_SuspendAll = nullptr;
  QPushButton* btn_StopAll = nullptr;
  QPushButton* btn_ResumeAll = nullptr;
  QPlainTextEdit* mem_Log = nullptr;
  QLabel* sbar_Panels[4] = {};
  QTimer* tmr_Clock = nullptr;
  QTimer* tmr_Clear = nullptr;
  int progressWidth_ = 237;
  int sqlClientClicks_ = 0;
  QStringList sqlHistory_;  // statements of the SQL client, most recent first
  bool shown_ = false;
};

}  // namespace steelyard::gui
