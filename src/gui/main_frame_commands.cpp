/*
 * The ribbon's commands and the tree's context menu of the main window. buildRibbon lays out one
 * table of buttons by tab and pane, and the tree menu builds its items each time it opens. Every
 * click is wrapped in station_.runCommand. Most actions hand a job class with its data and param
 * to one of the station's Run* calls. A job named by string is first looked up in the registry
 * through jobNamed and then bound with JobInputs. The tree menu reads the current node's level and
 * number roles (0 department, 1 group, 2 scale) to decide which items are enabled and which record
 * they act on.
 */
#include "gui/main_frame.h"

#include <netdb.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "core/content/documents.h"
#include "core/content/keys.h"
#include "core/content/param_jobs.h"
#include "core/content/plu_jobs.h"
#include "core/content/plu_pictures.h"
#include "core/content/plu_receive.h"
#include "core/content/sale_jobs.h"
#include "core/content/scale_backup.h"
#include "core/content/table_files.h"
#include "core/content/text_records.h"
#include "core/exchange/plu_export.h"
#include "core/exchange/plu_import.h"
#include "core/jobs/detect_thread.h"
#include "core/jobs/network_test_thread.h"
#include "core/jobs/stream_target.h"
#include "core/link/ipv4_address.h"
#include "core/store/dept_group_table.h"
#include "core/store/scale_table.h"
#include "gui/audit_window.h"
#include "gui/compare_window.h"
#include "gui/config/config_window.h"
#include "gui/designer/label_designer.h"
#include "gui/error_box.h"
#include "gui/guard/network_guard_window.h"
#include "gui/guide.h"
#include "gui/plu_panel.h"
#include "gui/ribbon.h"
#include "gui/sales/sale_manager.h"
#include "gui/scale_manager.h"
#include "gui/scale_select.h"
#include "gui/sqlclient/data_client_window.h"
#include "gui/station.h"
#include "gui/texts.h"
#include "gui/tree_roles.h"
#include "gui/worker_progress.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// The first IPv4 address of this computer's host name, cut after its last
// ".": the search's default segment.
std::string localSegmentGuess() {
  // The buffer starts zeroed and gethostname gets one byte less than its size, so the name stays
  // NUL-terminated even when it is cut short.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  addrinfo hints{};
  // Asking for AF_INET only means the first result is an IPv4 address, which the dot search below
  // relies on.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // A failed lookup or an empty result gives an empty guess, and the search dialog then opens with
  // an empty field.
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return {};
  char text[64] = {};
  // getnameinfo's result is not checked; because text was zeroed, a failure leaves it empty, rfind
  // finds no dot and the guess is empty.
  getnameinfo(found->ai_addr, found->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
  freeaddrinfo(found);
  std::string address = text;
  const auto dot = address.rfind('.');
  return dot == std::string::npos ? std::string() : address.substr(0, dot + 1);
}

}  // namespace

// Acts only when the current node is a scale node (level 2). Its number role is looked up in the
// scale table, and the job runs on that single (number, address) pair. A node with no stored
// address does nothing and shows no message.
void Tfrm_MainFrame::RunJobOnTreeScale(const jobs::JobClass& jobClass, const jobs::JobValue& data,
                                       const jobs::JobValue& param) {
  QTreeWidgetItem* node = tvw_Main->currentItem();
  if (!node || node->data(0, kLevelRole).toInt() != 2) return;
  const int scaleNo = node->data(0, kNumberRole).toInt();
  if (const auto address = store::scaleAddress(station_.database().mainConnection(), scaleNo))
    station_.RunJobsOnScales(jobClass, {{scaleNo, *address}}, data, param);
}

// ---------------------------------------------------------------- commands

void Tfrm_MainFrame::notAvailable(const QString& what) {
  // The caption is formatted into the catalog's not-available message; the object name lets the
  // box be found among the window's children while it is open.
  QMessageBox box(QMessageBox::Information, QApplication::applicationName(),
                  trf(Id::str_message_not_available, what.toStdString()), QMessageBox::Ok, this);
  box.setObjectName("box_NotAvailable");
  box.exec();
}

const jobs::RegisteredJob* Tfrm_MainFrame::jobNamed(const char* name, const QString& caption) {
  // Returns nullptr when no job of that name is registered, after the operator has already seen
  // the not-available box, so callers only need to stop.
  const jobs::RegisteredJob* job = jobs::jobRegistry().find(name);
  if (!job) notAvailable(caption);
  return job;
}

void Tfrm_MainFrame::runSelected(const char* jobName, const QString& caption, const jobs::JobInputs& inputs) {
  if (const auto* job = jobNamed(jobName, caption)) {
    // The named job turns the operator's inputs into the data and param the runner takes; the
    // first argument is always 0 here.
    const jobs::JobLaunch launch = job->bind(0, inputs);
    // Runs on whatever scales the station has selected, not on the tree's current node.
    station_.RunJobOnSelectedScales(job->jobClass, launch.data, launch.param);
  }
}

// Receives one file or record from one scale into a file the operator names. The questions come in
// a set order. With record set, the record number is asked first, then the file number if fileNo
// is 0, then the save name. Without record, the save name comes first, then the file number if
// fileNo is 0. Example: file 37 for the PLU save asks nothing but the name, while 0 without record
// asks the name and then the number.
void Tfrm_MainFrame::ReceiveToFile(const char* jobName, const QString& caption, int fileNo, bool record) {
  const auto* job = jobNamed(jobName, caption);
  // The not-available box has already been shown by jobNamed, so a missing job just ends the
  // command.
  if (!job) return;
  jobs::JobInputs inputs;
  inputs.fileNo = fileNo;
  if (record) {
    // A cancelled or invalid number raises a catalog error, which ends the command, while a
    // cancelled save dialog below returns quietly.
    if (!station_.AskRecordNumber(inputs.recordNo))
      throw Exception::fromCatalog(Id::err_message_input_recno_error);
    if (inputs.fileNo == 0 && !station_.AskFileNumber(inputs.fileNo))
      throw Exception::fromCatalog(Id::err_message_input_fileno_error);
  }
  const QString name = QFileDialog::getSaveFileName(this, msg(Id::str_displaylabel_savefileas), {},
                                                    qtFilters(msg(Id::str_filter_save)));
  // Cancelling the save dialog ends the command before any job is bound or run.
  if (name.isEmpty()) return;
  // Only the case without record and with fileNo 0 still needs the number here, since record asks
  // for it before the dialog.
  if (inputs.fileNo == 0 && !station_.AskFileNumber(inputs.fileNo))
    throw Exception::fromCatalog(Id::err_message_input_fileno_error);
  const jobs::ReceiveFile file(name.toStdString());  // replaced only when the job completed
  // The job writes into the file's stream; the target path is untouched until save().
  inputs.target = file.stream();
  const jobs::JobLaunch launch = job->bind(0, inputs);
  const jobs::JobOutcome outcome =
      station_.RunJobOnOneScale(job->jobClass, inputs.fileNo, launch.data, launch.param);
  // A failed or stopped receive never calls save(), so an existing file of that name is left as it
  // was.
  if (outcome.succeeded) file.save();
}

