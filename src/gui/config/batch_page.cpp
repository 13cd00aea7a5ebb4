/*
 * A page with one row per batch transfer, all built from the transferRows table. Each entry pairs
 * a tick with its caption, an optional file edit, the TXDBConfig member that holds that file name,
 * and the job class to run. Table indices match the Transfer enum and the ticks and files arrays.
 * loadPage and storePage copy the file names between the edits and the config through those member
 * pointers. startPackDownload runs the job of each ticked row on the scales selected for it.
 */
#include "gui/config/batch_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/content/documents.h"
#include "core/jobs/chunked_file_jobs.h"
#include "core/jobs/file_name_jobs.h"
#include "core/jobs/job_class.h"
#include "core/jobs/mac_job.h"
#include "gui/config/page_support.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

struct TransferRow {
  const char* tick;
  Id caption;
  const char* edit;  // nullptr: no file
  // A member pointer to the config's file name. It is null exactly when edit is null.
  std::string store::TXDBConfig::*fileName;
  jobs::JobClass job;
};

// Built once. Its order must follow the Transfer enum, since ticks[i] and files[i] are looked up
// with the same index.
const std::array<TransferRow, BatchPage::TransferCount>& transferRows() {
  using C = store::TXDBConfig;
  static const std::array<TransferRow, BatchPage::TransferCount> rows = {{
      {"chk_CreateMAC", Id::str_cfg_chk_CreateMAC, nullptr, nullptr,
       jobs::jobClass<jobs::TDownloadMACThread>()},
      {"chk_DownDATETIME", Id::str_cfg_chk_DownDATETIME, nullptr, nullptr,
       jobs::jobClass<content::TDownloadEnvironmentCurrentDateTimeThread>()},
      {"chk_DownFireWare", Id::str_cfg_chk_DownFireWare, "edt_FireWare", &C::FireWareFileName,
       jobs::jobClass<jobs::TDownloadFileNameFireWareThread>()},
      {"chk_DownPLUFile", Id::str_cfg_chk_DownPLUFile, "edt_PLUFILE", &C::PLUFileName,
       jobs::jobClass<jobs::TDownloadPLUFileNameThread>()},
      {"chk_DownShopNameFile", Id::str_cfg_chk_DownShopNameFile, "edt_ShopNameFile", &C::SHOPNAMEFileName,
       jobs::jobClass<jobs::TDownloadSHOPFileNameThread>()},
      {"chk_DownTextFile", Id::str_cfg_chk_DownTextFile, "edt_TextFile", &C::TEXTFileName,
       jobs::jobClass<jobs::TDownloadTEXTFileNameThread>()},
      {"chk_DownPLUKEYSET", Id::str_cfg_chk_DownPLUKEYSET, "edt_PLUKEYSETFile", &C::PLUKEYFileName,
       jobs::jobClass<jobs::TDownloadPLUKEYSETFileNameThread>()},
  }};
  return rows;
}

}  // namespace

BatchPage::BatchPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("tsht_Batch");
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(msg(Id::str_cfg_gbox_Batch), this);
  auto* grid = new QGridLayout(box);
  for (int i = 0; i < TransferCount; ++i) {
    // Table row i becomes grid row i.
    const TransferRow& row = transferRows()[static_cast<std::size_t>(i)];
    auto* tick = new QCheckBox(msg(row.caption), box);
    tick->setObjectName(row.tick);
    ticks[static_cast<std::size_t>(i)] = tick;
    grid->addWidget(tick, i, 0);
    // Rows with no file (MAC, date and time) get only the tick, so files[i] stays nullptr.
    if (!row.edit) continue;
    QLineEdit* edit = namedEdit(row.edit, box);
    files[static_cast<std::size_t>(i)] = edit;
    auto* label = new QLabel(msg(Id::str_cfg_lbl_BatchFile), box);
    label->setBuddy(edit);
    auto* open = new QPushButton(msg(Id::str_caption_btn_open), box);
    // The edit name without its "edt_" prefix: "edt_PLUFILE" gives "btn_OpenPLUFILE".
    open->setObjectName(QString("btn_Open%1").arg(QString(row.edit).mid(4)));
    grid->addWidget(label, i, 1);
    grid->addWidget(edit, i, 2);
    grid->addWidget(open, i, 3);
    connect(open, &QPushButton::clicked, this, [this, edit] {
      const QString name = chooseOpenFile(this, Id::str_cfg_filter_open);
      // A cancelled file dialog returns an empty name and leaves the edit as it was.
      if (!name.isEmpty()) edit->setText(name);
    });
  }
  // Only the file-name column takes up spare width.
  grid->setColumnStretch(2, 1);
  layout->addWidget(box);
  btn_StartPackDownload = new QPushButton(msg(Id::str_cfg_btn_StartPackDownload), this);
  btn_StartPackDownload->setObjectName("btn_StartPackDownload");
  layout->addWidget(btn_StartPackDownload, 0, Qt::AlignLeft);
  layout->addStretch(1);
  connect(btn_StartPackDownload, &QPushButton::clicked, this,
          [this] { context_.station.runCommand([this] { startPackDownload(); }); });
}

void BatchPage::loadPage() {
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i]) files[i]->setText(qs(context_.config.*(transferRows()[i].fileName)));
}

void BatchPage::storePage() {
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i]) context_.config.*(transferRows()[i].fileName) = files[i]->text().toStdString();
}

void BatchPage::startPackDownload() {
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    if (!ticks[i]->isChecked()) continue;
    // The edit text goes through systemFileName. Rows with no file get an empty JobValue.
    const jobs::JobValue data =
        files[i] ? jobs::JobValue(systemFileName(files[i]->text())) : jobs::JobValue();
    // Each ticked row is a separate call, made in table order.
    context_.station.RunJobOnSelectedScales(transferRows()[i].job, data, {});
  }
}

std::unique_ptr<ConfigPage> createBatchPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<BatchPage>(context, parent);
}

}  // namespace steelyard::gui
