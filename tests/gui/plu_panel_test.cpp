/*
 * Checks the main window's PLU grid against rows written straight into XBAS_PLU_MAIN: filtering by
 * literal text, sorting and name lookup, display texts and row shading, parsing shown texts back
 * to numbers, copying the grid selection into XBAS_PLU_SELECT, promotion validity, and a failing
 * automatic import. The tests that need a window build a Station, seed it through addPlus, then
 * read the results back through PluTableModel or SQL. The parsing and promotion checks call free
 * functions and need no station.
 */
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <QMessageBox>
#include <QTableView>

#include "core/content/promotions.h"
#include "core/store/settings_update.h"
#include "core/store/transaction_guard.h"
#include "core/store/xdb_config.h"
#include "gui/plu_model.h"
#include "gui/plu_panel.h"
#include "gui/promotion_page.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;
using testing::waitUntil;
using testing::whenModal;

// Reuses one prepared insert for every row inside one transaction; reset() after each exec lets
// the statement be bound and run again. Each PLU gets item code "C" plus its number, WTUNIT 0 and
// BCDFMT 3, which the display test relies on. If an insert throws, commit is never reached.
void addPlus(store::Connection& c, const std::vector<std::pair<int, std::string>>& plus) {
  store::TransactionGuard guard(c);
  SQLite::Statement& insert = c.statement(
      "insert into XBAS_PLU_MAIN(PLUNO, ITEMCODE, PLUNAME, WTUNIT, BCDFMT) values(?, ?, ?, 0, 3)");
  for (const auto& [no, name] : plus) {
    insert.bind(1, no);
    insert.bind(2, "C" + std::to_string(no));
    insert.bind(3, name);
    insert.exec();
    insert.reset();
  }
  guard.commit();
}

QStringList names(PluTableModel& model) {
  QStringList out;
  for (int r = 0; r < model.rowCount(); ++r) out << model.field(r, "PLUNAME").toString();
  return out;
}

TEST(PluPanel, TheFilterTakesTheTypedTextAsItIsQuotesIncluded) {
  Station station;
  // The names hold a single quote and an SQL-like fragment; the filter must treat both as plain
  // text.
  addPlus(station.db(), {{1, "O'Brien beef"}, {2, "Apples"}, {3, "Brie"}, {4, "x') or 1=1 --"}});
  PluPanel* panel = station.window().pluPanel();
  PluTableModel& model = *panel->model();
  ASSERT_EQ(model.rowCount(), 4);
  panel->applyFilter(QString("O'B"));
  EXPECT_EQ(names(model), QStringList{"O'Brien beef"});
  panel->applyFilter(QString("') or 1=1 --"));
  EXPECT_EQ(names(model), QStringList{"x') or 1=1 --"});
  // addPlus gave PLU 3 the item code "C3", so only Brie matches.
  panel->applyFilter(QString("C3"));  // the item code starts with the text
  EXPECT_EQ(names(model), QStringList{"Brie"});
  station.window().ReloadPLUList();  // a reload switches the filter off
  EXPECT_FALSE(model.filtered());
  EXPECT_EQ(model.rowCount(), 4);
}

TEST(PluPanel, SortsByTheClickedColumnAndFindsANameIgnoringCase) {
  Station station;
  addPlus(station.db(), {{1, "pears"}, {2, "Apples"}, {3, "cherries"}, {4, "Bananas"}});
  PluPanel* panel = station.window().pluPanel();
  PluTableModel& model = *panel->model();
  model.sort(4);  // PLUNAME
  EXPECT_EQ(names(model), (QStringList{"Apples", "Bananas", "cherries", "pears"}));
  // After the sort, "cherries" is row 2; the upper-case text still finds it.
  panel->locateName("CHE");
  EXPECT_EQ(panel->currentRow(), 2);
  // The row found by the previous lookup stays current.
  panel->locateName("100%");  // no such name: the position stays
  EXPECT_EQ(panel->currentRow(), 2);
}