void Tfrm_MainFrame::openSettingsPage(ConfigPageId page) {
  Tfrm_Config::OpenSettingsPage(station_, page, this);
}

void Tfrm_MainFrame::editScaleData(int page, int number) {
  // The tree is rebuilt only when the editor reports a change, so a cancelled edit keeps the
  // tree's selection and expansion.
  if (EditScaleData(station_.database().mainConnection(), page, number, this)) RebuildTree();
}

void Tfrm_MainFrame::buildRibbon() {
  bar_Main = new Ribbon(this);
  // The tabs are added in the order of this enum, so each Tab value is also its tab index; System
  // is 3, the index the tab handlers below test.
  enum Tab { Plu, Comm, Setup, System };
  for (Id caption : {Id::str_caption_tab_plu, Id::str_caption_tab_comm, Id::str_caption_tab_setup,
                     Id::str_caption_tab_system})
    bar_Main->addRibbonTab(msg(caption));

  // Buttons marked hidden are still created, named and placed, so a handler can find one by name
  // and show it later, as bar_MainTabChanged does.
  struct Button {
    Tab tab;
    Id pane;
    const char* name;
    Id caption;
    std::function<void()> action;  // empty: hidden button without action
    bool hidden = false;
  };
  // Each factory returns the closure a button runs; the values it captures are copied into that
  // closure, so the table can be built from temporaries.
  auto page = [this](ConfigPageId id) { return [this, id] { openSettingsPage(id); }; };
  auto selected = [this](const char* job, Id caption) {
    // The job name is a pointer to a string literal, which outlives the button, so keeping the
    // pointer is enough.
    return [this, job, caption] { runSelected(job, msg(caption)); };
  };
  auto receive = [this](const char* job, Id caption, int fileNo, bool record = false) {
    return [this, job, caption, fileNo, record] { ReceiveToFile(job, msg(caption), fileNo, record); };
  };
  // A job class on the chosen scales; `withDatabase`: its Data is the database.
  auto onSelected = [this](jobs::JobClass job, bool withDatabase) {
    return [this, job, withDatabase] {
      station_.RunJobOnSelectedScales(
          job, withDatabase ? jobs::JobValue(station_.sharedDatabase()) : jobs::JobValue(), {});
    };
  };
  using namespace content;

  // The order of this table is the order of buttons inside each pane and the order in which panes
  // are created.
  const Button buttons[] = {
      // 商品管理
      {Plu, Id::str_caption_pane_pluedit, "tbtn_InsertPLU", Id::str_caption_tbtn_InsertPLU,
       [this] { plu_->insertRow(); }},
      {Plu, Id::str_caption_pane_pluedit, "tbtn_DeletePLU", Id::str_caption_tbtn_DeletePLU,
       [this] { plu_->askDeleteCurrent(); }},
      {Plu, Id::str_caption_pane_pluedit, "tbtn_DeleteAllPLU", Id::str_caption_tbtn_DeleteAllPLU,
       [this] { tbtn_DeleteAllPLUClick(); }},
      {Plu, Id::str_caption_pane_pluedit, "tbtn_SetupPLUMMX", Id::str_caption_tbtn_SetupPLUMMX,
       page(ConfigPageId::Promotions)},
      {Plu, Id::str_caption_pane_pluedit, "tbtn_FilterPLU", Id::str_caption_tbtn_FilterPLU,
       [this] { plu_->toggleFilter(); }},
      {Plu, Id::str_caption_pane_pluedit, "tbtn_LocatePLU", Id::str_caption_tbtn_LocatePLU,
       [this] { plu_->locate(); }},
      {Plu, Id::str_caption_pane_pluedit, "tbtn_MoreINFOPLU", Id::str_caption_tbtn_MoreINFOPLU, {}, true},
      {Plu, Id::str_caption_pane_pluedit, "tbtn_RefreshPLU", Id::str_caption_tbtn_RefreshPLU,
       [this] { ReloadPLUList(); }},
      {Plu, Id::str_caption_pane_pluimport, "tbtn_SetupImportPLU", Id::str_caption_tbtn_SetupImportPLU,
       page(ConfigPageId::Import)},
      {Plu, Id::str_caption_pane_pluimport, "tbtn_ImportPLU", Id::str_caption_tbtn_ImportPLU,
       [this] { tbtn_ImportPLUClick(); }},
      {Plu, Id::str_caption_pane_pluimport, "tbtn_ImportPICT", Id::str_caption_tbtn_ImportPICT,
       [this] { plu_->importPictureFiles(); }},
      {Plu, Id::str_caption_pane_pluimport, "tbtn_ImportPLU_PICT", Id::str_caption_tbtn_ImportPLU_PICT,
       [this] { plu_->importPictureMapping(); }},
      {Plu, Id::str_caption_pane_pluimport, "tbtn_ExportCVS", Id::str_caption_tbtn_ExportCVS,
       [this] { ExportPLUList(exchange::ExportFormat::Csv); }},
      {Plu, Id::str_caption_pane_pluimport, "tbtn_ExportXML", Id::str_caption_tbtn_ExportXML,
       [this] { ExportPLUList(exchange::ExportFormat::Xml); }},
      {Plu, Id::str_caption_pane_pluimport, "tbtn_ExportExcel", Id::str_caption_tbtn_ExportExcel,
       [this] { ExportPLUList(exchange::ExportFormat::Excel); }},
      {Plu, Id::str_caption_pane_saledata, "tbtn_RecvSaleData", Id::str_caption_tbtn_RecvSaleData,
       [this] {
         // Ctrl+Shift+Alt: collect again and again until stopped.
         station_.RunJobOnSelectedScales(allModifiersHeld() ? jobs::jobClass<TUploadSaleDataCYCLEThread>()
                                                            : jobs::jobClass<TUploadSaleDataThread>(),
                                         station_.sharedDatabase(), {});
       }},
      {Plu, Id::str_caption_pane_saledata, "tbtn_SaleDataManager", Id::str_caption_tbtn_SaleDataManager,
       [this] {
         // A modeless window owned by the main frame; WA_DeleteOnClose frees it on close, so
         // opening it again makes a new one.
         auto* window = new Tfrm_SaleManager(station_, this);
         window->setAttribute(Qt::WA_DeleteOnClose);
         window->show();
       }},
      // 通讯管理
      {Comm, Id::str_caption_pane_pludownload, "tbtn_DownloadPLUSeletected",
       Id::str_caption_tbtn_DownloadPLUSeletected,
       [this] {
         // The panel writes its selection before the job is handed to the runner.
         plu_->writeSelection();
         station_.RunJobOnSelectedScales(jobs::jobClass<content::TDownloadPLUSelectedThread>(),
                                         station_.sharedDatabase(), {});
       }},
      {Comm, Id::str_caption_pane_pludownload, "tbtn_DownloadPLUIncreasement",
       Id::str_caption_tbtn_DownloadPLUIncreasement, [this] { tbtn_DownloadPLUIncreasementClick(); }},
      {Comm, Id::str_caption_pane_pludownload, "tbtn_DownloadPLUALL", Id::str_caption_tbtn_DownloadPLUALL,
       [this] {
         // Holding every modifier picks the test variant of the full PLU download instead of the
         // normal one.
         station_.RunJobOnSelectedScales(allModifiersHeld()
                                             ? jobs::jobClass<content::TDownloadPLUAllTestThread>()
                                             : jobs::jobClass<content::TDownloadPLUAllThread>(),
                                         station_.sharedDatabase(), {});
       }},
      {Comm, Id::str_caption_pane_pludownload, "tbtn_DownloadPLUMerge", Id::str_caption_tbtn_DownloadPLUMerge,
       [this] {
         station_.RunJobOnSelectedScales(jobs::jobClass<content::TDownloadPLUMergeThread>(),
                                         station_.sharedDatabase(), {});
       }},
      {Comm, Id::str_caption_pane_pludownload, "tbtn_DownloadPLUExternalFile",
       Id::str_caption_tbtn_DownloadPLUExternalFile, [this] { tbtn_DownloadPLUExternalFileClick(); }},
      {Comm, Id::str_caption_pane_pludownload, "tbtn_RecvPLUSaveAs", Id::str_caption_tbtn_RecvPLUSaveAs,
       receive("recv-file", Id::str_caption_tbtn_RecvPLUSaveAs, 37)},
      {Comm, Id::str_caption_pane_pludownload, "tbtn_RecvPLUIntoDB", Id::str_caption_tbtn_RecvPLUIntoDB,
       [this] {
         // The file number 37 is the one the PLU save-as button receives too; the list is reloaded
         // as soon as this call returns.
         station_.RunJobOnOneScale(jobs::jobClass<content::TUploadFilePLUToDatabaseThread>(), 37,
                                   station_.sharedDatabase(), {});
         ReloadPLUList();
       }},
      {Comm, Id::str_caption_pane_pludownload, "tbtn_DownloadPLUIMGfromFile",
       Id::str_caption_tbtn_DownloadPLUIMGfromFile,
       [this] {
         // The job checks every name and size before it sends anything.
         const QStringList files = QFileDialog::getOpenFileNames(this, msg(Id::str_displaylabel_openfile), {},
                                                                 qtFilterAt(msg(Id::str_filter_open), 5));
         // An empty choice, cancel included, is raised as an error rather than ending quietly.
         if (files.isEmpty()) throw Exception::fromCatalog(Id::err_message_no_file_list);
         // The list is shared, so it outlives this closure while the jobs on the selected scales
         // still read it.
         auto list = std::make_shared<PictureFiles>();
         for (const QString& f : files) list->emplace_back(f.toStdString());
         station_.RunJobOnSelectedScales(jobs::jobClass<TDownloadPLUIMGFileThread>(), list, {});
       }},
      {Comm, Id::str_caption_pane_pludownload, "tbtn_DownloadPLUIMGfromLocalDB",
       Id::str_caption_tbtn_DownloadPLUIMGfromLocalDB,
       onSelected(jobs::jobClass<TDownloadPLUIMGThread>(), true)},
      {Comm, Id::str_caption_pane_pludownload, "tbtn_DeletePLUScale", Id::str_caption_tbtn_DeletePLUScale,
       selected("delete-plu-file", Id::str_caption_tbtn_DeletePLUScale)},
      {Comm, Id::str_caption_pane_basedata, "tbtn_DownloadDEPT", Id::str_caption_tbtn_DownloadDEPT,
       onSelected(jobs::jobClass<TDownloadDepartmentThread>(), true)},
      {Comm, Id::str_caption_pane_basedata, "tbtn_DownloadGroup", Id::str_caption_tbtn_DownloadGroup,
       onSelected(jobs::jobClass<TDownloadMainGroupThread>(), true)},
      {Comm, Id::str_caption_pane_basedata, "tbtn_DownloadTAX", Id::str_caption_tbtn_DownloadTAX,
       onSelected(jobs::jobClass<TDownloadTaxThread>(), true), true},
      {Comm, Id::str_caption_pane_basedata, "tbtn_DownloadShopName", Id::str_caption_tbtn_DownloadShopName,
       onSelected(jobs::jobClass<TDownloadShopNameThread>(), false)},
      {Comm, Id::str_caption_pane_basedata, "tbtn_DownloadText", Id::str_caption_tbtn_DownloadText,
       onSelected(jobs::jobClass<TDownloadTextThread>(), false), true},
      {Comm, Id::str_caption_pane_basedata, "tbtn_DownloadPLUKEY", Id::str_caption_tbtn_DownloadPLUKEY,
       onSelected(jobs::jobClass<TDownloadKeysetThread>(), false)},
      {Comm, Id::str_caption_pane_general, "tbtn_RecvCOMFile", Id::str_caption_tbtn_RecvCOMFile,
       receive("recv-file", Id::str_caption_tbtn_RecvCOMFile, 0)},
      {Comm, Id::str_caption_pane_general, "tbtn_RecvCOMRecord", Id::str_caption_tbtn_RecvCOMRecord,
       receive("recv-record", Id::str_caption_tbtn_RecvCOMRecord, 0, true)},
      {Comm, Id::str_caption_pane_general, "tbtn_DeleteCOMFile", Id::str_caption_tbtn_DeleteCOMFile,
       [this] { tbtn_DeleteCOMFileClick(); }},
      {Comm, Id::str_caption_pane_general, "tbtn_DeleteCOMRecord", Id::str_caption_tbtn_DeleteCOMRecord,
       [this] { tbtn_DeleteCOMRecordClick(); }},
      {Comm, Id::str_caption_pane_network, "tbtn_NetworkDetect", Id::str_caption_tbtn_NetworkDetect,
       [this] { station_.RunJobOnSelectedScales(jobs::jobClass<jobs::TNetworkTestThread>(), {}, {}); }},
      {Comm, Id::str_caption_pane_network, "tbtn_SearchScale", Id::str_caption_tbtn_SearchScale,
       [this] { tbtn_SearchScaleClick(); }},
      {Comm, Id::str_caption_pane_network, "tbtn_DownloadTIME", Id::str_caption_tbtn_DownloadTIME,
       onSelected(jobs::jobClass<TDownloadEnvironmentCurrentDateTimeThread>(), false)},
      {Comm, Id::str_caption_pane_network, "tbtn_NetworkTest", Id::str_caption_tbtn_NetworkTest,
       [this] { OpenNetworkGuard(); }, true},
      {Comm, Id::str_caption_pane_network, "tbtn_BackupSCALE", Id::str_caption_btn_BackupSCALE,
       [this] {
         // Cancelling the folder choice ends the command without starting a job.
         const QString to = QFileDialog::getExistingDirectory(this, msg(Id::str_backup_choose_folder));
         if (to.isEmpty()) return;
         // Each backup run gets a subfolder named from the current time under the chosen folder;
         // its path text is the job's data.
         const auto run =
             std::filesystem::path(to.toStdString()) / content::backupRunName(std::time(nullptr));
         station_.RunJobOnSelectedScales(jobs::jobClass<content::TBackupScaleThread>(), run.string(), {});
       }},
      {Comm, Id::str_caption_pane_network, "tbtn_RestoreSCALE", Id::str_caption_btn_RestoreSCALE,
       [this] {
         const QString from = QFileDialog::getExistingDirectory(this, msg(Id::str_restore_choose_folder));
         if (from.isEmpty()) return;
         // Every file is checked against its manifest before a scale is chosen.
         auto backup = std::make_shared<const content::ScaleBackup>(content::loadBackup(from.toStdString()));
         // No scale chosen raises an error; a restore goes to exactly one address.
         const auto address = SelectOneScale(station_.database().mainConnection(), this);
         if (!address) throw Exception::fromCatalog(Id::err_message_noanyscale_selected);
         // Only a Yes in the confirmation starts the restore; No, Escape and closing the box end
         // the command quietly.
         if (!confirmRestore(*backup, *address)) return;
         station_.RunJobOnAddress(jobs::jobClass<content::TRestoreScaleThread>(), *address, 1, backup,
                                  station_.sharedDatabase());
       }},
      // 设置管理
      {Setup, Id::str_caption_pane_scalesetup, "tbtn_SetupTAX", Id::str_caption_tbtn_SetupTAX,
       page(ConfigPageId::Scales)},
      {Setup, Id::str_caption_pane_scalesetup, "tbtn_SetupSHOPTEXT", Id::str_caption_tbtn_SetupSHOPTEXT,
       page(ConfigPageId::Texts)},
      {Setup, Id::str_caption_pane_scalesetup, "tbtn_SetupBAND", Id::str_caption_tbtn_SetupBAND,
       page(ConfigPageId::Brands)},
      {Setup, Id::str_caption_pane_scalesetup, "tbtn_SetupADDR", Id::str_caption_tbtn_SetupADDR,
       page(ConfigPageId::Origins)},
      {Setup, Id::str_caption_pane_scalesetup, "tbtn_SetupPLUKEY", Id::str_caption_tbtn_SetupPLUKEY,
       page(ConfigPageId::PluKeys)},
      {Setup, Id::str_caption_pane_scalesetup, "tbtn_SetupFUNCKEY", Id::str_caption_tbtn_SetupFUNCKEY,
       page(ConfigPageId::FuncKeys)},
      {Setup, Id::str_caption_pane_scalesetup, "tbtn_SetupSPEC", Id::str_caption_tbtn_SetupSPEC,
       [this] {
         // Holding every modifier runs the cycling upload on the selected scales instead of
         // opening the settings page.
         if (allModifiersHeld())
           station_.RunJobOnSelectedScales(jobs::jobClass<TUploadSPECCYCLEThread>(), {}, {});
         else
           openSettingsPage(ConfigPageId::Spec);
       }},
      {Setup, Id::str_caption_pane_scalesetup, "tbtn_SetupUDF", Id::str_caption_tbtn_SetupUDF,
       page(ConfigPageId::UdfBarcodes)},
      {Setup, Id::str_caption_pane_scalesetup, "tbtn_SetupMEDIA", Id::str_caption_tbtn_SetupMEDIA,
       page(ConfigPageId::Media)},
      {Setup, Id::str_caption_pane_syssetup, "tbtn_LabelManager", Id::str_caption_tbtn_LabelManager,
       [this] {
         // The designer gets the station by pointer; like the other tools it is modeless and
         // deleted on close.
         auto* designer = new Tfrm_LabelDesigner(&station_, this);
         designer->setAttribute(Qt::WA_DeleteOnClose);
         designer->show();
       }},
      {Setup, Id::str_caption_pane_syssetup, "tbtn_Upgrade", Id::str_caption_tbtn_Upgrade,
       [this] { tbtn_UpgradeClick(); }},
      {Setup, Id::str_caption_pane_syssetup, "tbtn_SetupENV", Id::str_caption_tbtn_SetupENV,
       page(ConfigPageId::Environment)},
      {Setup, Id::str_caption_pane_syssetup, "tbtn_Setup", Id::str_caption_tbtn_Setup,
       page(ConfigPageId::General)},
      // 系统管理
      {System, Id::str_caption_pane_scalelog, "tbtn_RECVSYSLOG", Id::str_caption_tbtn_RECVSYSLOG,
       receive("recv-syslog", Id::str_caption_tbtn_RECVSYSLOG, 144)},
      {System, Id::str_caption_pane_scalelog, "tbtn_RECVUPGRADELOG", Id::str_caption_tbtn_RECVUPGRADELOG,
       receive("recv-upgradelog", Id::str_caption_tbtn_RECVUPGRADELOG, 144)},
      {System, Id::str_caption_pane_scalelog, "tbtn_RECVDEMARCATE", Id::str_caption_tbtn_RECVDEMARCATE,
       receive("recv-calibrationlog", Id::str_caption_tbtn_RECVDEMARCATE, 144)},
      {System, Id::str_caption_pane_scalelog, "tbtn_RECVLANGUAGE", Id::str_caption_tbtn_RECVLANGUAGE,
       receive("recv-language", Id::str_caption_tbtn_RECVLANGUAGE, 144)},
      {System, Id::str_caption_pane_scalelog, "tbtn_RECVMAINDATA", Id::str_caption_tbtn_RECVMAINDATA,
       receive("recv-maindata", Id::str_caption_tbtn_RECVMAINDATA, 144), true},
      {System, Id::str_caption_pane_system, "tbtn_AuditTrail", Id::str_caption_tbtn_AuditTrail,
       [this] {
         // One modeless audit window per click, deleted when it is closed.
         auto* trail = new Tfrm_AuditTrail(station_, this);
         trail->setAttribute(Qt::WA_DeleteOnClose);
         trail->show();
       }},
      {System, Id::str_caption_pane_system, "tbtn_About", Id::str_caption_tbtn_About,
       [this] { tbtn_AboutClick(); }},
      {System, Id::str_caption_pane_system, "tbtn_Help", Id::str_caption_tbtn_Help,
       [this] {
         // The operator guide in the station's language, read inside the
         // program: it needs no browser.
         const auto page = findGuidePage(
             QCoreApplication::applicationDirPath().toStdString(),
             station_.languages().ReadCurrentLanguage(i18n::LanguageManager::localeDefaultLanguage()));
         // When no guide page is found for the current language, the same not-available box as for
         // a missing job is shown.
         if (!page) {
           notAvailable(msg(Id::str_caption_tbtn_Help));
           return;
         }
         // The page found is passed by value from the optional, and the guide window is deleted on
         // close.
         auto* guide = new Tfrm_Guide(*page, this);
         guide->setAttribute(Qt::WA_DeleteOnClose);
         guide->show();
       }},
      {System, Id::str_caption_pane_system, "tbtn_CreateNewDB", Id::str_caption_tbtn_CreateNewDB,
       [this] { tbtn_CreateNewDBClick(); }},
      {System, Id::str_caption_pane_system, "tbtn_Exit", Id::str_caption_tbtn_Exit, [this] { close(); }},
  };

  // Panes are keyed by tab and caption, so the same caption on two tabs makes two panes and each
  // pane is created once, on its first button.
  std::map<std::pair<int, Id>, int> panes;
  auto paneOf = [&](Tab tab, Id caption) {
    const auto key = std::make_pair(static_cast<int>(tab), caption);
    auto it = panes.find(key);
    // addPane's result is the number that addButton takes for that pane.
    if (it == panes.end()) it = panes.emplace(key, bar_Main->addPane(tab, msg(caption))).first;
    return it->second;
  };
  for (const Button& b : buttons) {
    QToolButton* button = bar_Main->addButton(b.tab, paneOf(b.tab, b.pane), b.name, msg(b.caption));
    // A hidden button stays in the ribbon's layout data; arrange() below lays out only what is
    // visible at that moment.
    button->setVisible(!b.hidden);
    // Buttons with an empty action get no connection at all, so clicking one does nothing.
    if (b.action)
      connect(button, &QToolButton::clicked, this,
              [this, action = b.action] { station_.runCommand(action); });
  }
  // The browse-mode box is created checked and hidden, in the PLU edit pane.
  auto* browse = bar_Main->addCheckBox(Plu, paneOf(Plu, Id::str_caption_pane_pluedit), "tchk_BrowseModePLU",
                                       msg(Id::str_caption_tchk_BrowseModePLU));
  // It is checked before toggled is connected, so setting up the ribbon does not call
  // setBrowseMode.
  browse->setChecked(true);
  browse->setVisible(false);
  // Arranged once after every button and the box exist; later visibility changes call arrange()
  // again.
  bar_Main->arrange();
  connect(browse, &QCheckBox::toggled, this,
          [this](bool on) { station_.runCommand([this, on] { plu_->setBrowseMode(on); }); });
  // tabBarClicked fires on every click, even on the tab already shown, which the click counter
  // needs; currentChanged fires only when the tab really changes.
  connect(bar_Main->tabBar(), &QTabBar::tabBarClicked, this, &Tfrm_MainFrame::bar_MainTabClicked);
  connect(bar_Main, &QTabWidget::currentChanged, this, &Tfrm_MainFrame::bar_MainTabChanged);
}

