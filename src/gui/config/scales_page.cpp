/*
 * Builds the scales configuration page: a tab widget with one grid per table, each backed by a
 * TableGridModel on the main database connection. Every tab has Add and Delete buttons. The scales
 * tab also gets an address-range button, and tables the scales keep also get Download and Upload
 * buttons. The constructor indexes gridPages() by the Grid enum, so the two must keep the same
 * order and length. Every button action runs through the station's runCommand, and each model
 * calls RebuildTree after a committed change, so the main window's tree follows the grids.
 */
#include "gui/config/scales_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <optional>
#include <string_view>

#include "core/content/table_files.h"
#include "core/jobs/job_class.h"
#include "core/link/scale_files.h"
#include "core/store/scale_list.h"
#include "core/store/scale_table.h"
#include "gui/config/table_grid_model.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// The send and receive jobs of a table the scales keep.
struct TableJobs {
  // download is run on the scales picked in the selection dialog; upload is run on one scale for
  // file fileNo, after which the grid is reloaded.
  jobs::JobClass download;
  jobs::JobClass upload;
  int fileNo;
};

// One tab's description; the tab index, the Grid value and the position in gridPages() are the
// same number.
struct GridPage {
  const char* name;  // the grid is "grid_<name>", its buttons "btn_<verb><name>"
  Id caption;
  GridTable table;
  // nullopt: the tab gets no Download or Upload button.
  std::optional<TableJobs> jobs;
};

// "5 (192.168.1.25)": the row's key, then its first text after the key.
QString rowLabel(const TableGridModel& m, int row) {
  // Key columns come first in every GridTable, so the first keyCount cells form the key; with two
  // keys they are joined, e.g. "3 / 12" for a scale-group row.
  const GridTable& t = m.table();
  QStringList keys;
  for (int k = 0; k < t.keyCount; ++k) keys << m.data(m.index(row, k), Qt::DisplayRole).toString();
  QString label = keys.join(" / ");
  // Only the first Text column after the key is used; an empty text adds nothing, and a table
  // without a Text column (the scale groups) gives the key alone.
  for (std::size_t c = static_cast<std::size_t>(t.keyCount); c < t.columns.size(); ++c)
    if (t.columns[c].cell == GridCell::Text) {
      const QString text = m.data(m.index(row, static_cast<int>(c)), Qt::DisplayRole).toString();
      if (!text.isEmpty()) label += " (" + text + ")";
      break;
    }
  return label;
}

