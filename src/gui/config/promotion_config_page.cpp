/*
 * Promotions are edited through a TextRowModel over the main database. Its load function reads
 * every promotion row into nine text cells, with formatted amounts. Its post function parses one
 * row's cells back into a PromotionRow and writes it. The buttons append, save and delete rows,
 * and start jobs that send the table, delete the scale's file, switch promotion and discount
 * functions on or off on selected scales, or receive a scale's promotion file into the database.
 * Each button first posts the current row, so an unsaved edit is written, or refused, before
 * anything else happens.
 */
#include "gui/config/promotion_config_page.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "core/content/promotion_jobs.h"
#include "core/content/promotions.h"
#include "core/link/codec.h"
#include "core/store/field_limits.h"
#include "core/store/global_formats.h"
#include "gui/calendar_popup.h"
#include "gui/config/page_support.h"
#include "gui/config/text_row_model.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// Grid columns; MMXTYP rides along hidden so an edit keeps the row's kind.
enum Column {
  PluNo,
  SubType,
  DiscountRate,
  Price,
  BeginDate,
  EndDate,
  BeginTime,
  EndTime,
  Kind,
  ColumnCount
};

// A blank cell counts as "0". Other text is parsed against the field's decimal limit, which may
// refuse it.
link::Amount amountCell(const QString& text, const store::DecimalLimit& field) {
  const std::string t = text.trimmed().toStdString();
  return field.parse(t.empty() ? "0" : t);
}

// For example, "12" gives 12, "" gives 0, and "1.5" raises a conversion error naming the text.
std::int64_t numberCell(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return 0;
  if (const auto n = numberOf(t)) return *n;
  throw Exception::fromCatalog(Id::sys_convert_error, t.toStdString());
}

// 0 is shown as the rate subtype; any other value is shown as the price subtype.
QString subtypeText(std::int64_t subtype) {
  return msg(subtype == 0 ? Id::str_mmxsubtype_mmxrat : Id::str_mmxsubtype_mmxprc);
}

}  // namespace