// Counts clicks on the System tab made while every modifier is held. The tenth opens the SQL
// client and resets the count; clicks without the modifiers neither count nor reset it.
void Tfrm_MainFrame::bar_MainTabClicked(int index) {
  if (index != 3 || !allModifiersHeld()) return;
  if (++sqlClientClicks_ >= 10) {
    sqlClientClicks_ = 0;
    // Opening goes through runCommand, so an error from the modal client is shown the way other
    // commands show theirs.
    station_.runCommand([this] { OpenDataClient(); });
  }
}

void Tfrm_MainFrame::bar_MainTabChanged(int index) {
  if (index == 3) {
    // Each time the System tab is entered, the receive-main-data button's visibility follows the
    // modifiers held at that moment, so it appears only when entered with every modifier held.
    bar_Main->findChild<QToolButton*>("tbtn_RECVMAINDATA")->setVisible(allModifiersHeld());
    // Arranged again so the pane's layout matches the button's new visibility.
    bar_Main->arrange();
  }
}

void Tfrm_MainFrame::tbtn_ImportPLUClick() {
  const store::TImportConfig& importConfig = station_.config().ImportConfig;
  // Every import mode except 1 reads the file named in the settings, so that file must be an
  // existing regular file before anything is asked.
  if (importConfig.ImportMode != 1 &&
      !std::filesystem::is_regular_file(std::filesystem::path(importConfig.FileName)))
    throw Exception::fromCatalog(Id::err_message_sourcefile_notexists);
  // Anything but Yes, Escape included, ends the command before the import starts.
  if (QMessageBox::question(this, QApplication::applicationName(), msg(Id::str_message_confirm_pluimport),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  ImportPLUs(exchange::PluImportKind::Merge);
}

void Tfrm_MainFrame::ImportPLUs(exchange::PluImportKind kind) {
  // The worker writes on a connection of its own, in one transaction; the
  // modal progress dialog keeps the settings it reads from changing.
  const store::TXDBConfig& settings = station_.config();
  // The worker closure captures by reference, which holds because runWithProgress does not return
  // until it has finished.
  runWithProgress(this, msg(Id::str_progress_pluimport), [&](const exchange::ExchangeProgress& progress) {
    store::Connection c = station_.database().openConnection();
    // The import takes the station's configuration file path, the settings and the chosen kind,
    // and reports through progress.
    exchange::RunPLUImport(c, station_.folder().configFile(), settings, kind, progress);
  });
  // The grid is reloaded only after the worker has returned without an error.
  ReloadPLUList();
  QMessageBox::information(this, QApplication::applicationName(), msg(Id::str_message_pluimport_completed));
}

void Tfrm_MainFrame::ExportPLUList(exchange::ExportFormat format) {
  // The save dialog's file types 3 (CSV), 4 (XML) and 5 (XLS).
  const int type = format == exchange::ExportFormat::Csv ? 3 : format == exchange::ExportFormat::Xml ? 4 : 5;
  const QString filters = msg(Id::str_filter_save);
  // The filter of the chosen format is preselected in the save dialog, though the operator may
  // still pick another.
  QString selected = qtFilterAt(filters, type);
  const QString name = QFileDialog::getSaveFileName(this, msg(Id::str_displaylabel_savefileas), {},
                                                    qtFilters(filters), &selected);
  // Cancelling the save dialog ends the export without opening a connection.
  if (name.isEmpty()) return;
  runWithProgress(this, msg(Id::str_progress_pluexport), [&](const exchange::ExchangeProgress& progress) {
    // As in the import, the worker opens a connection of its own instead of sharing the main one.
    store::Connection c = station_.database().openConnection();
    exchange::ExportPLUList(c, name.toStdString(), format, progress);
  });
  QMessageBox::information(this, QApplication::applicationName(), msg(Id::str_message_function_executed));
}

void Tfrm_MainFrame::OpenNetworkGuard() {
  // Modal: the main window waits until the guard is closed.
  Tfrm_NetworkGuard guard(station_, {}, this);
  guard.exec();
}

void Tfrm_MainFrame::OpenDataClient() {
  // The client works on the main connection, with the statement history held in this window and
  // the configured start address.
  Tfrm_DataClient client(station_.database().mainConnection(), sqlHistory_, qs(station_.config().StartAddr),
                         this);
  client.exec();
}

void Tfrm_MainFrame::tbtn_DeleteAllPLUClick() {
  // The grid is reloaded only when deleteAll reports that rows were deleted.
  if (plu_->deleteAll()) ReloadPLUList();
}

void Tfrm_MainFrame::tbtn_DownloadPLUIncreasementClick() {
  // Each scale's own watermark decides what it gets.
  station_.RunJobOnSelectedScales(jobs::jobClass<content::TDownloadPLUUpdateThread>(),
                                  station_.sharedDatabase(), {});
}

void Tfrm_MainFrame::tbtn_DownloadPLUExternalFileClick() {
  const QString caption = msg(Id::str_caption_tbtn_DownloadPLUExternalFile);
  // The job is checked before the file dialog, so a missing job never asks the operator for a
  // file; runSelected then looks it up again.
  if (!jobNamed("send-plu-file", caption)) return;
  const QString name = QFileDialog::getOpenFileName(this, msg(Id::str_displaylabel_openfile), {},
                                                    qtFilters(msg(Id::str_filter_open)));
  if (name.isEmpty()) return;
  jobs::JobInputs inputs;
  // The chosen path is the job's source; the operator picks no file number here.
  inputs.sourcePath = name.toStdString();
  runSelected("send-plu-file", caption, inputs);
}

// Returns true only for Yes. When the backup's address differs from the chosen one, the chosen
// address's scale number is looked up among the stored scales and a warning is put before the
// normal question. The dry-run button shows the restore plan and then asks again, as often as it
// is pressed.
bool Tfrm_MainFrame::confirmRestore(const content::ScaleBackup& backup, const std::string& address) {
  // Named, so that a backup of another scale is not taken for the chosen
  // one's; the dry run lists what the restore would empty and write.
  QString question = trf(Id::str_restore_confirm, static_cast<long long>(backup.scaleNo), backup.address,
                         static_cast<long long>(backup.files.size()));
  // Addresses are compared as text, so only an exact match counts as the same scale.
  if (backup.address != address) {
    int scaleNo = 0;
    // When no stored scale has the chosen address, its number shows as 0; when several have it,
    // the last one listed wins.
    for (const store::ScaleRecord& s : store::listScales(station_.database().mainConnection()))
      if (s.address == address) scaleNo = s.scaleNo;
    question = trf(Id::str_restore_other_scale, static_cast<long long>(backup.scaleNo), backup.address,
                   static_cast<long long>(scaleNo), address) +
               "\n\n" + question;
  }
  for (;;) {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("box_ConfirmRestore");
    // A different address also turns the question's icon into a warning.
    box.setIcon(backup.address != address ? QMessageBox::Warning : QMessageBox::Question);
    QPushButton* dryRun = box.addButton(msg(Id::str_restore_btn_dryrun), QMessageBox::ActionRole);
    dryRun->setObjectName("btn_DryRun");
    // No is both the default and the Escape button, so Enter or Escape alone never starts a
    // restore.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);  // the dry run's button must not blur Escape's meaning
    box.exec();
    // Any button but the dry run ends the loop; closing the box returns false because the clicked
    // button is then not Yes.
    if (box.clickedButton() != dryRun) return box.clickedButton() == box.button(QMessageBox::Yes);
    QStringList plan;
    // The plan is worked out from the loaded backup alone and sends nothing to the scale.
    for (const std::string& line : content::restorePlan(backup)) plan << qs(line);
    // The ampersand of the button's mnemonic is removed before the caption becomes the plan box's
    // title.
    QMessageBox shown(QMessageBox::Information, msg(Id::str_restore_btn_dryrun).remove('&'), plan.join('\n'),
                      QMessageBox::Ok, this);
    shown.setObjectName("box_RestorePlan");
    shown.exec();
  }
}

void Tfrm_MainFrame::tbtn_DeleteCOMFileClick() {
  jobs::JobInputs inputs;
  // The file number is asked before anything else, and a cancelled answer raises a catalog error
  // that ends the command.
  if (!station_.AskFileNumber(inputs.fileNo))
    throw Exception::fromCatalog(Id::err_message_input_fileno_error);
  runSelected("delete-file", msg(Id::str_caption_tbtn_DeleteCOMFile), inputs);
}

void Tfrm_MainFrame::tbtn_DeleteCOMRecordClick() {
  jobs::JobInputs inputs;
  if (!station_.AskFileNumber(inputs.fileNo))
    throw Exception::fromCatalog(Id::err_message_input_fileno_error);
  // For a record, the file number comes first and then the record number, each ending the command
  // with its own error when cancelled.
  if (!station_.AskRecordNumber(inputs.recordNo))
    throw Exception::fromCatalog(Id::err_message_input_recno_error);
  runSelected("delete-record", msg(Id::str_caption_tbtn_DeleteCOMRecord), inputs);
}

void Tfrm_MainFrame::tbtn_SearchScaleClick() {
  bool ok = false;
  // The field starts with this computer's guessed segment, which may be empty.
  const QString segment =
      QInputDialog::getText(this, msg(Id::str_message_search_caption), msg(Id::str_message_search_prompt),
                            QLineEdit::Normal, qs(localSegmentGuess()), &ok);
  // Cancel ends the search; an empty field left with OK still goes on to the prefix check.
  if (!ok) return;
  // The segment passes requireIPv4Prefix before any job starts.
  link::requireIPv4Prefix(segment.toStdString());
  station_.RunJobsOnScales(jobs::jobClass<jobs::TDetectThread>(),
                           {{0, jobs::TDetectThread::kSearchPlaceholder}}, segment.toStdString(),
                           station_.config().ThreadCount.load());
}

void Tfrm_MainFrame::tbtn_UpgradeClick() {
  // A firmware file set in the settings is used as it is, without a dialog; only an empty setting
  // asks for a file.
  QString name = qs(station_.config().FireWareFileName).trimmed();
  if (name.isEmpty())
    name = QFileDialog::getOpenFileName(this, msg(Id::str_message_firmware_open), {},
                                        qtFilters(msg(Id::str_filter_open)));
  // A cancelled dialog, or a name that is only spaces, ends the command.
  if (name.trimmed().isEmpty()) return;
  jobs::JobInputs inputs;
  inputs.sourcePath = name.toStdString();
  runSelected("send-firmware", msg(Id::str_caption_tbtn_Upgrade), inputs);
}

void Tfrm_MainFrame::tbtn_CreateNewDBClick() {
  if (QMessageBox::warning(this, msg(Id::str_message_recreate_db_caption),
                           msg(Id::str_message_recreate_db_prompt),
                           QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  // The PLU panel is closed before the database is recreated and opened again afterwards in either
  // outcome.
  plu_->close();
  try {
    station_.database().RecreateDatabase();
  } catch (...) {
    // On failure the panel is reopened first and the same error is then rethrown, so the command
    // still shows it.
    plu_->open();
    throw;
  }
  plu_->open();
  // The tree is rebuilt only after a successful recreate, to show the new database's contents.
  RebuildTree();
}

void Tfrm_MainFrame::tbtn_AboutClick() {
  QDialog about(this);
  about.setObjectName("frm_About");
  about.setWindowTitle(msg(Id::str_caption_about));
  auto* layout = new QVBoxLayout(&about);
  auto* text =
      new QLabel(msg(Id::str_about_text) + "\n" + msg(Id::str_sysversion) + " " STEELYARD_VERSION, &about);
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  auto* close = new QPushButton(msg(Id::str_caption_btn_close), &about);
  layout->addWidget(close, 0, Qt::AlignCenter);
  connect(close, &QPushButton::clicked, &about, &QDialog::accept);
  // The dialog takes the size of its contents and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  about.exec();
}

// ---------------------------------------------------------------- tree menu

void Tfrm_MainFrame::showTreeMenu(const QPoint& pos) {
  // A right-click on an item makes it current; one on empty space keeps the current item, and the
  // menu then acts on that item.
  if (QTreeWidgetItem* clicked = tvw_Main->itemAt(pos))
    tvw_Main->setCurrentItem(clicked);  // right-click selects
  QTreeWidgetItem* node = tvw_Main->currentItem();
  // With no current node the level is -1, which matches no page, so every edit, delete, download
  // and compare item is disabled.
  const int level = node ? node->data(0, kLevelRole).toInt() : -1;
  const int number = node ? node->data(0, kNumberRole).toInt() : 0;

  QMenu menu(this);
  menu.setObjectName("menu_Tree");
  // Each action runs through runCommand like a ribbon button; the closure is moved into the
  // connection, which lives as long as the menu.
  auto item = [&](QMenu* into, const char* name, Id caption, bool enabled, std::function<void()> action) {
    QAction* a = into->addAction(msg(caption));
    a->setObjectName(name);
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this,
            [this, action = std::move(action)] { station_.runCommand(action); });
  };
  // Add, edit and delete, for each level of the tree: departments, groups, scales.
  const struct {
    // Object names of the three actions for one tree level; the row's index in the table below is
    // that level and the editor's page.
    const char *add, *edit, *remove;
    Id addCaption, editCaption, deleteCaption;
    // The function that deletes one row of that level by its number.
    void (*deleteRow)(store::Connection&, int);
  } levels[] = {
      {"menu_AddDEPT", "menu_EditDEPT", "menu_DeleteDEPT", Id::str_caption_menu_AddDEPT,
       Id::str_caption_menu_EditDEPT, Id::str_caption_menu_DeleteDEPT, store::deleteDepartment},
      {"menu_AddGROUP", "menu_EditGROUP", "menu_DeleteGROUP", Id::str_caption_menu_AddGROUP,
       Id::str_caption_menu_EditGROUP, Id::str_caption_menu_DeleteGROUP, store::deleteGroup},
      {"menu_AddSCALE", "menu_EditSCALE", "menu_DeleteSCALE", Id::str_caption_menu_AddSCALE,
       Id::str_caption_menu_EditSCALE, Id::str_caption_menu_DeleteSCALE, store::deleteScale},
  };
  // Page 0 is departments, 1 groups and 2 scales, matching the tree's level role.
  for (int page = 0; page < 3; ++page) {
    const auto& l = levels[page];
    // Add is always enabled and opens the editor with number 0.
    item(&menu, l.add, l.addCaption, true, [this, page] { editScaleData(page, 0); });
    // Edit and delete are enabled only when the current node is of this level, and they act on its
    // number.
    item(&menu, l.edit, l.editCaption, level == page, [this, page, number] { editScaleData(page, number); });
    // The node's text is copied into the closure when the menu is built, so the question can name
    // the row.
    item(&menu, l.remove, l.deleteCaption, level == page,
         [this, page, deleteRow = l.deleteRow, number, label = node ? node->text(0).toStdString() : ""] {
      // Asked for first, as 全部删除 asks.
      const QString question =
          page == 2 ? trf(Id::str_message_confirm_deletescale, static_cast<long long>(number),
                          store::scaleAddress(station_.database().mainConnection(), number).value_or(""))
                    : trf(Id::str_message_confirm_deleterow,
                          std::string(mainconsts::text(page == 0 ? Id::str_cfg_page_Dept : Id::str_cfg_page_Group)), label);
      // The button choice is left at the default, so only Yes goes on and No or Escape leaves the
      // row as it is.
      if (QMessageBox::question(this, QApplication::applicationName(), question) != QMessageBox::Yes) return;
      deleteRow(station_.database().mainConnection(), number);
      // The tree is rebuilt after a delete, so the removed node and any children disappear.
      RebuildTree();
    });
    menu.addSeparator();
  }
  QMenu* download = menu.addMenu(msg(Id::str_caption_menu_Download));
  download->setObjectName("menu_Download");
  // The submenu is enabled only on scale nodes; each of its jobs goes through RunJobOnTreeScale,
  // which checks the current node again.
  download->setEnabled(level == 2);
  const struct {
    const char* name;
    Id caption;
    // An entry with no job class still gets an enabled item, which shows the not-available box.
    std::optional<jobs::JobClass> job;  // none: the scales keep no such data yet
    // As in the ribbon, true makes the shared database the job's data.
    bool withDatabase;
  } downloads[] = {
      {"menu_DownloadDEPT", Id::str_caption_menu_DownloadDEPT,
       jobs::jobClass<content::TDownloadDepartmentThread>(), true},
      {"menu_DownloadGROUP", Id::str_caption_menu_DownloadGROUP,
       jobs::jobClass<content::TDownloadMainGroupThread>(), true},
      {"menu_DownloadTAX", Id::str_caption_menu_DownloadTAX, jobs::jobClass<content::TDownloadTaxThread>(),
       true},
      {"menu_DownloadSHOPNAME", Id::str_caption_menu_DownloadSHOPNAME,
       jobs::jobClass<content::TDownloadShopNameThread>(), false},
      {"menu_DownloadTEXT", Id::str_caption_menu_DownloadTEXT, jobs::jobClass<content::TDownloadTextThread>(),
       false},
      {"menu_DownloadKEY", Id::str_caption_menu_DownloadKEY, jobs::jobClass<content::TDownloadKeysetThread>(),
       false},
      {"menu_DownloadLOCALTRACE", Id::str_caption_menu_DownloadLOCALTRACE, std::nullopt, false},
      {"menu_DownloadSHARETRACE", Id::str_caption_menu_DownloadSHARETRACE, std::nullopt, false},
      {"menu_DownloadTIME", Id::str_caption_menu_DownloadTIME,
       jobs::jobClass<content::TDownloadEnvironmentCurrentDateTimeThread>(), false},
  };
  item(download, "menu_DownloadPLU", Id::str_caption_menu_DownloadPLU, true, [this] {
    // The full PLU download from the tree always uses the normal variant; the modifier check of
    // the ribbon button is not made here.
    RunJobOnTreeScale(jobs::jobClass<content::TDownloadPLUAllThread>(), station_.sharedDatabase(), {});
  });
  for (const auto& d : downloads) {
    // The job class and the flag are copied into each closure, so the table may go out of scope
    // once the menu is closed.
    if (d.job)
      item(download, d.name, d.caption, true, [this, job = *d.job, withDatabase = d.withDatabase] {
        RunJobOnTreeScale(job, withDatabase ? jobs::JobValue(station_.sharedDatabase()) : jobs::JobValue(),
                          {});
      });
    else
      item(download, d.name, d.caption, true, [this, d] { notAvailable(msg(d.caption)); });
  }
  // Enabled only on scale nodes; a scale with no stored address opens nothing and shows nothing.
  item(&menu, "menu_CompareSCALE", Id::str_caption_menu_CompareSCALE, level == 2, [this, number] {
    if (const auto address = store::scaleAddress(station_.database().mainConnection(), number)) {
      // The compare window gets the scale's number and address, is modeless and is deleted when
      // closed.
      auto* window = new Tfrm_CompareScale(station_, number, *address, this);
      window->setAttribute(Qt::WA_DeleteOnClose);
      window->show();
    }
  });
  menu.addSeparator();
  // Refresh is always enabled and only rebuilds the tree.
  item(&menu, "menu_Refresh", Id::str_caption_menu_Refresh, true, [this] { RebuildTree(); });
  // The local menu blocks here until closed and its actions run from inside exec; it is destroyed
  // when the function returns.
  menu.exec(tvw_Main->viewport()->mapToGlobal(pos));
}

}  // namespace steelyard::gui
