/*
 * A page for a three-column code table (record number, code, name) kept in the main database,
 * shaped by a CodeTableKind. The origin and brand pages are its two instances. A TextRowModel
 * reads rows through listTableRows and writes one through saveTableRow, keeping the row id that
 * function returns. Buttons run their actions through the station's runCommand. append and
 * download first post the current grid row through storePage, so pending edits reach the database.
 */
#include "gui/config/code_table_page.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/exchange/code_table_import.h"
#include "core/store/global_formats.h"
#include "gui/config/page_support.h"
#include "gui/config/text_row_model.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

std::vector<std::string> cellsOf(const QStringList& texts) {
  std::vector<std::string> out;
  for (const QString& t : texts) out.push_back(t.toStdString());
  return out;
}

}  // namespace

CodeTablePage::CodeTablePage(ConfigContext& context, const CodeTableKind& kind, QWidget* parent)
    : ConfigPage(context, parent), kind_(kind) {
  store::Connection& c = context_.station.database().mainConnection();
  const content::TableFileLayout& layout = kind_.layout;
  model_ = new TextRowModel(
      {msg(kind_.recNoHeading), msg(kind_.codeHeading), msg(kind_.nameHeading)},
      [&c, &layout] {
        std::vector<TextRowModel::Row> rows;
        for (const auto& r : content::listTableRows(c, layout)) {
          QStringList cells;
          for (const auto& cell : r.cells) cells << qs(cell);
          rows.push_back({r.rowId, cells, false});
        }
        return rows;
      },
      [&c, &layout, &config = context_.config](TextRowModel::Row& row) {
        // A row not yet stored has rowId 0 (see deleteCurrent). Its returned id makes later saves
        // update it. The environment's tax format is passed in.
        row.rowId = content::saveTableRow(c, layout, row.rowId, cellsOf(row.cells),
                                          config.Environment.Item(store::GlobalFormats::TaxFormat));
        // Every save reports success to the model.
        return true;
      },
      this);

  auto* layoutBox = new QVBoxLayout(this);
  const QString suffix = QString::fromLatin1(kind_.suffix);
  // The grid is named from the kind's suffix, e.g. "grid_ADDR".
  grid_ = makeRowGrid(this, qPrintable("grid_" + suffix), model_, [this](const auto& fn) { run(fn); });
  layoutBox->addWidget(grid_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  const struct {
    const char* name;
    Id caption;
    void (CodeTablePage::*action)();
  } actions[] = {{"btn_Append", Id::str_caption_btn_add, &CodeTablePage::append},
                 {"btn_Delete", Id::str_caption_btn_delete, &CodeTablePage::deleteCurrent},
                 {"btn_Download", Id::str_caption_menu_Download, &CodeTablePage::download},
                 {"btn_Import", Id::str_caption_btn_import, nullptr}};
  for (const auto& a : actions) {
    auto* b = new QPushButton(msg(a.caption), this);
    // For example "btn_AppendBAND".
    b->setObjectName(a.name + suffix);
    buttons->addWidget(b);
    // Only Import has no member action, because it first needs a file name.
    if (a.action) {
      connect(b, &QPushButton::clicked, this,
              [this, action = a.action] { run([this, action] { (this->*action)(); }); });
    } else {
      connect(b, &QPushButton::clicked, this, [this] {
        run([this] {
          const QString file = chooseOpenFile(this, Id::str_filter_open);
          // A cancelled file dialog imports nothing.
          if (!file.isEmpty()) importFile(file);
        });
      });
    }
  }
  layoutBox->addLayout(buttons);
}

void CodeTablePage::run(const std::function<void()>& action) { context_.station.runCommand(action); }

void CodeTablePage::loadPage() { model_->reload(); }

// Posts the row the grid's cursor is on.
void CodeTablePage::storePage() { model_->post(grid_->currentIndex().row()); }

void CodeTablePage::append() {
  storePage();
  // A new row starts with three empty cells.
  const int r = model_->appendRow({QString(), QString(), QString()});
  grid_->setCurrentIndex(model_->index(r, 0));
  grid_->setFocus();
}

void CodeTablePage::deleteCurrent() {
  const int r = grid_->currentIndex().row();
  if (r < 0) return;
  // A row with id 0 exists only in the model, so only the model drops it.
  if (const qint64 rowId = model_->row(r).rowId)
    content::deleteTableRowAt(context_.station.database().mainConnection(), kind_.layout, rowId);
  model_->dropRow(r);
}

void CodeTablePage::download() {
  // Edits are posted first, so the scales get the current table.
  storePage();
  context_.station.RunJobOnSelectedScales(kind_.download, context_.station.sharedDatabase(), {});
}

void CodeTablePage::importFile(const QString& fileName) {
  // The rows go into the database, then the model reloads to show them.
  exchange::importCodeTable(context_.station.database().mainConnection(), kind_.layout,
                            fileName.toStdString());
  model_->reload();
}

std::unique_ptr<ConfigPage> createOriginPage(ConfigContext& context, QWidget* parent) {
  // Static, so the kind outlives every page made from it.
  static const CodeTableKind kind{content::kOriginFile,
                                  Id::str_displaylabel_addr_recno,
                                  Id::str_displaylabel_addr_code,
                                  Id::str_displaylabel_addr_addr,
                                  jobs::jobClass<content::TDownloadADDRThread>(),
                                  "ADDR"};
  return std::make_unique<CodeTablePage>(context, kind, parent);
}

std::unique_ptr<ConfigPage> createBrandPage(ConfigContext& context, QWidget* parent) {
  static const CodeTableKind kind{content::kBrandFile,
                                  Id::str_displaylabel_band_recno,
                                  Id::str_displaylabel_band_code,
                                  Id::str_displaylabel_band_name,
                                  jobs::jobClass<content::TDownloadBANDThread>(),
                                  "BAND"};
  return std::make_unique<CodeTablePage>(context, kind, parent);
}

}  // namespace steelyard::gui
