/*
 * Tests the code table pages for origins and brands and the promotion page, each built alone from
 * the page table over a station whose main window exists, as the settings window would build them.
 * PageFixture owns the station, settings and logos behind the page context; open creates a page by
 * id, loads and shows it, and helpers click buttons by object name, answer the next message box
 * and tick every scale in the next scale dialog. Rows are typed into the page's TextRowModel and
 * checked against the table rows stored in the database. Downloads and receives run against
 * simulated scales through the main window.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <fstream>

#include "core/content/promotions.h"
#include "core/content/table_files.h"
#include "core/link/codec.h"
#include "core/store/global_formats.h"
#include "core/store/scale_table.h"
#include "gui/config/code_table_page.h"
#include "gui/config/config_page_table.h"
#include "gui/config/promotion_config_page.h"
#include "gui/config/text_row_model.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;
using testing::waitUntil;
using testing::whenModal;

// A page of the settings window built on its own, as the window builds it.
struct PageFixture {
  // Members are built in declaration order, so station, config and logos exist before context
  // refers to them; station.window() creates the main window that downloads go through.
  PageFixture() : context{station.shared(), config, logos} { station.window(); }
  // A format set in a test is the process's (the environment feeds the
  // global formats): back to the defaults for the next test.
  ~PageFixture() { store::GlobalFormats::instance().reset(); }

  template <class Page>
  Page& open(ConfigPageId id) {
    // Replaces any page opened before; the cast throws std::bad_cast if the id builds a page of
    // another type.
    page = configPageEntry(id).create(context, nullptr);
    page->loadPage();
    page->show();
    return dynamic_cast<Page&>(*page);
  }
  void click(const char* name) {
    auto* button = page->findChild<QPushButton*>(name);
    // ASSERT in a void helper only leaves the helper, so the test goes on after a missing button.
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // Clicks, answering the error box the click opens with its text.
  QString clickExpectingError(const char* name) {
    QString text;
    // The handler is registered before the click because the box is modal; waiting up to three
    // seconds leaves the text empty if no box came.
    whenModal<QMessageBox>([&](QMessageBox& box) {
      text = box.text();
      box.accept();
    });
    click(name);
    waitUntil([&] { return !text.isEmpty(); }, 3000);
    return text;
  }
  // The next scale dialog takes every scale offered.
  void chooseAllScales() {
    whenModal<Tfrm_SelectScaleList>([](Tfrm_SelectScaleList& dialog) {
      // The single-scale dialog has only its single list, the other only its multi list.
      QListWidget* list = dialog.chkl_SingleList ? dialog.chkl_SingleList : dialog.chkl_MultiList;
      for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Checked);
      dialog.accept();
    });
  }

  Station station;
  store::TXDBConfig config;
  store::TLOGOConfig logos;
  ConfigContext context;
  std::unique_ptr<ConfigPage> page;
};

// A null QString skips its cell, so a short or gappy list edits only the cells given; an empty but
// non-null string is written.
void type(TextRowModel& model, int row, const QStringList& cells) {
  for (int c = 0; c < cells.size(); ++c)
    if (!cells[c].isNull()) model.setData(model.index(row, c), cells[c], Qt::EditRole);
}

std::vector<std::vector<std::string>> stored(store::Connection& c, const content::TableFileLayout& layout) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : content::listTableRows(c, layout)) out.push_back(row.cells);
  return out;
}

// Appending posts the pending row first; a duplicate code is refused in the station's own wording
// rather than the database's UNIQUE text, and the row stays pending until it is mended and the
// page is stored.
TEST(ConfigCodeTablePages, OriginRowsArePostedOneByOneAndARefusedRowStaysAsTyped) {
  PageFixture f;
  auto& page = f.open<CodeTablePage>(ConfigPageId::Origins);
  EXPECT_EQ(f.page->findChild<QTableView*>("grid_ADDR"), page.grid());
  TextRowModel& model = *page.model();
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "产地名称");

  f.click("btn_AppendADDR");
  type(model, 0, {"1", "001", "山东"});
  f.click("btn_AppendADDR");  // posts the first row, then appends
  EXPECT_EQ(stored(f.station.db(), content::kOriginFile),
            (std::vector<std::vector<std::string>>{{"1", "001", "山东"}}));
  ASSERT_EQ(model.rowCount(), 2);

  // The code is taken: the station's message, the row stays for mending.
  type(model, 1, {"2", "001", "河北"});
  const QString error = f.clickExpectingError("btn_AppendADDR");
  EXPECT_TRUE(error.contains("产地编码 \"001\" 已存在")) << error.toStdString();
  EXPECT_FALSE(error.contains("UNIQUE")) << error.toStdString();
  EXPECT_EQ(stored(f.station.db(), content::kOriginFile).size(), 1u);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_TRUE(model.pending(1));
  // The null first cell keeps the typed number 2; only the code changes.
  type(model, 1, {QString(), "002"});
  f.page->storePage();
  EXPECT_EQ(stored(f.station.db(), content::kOriginFile),
            (std::vector<std::vector<std::string>>{{"1", "001", "山东"}, {"2", "002", "河北"}}));

  // Deleting the current row deletes it from the table.
  page.grid()->setCurrentIndex(model.index(0, 0));
  // Delete acts on the grid's current row, here the first.
  f.click("btn_DeleteADDR");
  EXPECT_EQ(stored(f.station.db(), content::kOriginFile),
            (std::vector<std::vector<std::string>>{{"2", "002", "河北"}}));
}

// The import skips blank lines, lines of spaces and a line without a comma, splits each line at
// its first comma only, and numbers the rows from 1.
TEST(ConfigCodeTablePages, BrandImportReplacesTheTableAndDownloadGoesThroughTheMainWindow) {
  PageFixture f;
  jobs::testing::SimScales sim({"127.0.32.1"});
  store::saveScale(f.station.db(), {1, sim.address(0), "", true, {}});
  auto& page = f.open<CodeTablePage>(ConfigPageId::Brands);
  TextRowModel& model = *page.model();

  const auto file = f.station.folder().root() / "brands.txt";
  std::ofstream(file) << "B1,Acme\n\n  \nno comma here\nB2,Best, and more\n";
  page.importFile(QString::fromStdString(file.string()));
  EXPECT_EQ(stored(f.station.db(), content::kBrandFile),
            (std::vector<std::vector<std::string>>{{"1", "B1", "Acme"}, {"2", "B2", "Best, and more"}}));
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(1, 2), Qt::DisplayRole).toString(), "Best, and more");

  // The download button hands the job to the main window, so the test waits on the simulated
  // scale; each record body is the code and the name as two short texts.
  f.chooseAllScales();
  f.click("btn_DownloadBAND");
  ASSERT_TRUE(waitUntil([&] { return sim.scale(0).recordCount(link::kFileBrand) == 2; }));
  link::MemoryStream body;
  link::WriteShortText(body, "B2");
  link::WriteShortText(body, "Best, and more");
  EXPECT_EQ(sim.scale(0).recordBody(link::kFileBrand, 2), body.release());
}

// PLU 5 is inserted first so the row has a PLU to refer to, and the tax format 0.0 decides how the
// rate shows when the page is read again.
TEST(ConfigPromotionPage, AValidRowIsWrittenAnInvalidOneRefusedWithTheMessage) {
  PageFixture f;
  f.station.db().exec("insert into XBAS_PLU_MAIN(PLUNO, PLUNAME) values(5, 'p')");
  f.config.Environment.SetItem(store::GlobalFormats::TaxFormat, "0.0");
  auto& page = f.open<PromotionConfigPage>(ConfigPageId::Promotions);
  TextRowModel& model = *page.model();
  EXPECT_TRUE(page.grid()->isColumnHidden(8));

  // An appended row starts with the type text that makes a discount, today as its begin date and
  // 23:59:59 as its end time.
  f.click("btn_AppendPLUMMX");
  ASSERT_EQ(model.rowCount(), 1);
  const QString today = QDate::currentDate().toString("yyyy-MM-dd");
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), "限时折扣");
  EXPECT_EQ(model.data(model.index(0, 4), Qt::DisplayRole).toString(), today);
  EXPECT_EQ(model.data(model.index(0, 7), Qt::DisplayRole).toString(), "23:59:59");

  type(model, 0, {"5", QString(), "15.25"});
  f.click("btn_SavePLUMMX");
  auto rows = content::listPromotions(f.station.db());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].PLUNO, 5);
  EXPECT_EQ(rows[0].SUBTYPE, 0);
  EXPECT_EQ(rows[0].DISCRAT, *link::Amount::parse("15.25"));
  EXPECT_EQ(rows[0].BeginDate, today.toStdString());

  // 100 % is refused; the stored row stays as it was.
  type(model, 0, {QString(), QString(), "100"});
  // A rate of 100 writes nothing: the stored rows equal those read before, and the row stays
  // pending.
  EXPECT_EQ(f.clickExpectingError("btn_SavePLUMMX"), "商品促销扣率或促销单价错误。");
  EXPECT_EQ(content::listPromotions(f.station.db()), rows);
  EXPECT_TRUE(model.pending(0));

  // Any text but "限时折扣" makes a price.
  type(model, 0, {QString(), "price", "0", "0.5"});
  // A price of 0 is refused like the rate of 100; 3.99 is then stored as subtype 1, and the type
  // cell is rewritten to the price wording.
  EXPECT_EQ(f.clickExpectingError("btn_SavePLUMMX"), "商品促销扣率或促销单价错误。");
  type(model, 0, {QString(), QString(), QString(), "3.99"});
  f.click("btn_SavePLUMMX");
  rows = content::listPromotions(f.station.db());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].SUBTYPE, 1);
  EXPECT_EQ(rows[0].MMXPRC, *link::Amount::parse("3.99"));
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), "限时价格");

  // Read again, the rate shows the environment's tax format.
  page.loadPage();
  // After reloading, the rate column shows 0.0, the tax format set above, and the price keeps two
  // decimals.
  EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "0.0");
  EXPECT_EQ(model.data(model.index(0, 3), Qt::DisplayRole).toString(), "3.99");

  // Without a PLU number the row is deleted.
  page.grid()->setCurrentIndex(model.index(0, 0));
  // An empty but non-null string clears the PLU number, and saving then deletes the row from both
  // the table and the grid.
  type(model, 0, {""});
  f.click("btn_SavePLUMMX");
  EXPECT_TRUE(content::listPromotions(f.station.db()).empty());
  EXPECT_EQ(model.rowCount(), 0);
}

// The download, the switch and the receive are each started by a button and run through the main
// window against one simulated scale.
TEST(ConfigPromotionPage, SendSwitchAndReceiveGoThroughTheMainWindow) {
  PageFixture f;
  jobs::testing::SimScales sim({"127.0.32.2"});
  store::saveScale(f.station.db(), {1, sim.address(0), "", true, {}});
  auto& page = f.open<PromotionConfigPage>(ConfigPageId::Promotions);
  f.station.db().exec("insert into XBAS_PLU_MAIN(PLUNO, PLUNAME) values(7, 'p')");
  content::PromotionRow row = content::newPromotionRow(7, {2026, 12, 13});
  row.DISCRAT = *link::Amount::parse("20");
  content::postPromotion(f.station.db(), row);
  page.loadPage();

  f.chooseAllScales();
  f.click("btn_DownloadPLUMMX");
  ASSERT_TRUE(waitUntil([&] { return sim.scale(0).recordCount(link::kFilePromotion) == 1; }));

  f.chooseAllScales();
  f.click("btn_DownloadEnableDISCRAT");
  // The switch writes parameter record 45; the test compares its bytes as the scale stored them.
  ASSERT_TRUE(waitUntil([&] { return sim.scale(0).recordBody(link::kFileParameters, 45).has_value(); }));
  EXPECT_EQ(*sim.scale(0).recordBody(link::kFileParameters, 45), (std::vector<std::uint8_t>{0, 1, 1, 0}));

  // Receiving replaces the PLU's rows with the scale's and shows them.
  f.station.db().exec("update XBAS_PLU_MMX set DISCRAT = 50");
  // Both earlier jobs must have logged their completion line before the receive starts, so it does
  // not run alongside them.
  ASSERT_TRUE(
      waitUntil([&] { return f.station.window().runLog()->toPlainText().count("功能执行完成.") == 2; }));
  f.chooseAllScales();
  f.click("btn_RecvPLUMMX");
  // The receive is done when the click returns: the database's 50 was replaced by the scale's 20,
  // and the page shows it with two decimals.
  const auto rows = content::listPromotions(f.station.db());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].DISCRAT, *link::Amount::parse("20"));
  ASSERT_EQ(page.model()->rowCount(), 1);
  EXPECT_EQ(page.model()->data(page.model()->index(0, 2), Qt::DisplayRole).toString(), "20.00");
}

}  // namespace
}  // namespace steelyard::gui