PromotionConfigPage::PromotionConfigPage(ConfigContext& context, QWidget* parent)
    : ConfigPage(context, parent) {
  // The model's lambdas keep references to this connection and the window's settings, so both must
  // outlive the model.
  store::Connection& c = context_.station.database().mainConnection();
  const store::TXDBConfig& config = context_.config;
  model_ = new TextRowModel(
      {msg(Id::str_displaylabel_pluno), msg(Id::str_displaylabel_mmxsubtype),
       msg(Id::str_displaylabel_mmxdiscrat), msg(Id::str_displaylabel_mmxprc),
       msg(Id::str_displaylabel_mmxbdat), msg(Id::str_displaylabel_mmxedat),
       msg(Id::str_displaylabel_mmxbtime), msg(Id::str_displaylabel_mmxetime), QStringLiteral("MMXTYP")},
      [&c, &config] {
        // Decimal places come from the environment formats, capped at 4, and are read again on
        // every reload. A format with 6 places shows 4.
        const int rateDecimals =
            std::min(4, link::decimalPlaces(config.Environment.Item(store::GlobalFormats::TaxFormat)));
        const int priceDecimals = std::min(
            4, link::decimalPlaces(config.Environment.Item(store::GlobalFormats::RetailPriceFormat)));
        std::vector<TextRowModel::Row> rows;
        for (const content::PromotionRow& r : content::listPromotions(c))
          rows.push_back(
              {r.rowId,
               {QString::number(r.PLUNO), subtypeText(r.SUBTYPE), qs(r.DISCRAT.toString(rateDecimals)),
                qs(r.MMXPRC.toString(priceDecimals)), qs(r.BeginDate), qs(r.EndDate), qs(r.BeginTime),
                qs(r.EndTime), QString::number(r.MMXTYP)},
               false});
        return rows;
      },
      [&c](TextRowModel::Row& row) {
        const QStringList& cells = row.cells;
        content::PromotionRow p;
        p.rowId = row.rowId;
        p.PLUNO = numberCell(cells.value(PluNo));
        p.MMXTYP = numberCell(cells.value(Kind));
        // Typing "限时折扣" (any letter case) makes a discount, anything else a price.
        p.SUBTYPE =
            cells.value(SubType).trimmed().compare(msg(Id::str_mmxsubtype_mmxrat), Qt::CaseInsensitive) == 0
                ? 0
                : 1;
        p.DISCRAT = amountCell(cells.value(DiscountRate), store::limits::DISCRAT);
        p.MMXPRC = amountCell(cells.value(Price), store::limits::MMXPRC);
        p.BeginDate = cells.value(BeginDate).trimmed().toStdString();
        p.EndDate = cells.value(EndDate).trimmed().toStdString();
        p.BeginTime = cells.value(BeginTime).trimmed().toStdString();
        p.EndTime = cells.value(EndTime).trimmed().toStdString();
        // The row counts as kept only when postPromotion reports Written. Whatever rowId the post
        // leaves in p is copied back, so a row written for the first time keeps its new id.
        const bool kept = content::postPromotion(c, p) == content::PromotionPost::Written;
        row.rowId = p.rowId;
        // The subtype cell is rewritten to its canonical caption. Any text other than the rate
        // caption shows the price caption afterwards.
        row.cells[SubType] = subtypeText(p.SUBTYPE);
        return kept;
      },
      this);

  auto* pageLayout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  auto* tab = new QWidget(tabs);
  tabs->addTab(tab, msg(Id::str_caption_tab_plummx));
  auto* tabLayout = new QVBoxLayout(tab);
  // Grid actions are passed to run, so their errors go through station.runCommand as well.
  grid_ = makeRowGrid(tab, "grid_PLUMMX", model_, [this](const auto& fn) { run(fn); });
  grid_->setColumnHidden(Kind, true);
  // One date delegate, parented to the grid, serves both date columns.
  auto* dates = new TXDateCellDelegate(grid_);
  grid_->setItemDelegateForColumn(BeginDate, dates);
  grid_->setItemDelegateForColumn(EndDate, dates);
  tabLayout->addWidget(grid_, 1);
  pageLayout->addWidget(tabs, 1);

  auto button = [this](QWidget* parent, const char* name, Id caption, std::function<void()> action) {
    auto* b = new QPushButton(msg(caption), parent);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, [this, action = std::move(action)] { run(action); });
    return b;
  };
  // The shared database is wrapped as a job value at click time.
  const auto db = [this] { return jobs::JobValue(context_.station.sharedDatabase()); };
  auto* tabButtons = new QGridLayout;
  QPushButton* tabRow[] = {
      button(tab, "btn_AppendPLUMMX", Id::str_caption_btn_add, [this] { append(); }),
      button(tab, "btn_SavePLUMMX", Id::str_caption_btn_save, [this] { postCurrent(); }),
      button(tab, "btn_DeletePLUMMX", Id::str_caption_btn_delete, [this] { deleteCurrent(); }),
      button(tab, "btn_DownloadPLUMMX", Id::str_caption_btn_DownloadPLUMMX,
             [this, db] { runOnSelected(jobs::jobClass<content::TDownloadPLUMMXThread>(), db()); }),
      button(tab, "btn_DownloadDeletePLUMMX", Id::str_caption_btn_DownloadDeletePLUMMX,
             [this] { runOnSelected(jobs::jobClass<content::TDeletePLUMMXFileThread>(), {}); }),
      button(tab, "btn_DownloadEnablePLUMMX", Id::str_caption_btn_DownloadEnablePLUMMX,
             [this] { runOnSelected(jobs::jobClass<content::TEnablePLUMMXFuncThread>(), 1); }),
      button(tab, "btn_DownloadDisablePLUMMX", Id::str_caption_btn_DownloadDisablePLUMMX,
             [this] { runOnSelected(jobs::jobClass<content::TEnablePLUMMXFuncThread>(), 0); }),
      button(tab, "btn_RecvPLUMMX", Id::str_caption_btn_RecvPLUMMX, [this] { receive(); }),
  };
  // Eight buttons are laid out four per row; for example, i = 5 lands at row 1, column 1.
  for (int i = 0; i < static_cast<int>(std::size(tabRow)); ++i)
    tabButtons->addWidget(tabRow[i], i / 4, i % 4);
  tabLayout->addLayout(tabButtons);

  auto* below = new QHBoxLayout;
  for (QPushButton* b : {
           button(this, "btn_DownloadEnableDISCAMT", Id::str_caption_btn_DownloadEnableDISCAMT,
                  [this] { runOnSelected(jobs::jobClass<content::TEnableDISCAMTFuncThread>(), 1); }),
           button(this, "btn_DownloadDisableDISCAMT", Id::str_caption_btn_DownloadDisableDISCAMT,
                  [this] { runOnSelected(jobs::jobClass<content::TEnableDISCAMTFuncThread>(), 0); }),
           button(this, "btn_DownloadEnableDISCRAT", Id::str_caption_btn_DownloadEnableDISCRAT,
                  [this] { runOnSelected(jobs::jobClass<content::TEnableDISCRATFuncThread>(), 1); }),
           button(this, "btn_DownloadDisableDISCRAT", Id::str_caption_btn_DownloadDisableDISCRAT,
                  [this] { runOnSelected(jobs::jobClass<content::TEnableDISCRATFuncThread>(), 0); }),
       })
    below->addWidget(b);
  below->addStretch(1);
  pageLayout->addLayout(below);
}