TEST(PluPanel, ShowsNamesForNumbersAndPaintsEveryFifthRowSilver) {
  Station station;
  std::vector<std::pair<int, std::string>> plus;
  for (int n = 1; n <= 12; ++n) plus.emplace_back(n, "P" + std::to_string(n));
  addPlus(station.db(), plus);
  PluTableModel& model = *station.window().pluPanel()->model();
  EXPECT_EQ(model.index(0, 13).data().toString(), "2F5C5P5XS");       // BCDFMT 3
  EXPECT_TRUE(model.index(0, 11).data().toString().endsWith("/Kg"));  // WTUNIT 0
  // Rows 4 and 9 are the fifth and tenth rows, both silver in any column; row 5 has no background
  // role, so the view's default applies.
  EXPECT_EQ(model.index(4, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(model.index(9, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_FALSE(model.index(5, 0).data(Qt::BackgroundRole).isValid());
}

TEST(PluPanel, PickListTextsTurnIntoTheirNumbers) {
  EXPECT_EQ(parseShown(PluShow::WeightUnit, "lb"), 6);
  // The first name of the weight-unit list maps back to 0, and "2f5c5xs" shows that barcode
  // formats match regardless of case.
  EXPECT_EQ(parseShown(PluShow::WeightUnit, weightUnitNames(true)[0]), 0);
  EXPECT_EQ(parseShown(PluShow::BarcodeFormat, "2f5c5xs"), 0);
  EXPECT_EQ(parseShown(PluShow::BarcodeType, "金额"), 2);
  EXPECT_EQ(parseShown(PluShow::BarcodeFormat, "nothing"), std::nullopt);
}

TEST(PluPanel, TheSelectionForTheSelectedDownloadFollowsTheGrid) {
  Station station;
  addPlus(station.db(), {{5, "a"}, {6, "b"}, {7, "c"}});
  PluPanel* panel = station.window().pluPanel();
  QTableView* grid = panel->grid();
  grid->selectionModel()->select(panel->model()->index(2, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // ClearAndSelect drops the row 2 chosen before, and the next call adds it again; the result is
  // rows 0 and 2 (PLUs 5 and 7). This shows writeSelection copies the grid's current selection.
  grid->selectionModel()->select(panel->model()->index(0, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  grid->selectionModel()->select(panel->model()->index(2, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  panel->writeSelection();
  SQLite::Statement& q = station.db().statement("select PLUNO from XBAS_PLU_SELECT order by PLUNO");
  std::vector<int> selected;
  while (q.executeStep()) selected.push_back(q.getColumn(0).getInt());
  // Resets the connection's cached statement so it can be run again later.
  q.reset();
  EXPECT_EQ(selected, (std::vector<int>{5, 7}));
}

TEST(PluPanel, APromotionIsKeptOnlyWithAWholeRateOrPrice) {
  auto amount = [](const char* text) { return *link::Amount::parse(text); };
  // With 0 first, the second amount decides: 99.5 passes, 0.5 and 100 fail. With 1, the third
  // decides: 1 passes, while 0.99 fails even alongside a rate of 50.
  EXPECT_FALSE(content::promotionIsValid(0, amount("0.5"), amount("0")));
  EXPECT_TRUE(content::promotionIsValid(0, amount("99.5"), amount("0")));
  EXPECT_FALSE(content::promotionIsValid(0, amount("100"), amount("0")));
  EXPECT_TRUE(content::promotionIsValid(1, amount("0"), amount("1")));
  EXPECT_FALSE(content::promotionIsValid(1, amount("50"), amount("0.99")));
}

TEST(PluPanel, AStartUpImportThatFailsKeepsThePreviousPlus) {
  Station station;
  addPlus(station.db(), {{1, "Apples"}, {2, "Pears"}});
  store::updateSettingsFile<store::TXDBConfig>(station.folder().configFile(), [&](store::TXDBConfig& c) {
    c.ImportConfig.AutoImport = true;
    c.ImportConfig.FileName = (station.folder().root() / "missing.txt").string();
  });
  QString error;
  // Armed before station.window() is first called in the next line, so it catches the error box
  // from the automatic import of the missing file.
  whenModal<QMessageBox>([&](QMessageBox& box) {
    error = box.text();
    box.accept();
  });
  PluTableModel& model = *station.window().pluPanel()->model();
  ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
  station.window().ReloadPLUList();
  EXPECT_EQ(names(model), (QStringList{"Apples", "Pears"}));
}

}  // namespace
}  // namespace steelyard::gui