// Must list the tables in Grid order: Scales, Departments, Groups, ScaleGroups, Taxes.
std::vector<GridPage> gridPages() {
  using C = GridCell;
  // One key column; a new scale row starts with ISVALID set to 1 and the other cells empty.
  // Deleting goes through store::deleteScale instead of a plain delete by key.
  GridTable scales{
      "XBAS_SCALE",
      {{"SCALENO", Id::str_caption_edt_SCALENO, C::Integer},
       {"ADDR", Id::str_caption_edt_ADDR, C::Text},
       {"ISVALID", Id::str_caption_chk_IsValid, C::Check},
       {"DSEC", Id::str_caption_edt_DSEC, C::Text}},
      1,
      {QVariant(), QVariant(), QVariant(qlonglong(1)), QVariant()},
      // with its group rows and download watermark
      [](store::Connection& c, const std::vector<QVariant>& keys) { store::deleteScale(c, keys[0].toInt()); },
      [](const char* field, const QVariant& v) {
        // Only ADDR is rewritten, into the text store::scaleAddressText returns, so the grid holds
        // the stored form; every other field passes as typed.
        if (std::string_view(field) != "ADDR") return v;
        return QVariant(QString::fromStdString(store::scaleAddressText(v.toString().toStdString())));
      }};
  // The name columns carry their TextLimit, which parse() checks on every typed name.
  GridTable departments{"XBAS_DEPT",
                        {{"DPTNO", Id::str_cfg_col_DPTNO, C::Integer},
                         {"NAME", Id::str_cfg_col_DEPTNAME, C::Text, &store::limits::DPTNAME}},
                        1,
                        {},
                        {},
                        {}};
  GridTable groups{"XBAS_GROUP",
                   {{"GRPNO", Id::str_cfg_col_GRPNO, C::Integer},
                    {"DPTNO", Id::str_cfg_col_DPTNO, C::Integer},
                    {"NAME", Id::str_cfg_col_GRPNAME, C::Text, &store::limits::GRPNAME}},
                   1,
                   {},
                   {},
                   {}};
  // Both columns are the key (keyCount 2), so a row is inserted only once both hold a value and is
  // later found by the pair.
  GridTable scaleGroups{
      "XBAS_SCALE_GROUP",
      {{"SCALENO", Id::str_caption_edt_SCALENO, C::Integer}, {"GRPNO", Id::str_cfg_col_GRPNO, C::Integer}},
      2,
      {},
      {},
      {}};
  // A new tax row starts with rate 0.17 and type 0, which the grid shows as the inctax caption.
  GridTable taxes{"XBAS_TAX",
                  {{"TAXNO", Id::str_cfg_col_TAXNO, C::Integer},
                   {"TAXRATE", Id::str_cfg_col_TAXRATE, C::Rate},
                   {"TAXTYPE", Id::str_cfg_col_TAXTYPE, C::TaxType}},
                  1,
                  {QVariant(), QVariant(0.17), QVariant(qlonglong(0))},
                  {},
                  {}};
  using namespace content;
  // Scale and ScaleGroup get no file jobs; each other entry pairs a download and an upload job
  // class with the scale file number the upload reads.
  return {
      {"Scale", Id::str_cfg_page_Scale, scales, std::nullopt},
      {"Dept", Id::str_cfg_page_Dept, departments,
       TableJobs{jobs::jobClass<TDownloadDepartmentThread>(),
                 jobs::jobClass<TUploadFileDepartmentToDatabaseThread>(), link::kFileDepartment}},
      {"Group", Id::str_cfg_page_Group, groups,
       TableJobs{jobs::jobClass<TDownloadMainGroupThread>(),
                 jobs::jobClass<TUploadFileMainGroupToDatabaseThread>(), link::kFileMainGroup}},
      {"ScaleGroup", Id::str_cfg_page_ScaleGroup, scaleGroups, std::nullopt},
      {"Tax", Id::str_cfg_page_Tax, taxes,
       TableJobs{jobs::jobClass<TDownloadTaxThread>(), jobs::jobClass<TUploadFileTaxToDatabaseThread>(),
                 link::kFileTax}},
  };
}

}  // namespace