void PromotionConfigPage::run(const std::function<void()>& action) { context_.station.runCommand(action); }

void PromotionConfigPage::loadPage() { model_->reload(); }

void PromotionConfigPage::storePage() { postCurrent(); }

// Posting first means the previous row is written, or refused, before a new one appears.
void PromotionConfigPage::append() {
  postCurrent();
  const content::PromotionRow r = content::newPromotionRow(0, link::DateTime::now().date);
  // The new row has an empty PLU cell and exists only in the model until it is posted. Its amounts
  // show 2 decimals here, not the format's decimals used on reload.
  const int row = model_->appendRow({QString(), subtypeText(r.SUBTYPE), qs(r.DISCRAT.toString(2)),
                                     qs(r.MMXPRC.toString(2)), qs(r.BeginDate), qs(r.EndDate),
                                     qs(r.BeginTime), qs(r.EndTime), QStringLiteral("0")});
  grid_->setCurrentIndex(model_->index(row, PluNo));
  grid_->setFocus();
}

void PromotionConfigPage::postCurrent() { model_->post(grid_->currentIndex().row()); }

void PromotionConfigPage::deleteCurrent() {
  postCurrent();
  // The row is read after the post, so a new row that was just written already has its rowId and
  // is deleted from the database as well.
  const int r = grid_->currentIndex().row();
  if (r < 0) return;
  // A row without a rowId was never written, so it is only dropped from the model.
  if (const qint64 rowId = model_->row(r).rowId)
    content::deletePromotion(context_.station.database().mainConnection(), rowId);
  model_->dropRow(r);
}

void PromotionConfigPage::runOnSelected(const jobs::JobClass& job, const jobs::JobValue& data) {
  postCurrent();
  context_.station.RunJobOnSelectedScales(job, data, {});
}

void PromotionConfigPage::receive() {
  postCurrent();
  context_.station.RunJobOnOneScale(jobs::jobClass<content::TUploadFilePLUMMXToDatabaseThread>(),
                                    link::kFilePromotion, context_.station.sharedDatabase(), {});
  // The grid is reloaded whatever the job's outcome was.
  model_->reload();
}

std::unique_ptr<ConfigPage> createPromotionPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<PromotionConfigPage>(context, parent);
}

}  // namespace steelyard::gui
