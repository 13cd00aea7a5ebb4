/*
 * Builds a dialog that sends one SQL statement to a scale and shows the reply as text or as a
 * table. btn_ExecuteClick, from the button or Ctrl+Enter, runs the statement under a progress
 * dialog, then picks the result tab: the message page for errors and row-less answers, the dataset
 * grid when rows came back. history_ refers to the caller's list, so what remember() stores
 * outlives the dialog and seeds the next one.
 */
#include "gui/sqlclient/data_client_window.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "core/jobs/download_thread.h"
#include "core/sqlclient/sql_client.h"
#include "core/store/scale_list.h"
#include "gui/error_box.h"
#include "gui/sqlclient/dataset_model.h"
#include "gui/texts.h"
#include "gui/worker_progress.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {
// Tab indices, matching the order mem_Result and grid_DataSet are added to page_Result.
constexpr int kResultPage = 0;
constexpr int kDataSetPage = 1;
}  // namespace

Tfrm_DataClient::Tfrm_DataClient(store::Connection& connection, QStringList& history,
                                 const QString& defaultAddress, QWidget* parent)
    : QDialog(parent), history_(history) {
  setObjectName("frm_DataClient");
  setWindowTitle(msg(Id::str_sqlclient_caption));
  resize(900, 640);

  cbx_ScaleServerIP = new QComboBox(this);
  cbx_ScaleServerIP->setObjectName("cbx_ScaleServerIP");
  cbx_ScaleServerIP->setEditable(true);
  // Typed addresses are not added to the list; the edit text is used as typed.
  cbx_ScaleServerIP->setInsertPolicy(QComboBox::NoInsert);
  for (const auto& scale : store::selectableScales(connection)) {
    cbx_ScaleServerIP->addItem(qs(scale.address));
    // The scale number is only a tooltip; the item text itself is the address that is sent.
    cbx_ScaleServerIP->setItemData(cbx_ScaleServerIP->count() - 1, scale.scaleNo, Qt::ToolTipRole);
  }
  // With no selectable scales the caller's default address is offered instead.
  if (cbx_ScaleServerIP->count() == 0) cbx_ScaleServerIP->setEditText(defaultAddress);
  auto* addressLabel = new QLabel(msg(Id::str_sqlclient_address), this);
  addressLabel->setBuddy(cbx_ScaleServerIP);
  btn_Execute = new QPushButton(msg(Id::str_sqlclient_execute), this);
  btn_Execute->setObjectName("btn_Execute");
  btn_Execute->setDefault(true);
  connect(btn_Execute, &QPushButton::clicked, this, &Tfrm_DataClient::btn_ExecuteClick);

  cbx_History = new QComboBox(this);
  cbx_History->setObjectName("cbx_History");
  cbx_History->addItems(history_);
  // No entry selected at start; the newest statement is already placed in mem_SQL below.
  cbx_History->setCurrentIndex(-1);
  auto* historyLabel = new QLabel(msg(Id::str_sqlclient_history), this);
  historyLabel->setBuddy(cbx_History);

  auto* top = new QHBoxLayout;
  top->addWidget(addressLabel);
  top->addWidget(cbx_ScaleServerIP, 1);
  top->addWidget(historyLabel);
  top->addWidget(cbx_History, 2);
  top->addWidget(btn_Execute);

  mem_SQL = new QPlainTextEdit(this);
  mem_SQL->setObjectName("mem_SQL");
  mem_SQL->setTabChangesFocus(true);
  if (!history_.isEmpty()) mem_SQL->setPlainText(history_.front());
  auto* sqlLabel = new QLabel(msg(Id::str_sqlclient_sql), this);
  sqlLabel->setBuddy(mem_SQL);
  connect(cbx_History, &QComboBox::activated, this,
          [this](int index) { mem_SQL->setPlainText(cbx_History->itemText(index)); });
  // Enter belongs to the statement; Ctrl+Enter runs it.
  for (const QKeySequence& key :
       {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
    connect(new QShortcut(key, this), &QShortcut::activated, this, &Tfrm_DataClient::btn_ExecuteClick);

  mem_Result = new QPlainTextEdit(this);
  mem_Result->setObjectName("mem_Result");
  mem_Result->setReadOnly(true);
  model_ = new DatasetModel(this);
  grid_DataSet = new QTableView(this);
  grid_DataSet->setObjectName("grid_DataSet");
  grid_DataSet->setModel(model_);
  grid_DataSet->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_DataSet->setAlternatingRowColors(true);
  grid_DataSet->verticalHeader()->setDefaultSectionSize(grid_DataSet->fontMetrics().height() + 6);
  keepHeadingsWhole(grid_DataSet->horizontalHeader());
  page_Result = new QTabWidget(this);
  page_Result->setObjectName("page_Result");
  page_Result->addTab(mem_Result, msg(Id::str_sqlclient_page_result));
  page_Result->addTab(grid_DataSet, msg(Id::str_sqlclient_page_dataset));
  auto* result = new QGroupBox(msg(Id::str_sqlclient_result), this);
  (new QVBoxLayout(result))->addWidget(page_Result);

  auto* sqlArea = new QWidget(this);
  auto* sqlColumn = new QVBoxLayout(sqlArea);
  sqlColumn->setContentsMargins(0, 0, 0, 0);
  sqlColumn->addWidget(sqlLabel);
  sqlColumn->addWidget(mem_SQL);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(sqlArea);
  split->addWidget(result);
  split->setStretchFactor(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(split, 1);
  setTabOrder(cbx_ScaleServerIP, cbx_History);
  setTabOrder(cbx_History, btn_Execute);
  setTabOrder(btn_Execute, mem_SQL);
  setTabOrder(mem_SQL, page_Result);
  mem_SQL->setFocus();
}

void Tfrm_DataClient::btn_ExecuteClick() {
  const jobs::ScaleAddress address = jobs::splitScaleAddress(
      cbx_ScaleServerIP->currentText().trimmed().toStdString(), sqlclient::kScalePort);
  const QString statement = mem_SQL->toPlainText();
  runShowingErrors(this, [&] {
    sqlclient::SqlAnswer answer;
    runWithProgress(
        this, msg(Id::str_sqlclient_running),
        [&](const exchange::ExchangeProgress&) {
          // answer is captured by reference and read only after runWithProgress returns.
          answer = sqlclient::executeStatement(address.host, statement.toStdString(), address.port);
        },
        false);
    // Stored once the statement ran, also when the scale answered with an error.
    remember(statement);
    if (!answer.ok) {
      mem_Result->setPlainText(qs(answer.errorText));
      page_Result->setCurrentIndex(kResultPage);
      return;
    }
    mem_Result->setPlainText(msg(Id::str_sqlclient_ok));
    // A successful statement without a result set leaves the grid's previous rows in place and
    // shows only the ok message.
    if (!answer.rows) {
      page_Result->setCurrentIndex(kResultPage);
      return;
    }
    model_->setDataset(std::move(answer.rows));
    // Columns are sized after the new rows are in the model.
    grid_DataSet->resizeColumnsToContents();
    page_Result->setCurrentIndex(kDataSetPage);
  });
}

void Tfrm_DataClient::remember(const QString& statement) {
  // Blank statements are not kept in the history.
  if (statement.trimmed().isEmpty()) return;
  history_.removeAll(statement);
  // removeAll then prepend moves a repeated statement to the top instead of duplicating it, e.g.
  // [B, A] after running A becomes [A, B]; the oldest entries then drop off past kHistorySize.
  history_.prepend(statement);
  while (history_.size() > kHistorySize) history_.removeLast();
  // The combo is rebuilt from history_ so both keep the same order, with no entry selected.
  cbx_History->clear();
  cbx_History->addItems(history_);
  cbx_History->setCurrentIndex(-1);
}

}  // namespace steelyard::gui
