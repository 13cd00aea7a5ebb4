#pragma once
// Tfrm_MainFrame: the station's main window. Shows the ribbon, the tree of
// departments, groups and scales, the PLU grid with its detail pages and the
// progress area with the run log, all over the station object it is given.
// Every command runs on the main thread and hands transfers to the
// station's runner; an error raised by a command ends that command and is
// shown in one error box. The window's layout is in main_frame.cpp, the
// ribbon's and the tree menu's commands in main_frame_commands.cpp.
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
#include "gui/run_log.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QMenu;
class QTimer;
class QWidget;

namespace steelyard::content {
struct ScaleBackup;
}

namespace steelyard::gui {

class Ribbon;
class Station;
class TXProgressBarGroup;
enum class ConfigPageId;
class PluPanel;
class ScheduleTimer;

class Tfrm_MainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit Tfrm_MainFrame(Station& station, QWidget* parent = nullptr);

  void ReloadPLUList();
  // The scale of the selected tree node, when it is a scale node.
  void RunJobOnTreeScale(const jobs::JobClass& jobClass, const jobs::JobValue& data,
                         const jobs::JobValue& param);
  void RebuildTree();

  TXProgressBarGroup* progressBars() const { return pbar_Group; }
  TXRunLog* runLog() const { return mem_Log; }
  QTreeWidget* tree() const { return tvw_Main; }
  PluPanel* pluPanel() const { return plu_; }
  Ribbon* ribbon() const { return bar_Main; }
  ScheduleTimer* scheduleTimer() const { return schedule_; }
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
  // Focus order, shortcuts (Ctrl+F, F5, Ctrl+S, Delete) and the ribbon's Alt+1..4.
  void setUpKeyboard();
  void focusRibbonTab(int index);
  void showTreeMenu(const QPoint& pos);
  void updateClock();

  // Command helpers shared by the ribbon and the tree menu.
  const jobs::RegisteredJob* jobNamed(const char* name, const QString& caption);
  void runSelected(const char* jobName, const QString& caption, const jobs::JobInputs& inputs = {});
  void ReceiveToFile(const char* jobName, const QString& caption, int fileNo, bool record);
  void openSettingsPage(ConfigPageId page);
  void editScaleData(int page, int number);

  // Commands with more than a job behind them.
  void tbtn_DeleteAllPLUClick();
  void tbtn_DownloadPLUIncreasementClick();
  // 恢复电子秤's question (yes, no, or the dry run and ask again).
  bool confirmRestore(const content::ScaleBackup& backup, const std::string& address);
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

  Station& station_;

  Ribbon* bar_Main = nullptr;
  QTreeWidget* tvw_Main = nullptr;
  QMenu* menu_Tree = nullptr;
  PluPanel* plu_ = nullptr;
  ScheduleTimer* schedule_ = nullptr;
  QWidget* pan_Progress = nullptr;
  QLabel* lbl_ProgressTitle = nullptr;
  TXProgressBarGroup* pbar_Group = nullptr;
  QPushButton* btn_SuspendAll = nullptr;
  QPushButton* btn_StopAll = nullptr;
  QPushButton* btn_ResumeAll = nullptr;
  TXRunLog* mem_Log = nullptr;
  QLabel* sbar_Panels[4] = {};
  QTimer* tmr_Clock = nullptr;
  int progressWidth_ = 237;
  int sqlClientClicks_ = 0;
  QStringList sqlHistory_;  // statements of the SQL client, most recent first
  bool shown_ = false;
};

}  // namespace steelyard::gui