ScalesPage::ScalesPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("tsht_Scales");
  Station& station = context_.station;
  auto* layout = new QVBoxLayout(this);
  pctrl_Scale = new QTabWidget(this);
  pctrl_Scale->setObjectName("pctrl_Scale");
  layout->addWidget(pctrl_Scale);

  // pages[g] and the Grid value g come from the same counter, so models_ and views_ line up with
  // the descriptions.
  const auto pages = gridPages();
  for (int g = 0; g < GridCount; ++g) {
    const GridPage& p = pages[static_cast<std::size_t>(g)];
    const Grid grid = static_cast<Grid>(g);
    auto* holder = new QWidget(pctrl_Scale);
    auto* column = new QVBoxLayout(holder);
    auto* view = new QTableView(holder);
    view->setObjectName(QString("grid_") + p.name);
    // Every post and delete passes through runCommand, which shows its error; the second callback
    // rebuilds the tree after each committed change. Both capture station by reference, so it must
    // outlive the models.
    auto* model = new TableGridModel(
        station.database().mainConnection(), p.table,
        [&station](const std::function<void()>& f) { station.runCommand(f); },
        [&station] { station.RebuildTree(); }, view);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->horizontalHeader()->setStretchLastSection(true);
    // Only TaxType columns get the pick list, whose two captions are exactly the texts parse()
    // accepts for that column.
    for (int c = 0; c < model->columnCount(); ++c)
      if (p.table.columns[static_cast<std::size_t>(c)].cell == GridCell::TaxType)
        view->setItemDelegateForColumn(
            c, new PickListDelegate(
                   {msg(Id::str_taxtype_caption_inctax), msg(Id::str_taxtype_caption_normal)}, view));
    keepHeadingsWhole(view->horizontalHeader());
    models_[g] = model;
    views_[g] = view;
    column->addWidget(view, 1);

    auto* buttons = new QHBoxLayout;
    // The object name joins verb and table, e.g. "btn_AddDept"; the action is wrapped in
    // runCommand so an exception from it is reported instead of leaving the slot.
    auto button = [&](const char* verb, Id caption, std::function<void()> action) {
      auto* b = new QPushButton(msg(caption), holder);
      b->setObjectName(QString("btn_") + verb + p.name);
      buttons->addWidget(b);
      connect(b, &QPushButton::clicked, this,
              [&station, action = std::move(action)] { station.runCommand(action); });
    };
    button("Add", Id::str_caption_btn_add, [this, grid] { addRow(grid); });
    button("Delete", Id::str_caption_btn_delete, [this, grid] { deleteCurrentRow(grid); });
    // Only the scales tab gets the range button; the typed text is passed on only when the dialog
    // is accepted.
    if (grid == Scales)
      button("AddRange", Id::str_cfg_btn_AddRange, [this] {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, msg(Id::str_cfg_input_iprange_caption),
                                  msg(Id::str_cfg_input_iprange_prompt), QLineEdit::Normal, {}, &ok);
        if (ok) addAddressRange(text);
      });
    if (p.jobs) {
      // Copied so the lambdas hold their own value; pages is destroyed when the constructor
      // returns.
      const TableJobs tableJobs = *p.jobs;
      button("Download", Id::str_cfg_btn_Download, [&station, tableJobs] {
        station.RunJobOnSelectedScales(tableJobs.download, station.sharedDatabase(), {});
      });
      // The upload changes the table outside the model, so posted_ never fires; the grid is
      // reloaded and the tree rebuilt by hand.
      button("Upload", Id::str_cfg_btn_Upload, [&station, tableJobs, model] {
        station.RunJobOnOneScale(tableJobs.upload, tableJobs.fileNo, station.sharedDatabase(), {});
        model->reload();
        station.RebuildTree();
      });
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Tabs are added in loop order, so tab index g is grid g, which deleteCurrentRow relies on
    // when it reads tabText(grid).
    pctrl_Scale->addTab(holder, msg(p.caption));
  }
}

// Reloading drops rows appended but never stored; columns are then sized to the fresh contents.
void ScalesPage::loadPage() {
  for (TableGridModel* m : models_) m->reload();
  for (QTableView* v : views_) v->resizeColumnsToContents();
}

// Focusing the first cell starts typing at the key, which must be filled before the row is
// inserted.
void ScalesPage::addRow(Grid grid) {
  const int row = models_[grid]->appendRow();
  QTableView* v = views_[grid];
  v->setCurrentIndex(models_[grid]->index(row, 0));
  v->setFocus();
}

// An empty grid does nothing; with no current cell the first row is taken, and the tab text loses
// its '&' mnemonic marker before it goes into the question.
void ScalesPage::deleteCurrentRow(Grid grid) {
  TableGridModel* m = models_[grid];
  const QModelIndex current = views_[grid]->currentIndex();
  if (m->rowCount() == 0) return;
  const int row = current.isValid() ? current.row() : 0;
  // A stored row is asked for first, as 全部删除 asks; one never stored loses nothing.
  if (m->isStored(row) &&
      QMessageBox::question(this, QApplication::applicationName(),
                            trf(Id::str_message_confirm_deleterow,
                                pctrl_Scale->tabText(grid).remove('&').toStdString(),
                                rowLabel(*m, row).toStdString())) != QMessageBox::Yes)
    return;
  // May throw when the delete fails; the button runs this inside runCommand, which shows the
  // error, and the row then stays in the grid.
  m->removeGridRow(row);
}

// The range text goes to the store unchanged; its rows bypass the model, so the grid is reloaded
// and the tree rebuilt here.
void ScalesPage::addAddressRange(const QString& range) {
  store::addAddressRange(context_.station.database().mainConnection(), range.toStdString());
  models_[Scales]->reload();
  context_.station.RebuildTree();
}

std::unique_ptr<ConfigPage> createScalesPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<ScalesPage>(context, parent);
}

}  // namespace steelyard::gui
