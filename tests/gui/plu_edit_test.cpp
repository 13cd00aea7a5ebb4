/*
 * Tests PLU editing through the main window's PLU panel: the grid model's setData, the grid's own
 * cell editor, the detail page's fields and save buttons, and deletions. Seeded rows come from
 * addPlus. The row version counter reads 50000 after seeding. Every accepted post raises it by
 * one, and every refusal leaves it unchanged. savedCounter reads that counter back from the config
 * file on disk. boxOf runs an action and records the text of any message box it raises.
 * typeIntoCell drives the grid's editor through a full edit and commit, and columnOf maps a field
 * name to its grid column.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/content/plu_table.h"
#include "core/store/transaction_guard.h"
#include "core/store/xdb_config.h"
#include "gui/plu_model.h"
#include "gui/plu_panel.h"
#include "gui_test_support.h"
#include "plu_rows.h"

namespace steelyard::gui {
namespace {

using testing::addPlus;
using testing::Station;
using testing::whenModal;

std::int32_t savedCounter(const Station& station) {
  store::TXDBConfig saved;
  // A fresh config loaded from the file shows what was written to disk, not what the running
  // station holds in memory.
  saved.LoadFromFile(station.folder().configFile().string());
  return saved.CurrentRVer.load();
}

// Searches pluColumns for the field name and returns its position. An unknown name gives -1, which
// makes any model index built from it invalid.
int columnOf(const char* field) {
  const auto& columns = pluColumns();
  const auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const PluColumn& c) { return std::string_view(c.field) == field; });
  return it == columns.end() ? -1 : static_cast<int>(it - columns.begin());
}

// Runs `act` (a typed value confirmed, a click) and answers the box it
// raises; the box's text, empty when none came.
QString boxOf(const std::function<void()>& act) {
  // Storage shared with the hook means the hook writes into memory it co-owns, whenever it runs.
  auto shown = std::make_shared<QString>();
  const auto stop = whenModal<QMessageBox>([shown](QMessageBox& box) {
    *shown = box.text();
    box.accept();
  });
  // The action runs here, and the box it raises is answered while it runs. The hook's flag is set
  // only afterwards.
  act();
  *stop = true;
  return *shown;
}

// Types `text` into the grid's own editor of a cell and confirms with Enter
// (the view commits it once events run).
void typeIntoCell(PluPanel& panel, int row, const char* field, const QString& text) {
  QTableView* grid = panel.grid();
  const QModelIndex index = panel.model()->index(row, columnOf(field));
  grid->setCurrentIndex(index);
  // edit opens the delegate's editor inside the viewport. The first QLineEdit found there is taken
  // to be that editor.
  grid->edit(index);
  // A QPointer turns null once the view deletes the editor after committing, which the wait below
  // detects.
  QPointer<QLineEdit> editor = grid->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(testing::waitUntil([&] { return editor.isNull(); }));
}

// From 50000, two accepted posts give 50001 and then 50002. The refused BCDFMT post takes no
// version, so the row and the saved counter both end at 50002.
TEST(PluEditing, EveryPostRaisesTheRowVersionAndTheSavedCounterFollows) {
  Station station;
  addPlus(station.db(), {1, 2});
  PluTableModel& model = *station.window().pluPanel()->model();
  ASSERT_TRUE(model.setData(model.index(0, 4), "Apples"));  // PLUNAME
  ASSERT_TRUE(model.setData(model.index(0, 7), "3.5"));     // SLPRC
  EXPECT_FALSE(model.setData(model.index(0, 13), "no such format"));  // BCDFMT stays
  EXPECT_EQ(savedCounter(station), 50002);
  const auto plu = content::findPlu(station.db(), 1);
  ASSERT_TRUE(plu);
  EXPECT_EQ(plu->RVER, 50002);
  EXPECT_EQ(plu->PLUNAME, "Apples");
  EXPECT_EQ(plu->SLPRC.toString(2), "3.50");
  // The grid shows the price with two decimals.
  EXPECT_EQ(model.index(0, 7).data().toString(), "3.50");
}

TEST(PluEditing, ANewPluStartsFromTheSettingsDefaults) {
  Station station;
  addPlus(station.db(), {1});
  Tfrm_MainFrame& w = station.window();
  // Browse mode disables inserting, so it is turned off first.
  w.pluPanel()->setBrowseMode(false);
  w.pluPanel()->insertRow();
  w.pluPanel()->findChild<QLineEdit*>("edt_PLUNO")->setText("77");
  w.pluPanel()->findChild<QLineEdit*>("edt_PLUNAME")->setText("Pears");
  w.pluPanel()->findChild<QPushButton*>("btn_SavePLU")->click();
  const auto plu = content::findPlu(station.db(), 77);
  ASSERT_TRUE(plu);
  EXPECT_EQ(plu->PLUNAME, "Pears");
  // Every field not typed in takes its value from the settings defaults.
  EXPECT_EQ(plu->F1F2, "02");
  EXPECT_EQ(plu->LFMT, 17);
  EXPECT_EQ(plu->WTUNIT, 6);
  EXPECT_EQ(plu->PLUFONT, 4);
  EXPECT_EQ(plu->STATUS, 380);
  EXPECT_EQ(plu->BCDTYP, 2);
  // A single post gives the new row 50001.
  EXPECT_EQ(plu->RVER, 50001);
  EXPECT_EQ(w.pluPanel()->model()->pluNoAt(w.pluPanel()->currentRow()), 77);
}

TEST(PluEditing, SavingTheSwitchesRebuildsStatusFromTheBoxesAlone) {
  Station station;
  addPlus(station.db(), {1, 2});  // STATUS takes the template default 510
  station.window().pluPanel()->findChild<QPushButton*>("btn_SaveStatus")->click();
  // The saved STATUS depends only on the switch boxes, so the template's 510 is not carried over.
  EXPECT_EQ(content::findPlu(station.db(), 1)->STATUS, 508);
}

TEST(PluEditing, AGridValueItsFieldCannotCarryIsRefusedNamingTheField) {
  Station station;
  addPlus(station.db(), {1});
  PluTableModel& model = *station.window().pluPanel()->model();
  const int column = columnOf("TARE");
  QString shown;
  // The hook must be in place before setData, because the refusal box is raised inside that call.
  whenModal<QMessageBox>([&](QMessageBox& box) {
    shown = box.text();
    box.accept();
  });
  EXPECT_FALSE(model.setData(model.index(0, column), "70000"));
  // The box names the field's caption, the value and the allowed range 0..65535.
  EXPECT_EQ(shown, "皮重: 70000 超出 0..65535");
  EXPECT_EQ(content::findPlu(station.db(), 1)->TARE, 0);
  EXPECT_EQ(savedCounter(station), 50000);  // no row version taken
}

TEST(PluEditing, DeletingKeepsTheLastPlu) {
  Station station;
  addPlus(station.db(), {1, 2});
  PluPanel* panel = station.window().pluPanel();
  // The first delete removes the current row. The second is refused because only one PLU is left.
  panel->deleteCurrent();
  EXPECT_EQ(panel->model()->rowCount(), 1);
  panel->deleteCurrent();
  EXPECT_EQ(panel->model()->rowCount(), 1);
  // PLU 2 remains, so the current row deleted first was PLU 1.
  EXPECT_TRUE(content::findPlu(station.db(), 2));
}

TEST(PluEditing, ABadGridCellIsRefusedNamingItsFieldAndTheWindowStays) {
  const struct {
    const char* field;
    const char* text;
    const char* refusal;
  } cases[] = {
      {"GRPNO", "1x", "主组号: '1x' 不是有效的数字"},
      {"SLPRC", "12abc", "零售单价: '12abc' 不是有效的数字"},
      {"PLUNO", "2", "商品 2 已存在"},
  };
  for (const auto& c : cases) {
    Station station;
    addPlus(station.db(), {1, 2});
    Tfrm_MainFrame& w = station.window();
    EXPECT_EQ(boxOf([&] { typeIntoCell(*w.pluPanel(), 0, c.field, c.text); }), c.refusal) << c.field;
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(savedCounter(station), 50000) << c.field;  // nothing posted
    const auto first = content::findPlu(station.db(), 1), second = content::findPlu(station.db(), 2);
    ASSERT_TRUE(first && second) << c.field;
    EXPECT_EQ(second->PLUNAME, "P2");
    EXPECT_EQ(first->GRPNO, 0);
    EXPECT_EQ(first->SLPRC.units(), 0);
    // Row 0 still shows PLU 1, so nothing was moved or posted.
    EXPECT_EQ(w.pluPanel()->model()->index(0, columnOf("PLUNO")).data().toLongLong(), 1);
  }
}

TEST(PluEditing, AGridPlunoChangedToAFreeNumberMovesThePlu) {
  Station station;
  addPlus(station.db(), {1, 2});
  Tfrm_MainFrame& w = station.window();
  // A free number raises no box, and the row moves from PLU 1 to PLU 99 with its name intact.
  EXPECT_EQ(boxOf([&] { typeIntoCell(*w.pluPanel(), 0, "PLUNO", "99"); }), "");
  EXPECT_FALSE(content::findPlu(station.db(), 1));
  const auto moved = content::findPlu(station.db(), 99);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->PLUNAME, "P1");
  EXPECT_EQ(w.pluPanel()->model()->pluNoAt(0), 99);
}

TEST(PluEditing, TheDetailPageSavesRowsWithEmptyNumbersAndNamesTheFieldOfARefusal) {
  const struct {
    const char* editor;
    const char* text;
    const char* refusal;  // "": saved
  } cases[] = {
      {"edt_PLUNAME", "Pears", ""},
      {"edt_TARE", "abc", "皮重: 'abc' 不是有效的数字"},
      {"edt_SLPRC", "12abc", "零售单价: '12abc' 不是有效的数字"},
  };
  for (const auto& c : cases) {
    Station station;
    addPlus(station.db(), {1, 2});
    // As rows from SQL, imports and receives come: optional numbers NULL.
    station.db().exec(
        "update XBAS_PLU_MAIN set TAGNO = NULL, TARE = NULL, SLPRC = NULL, WTUNIT = NULL, BCDFMT = NULL");
    PluPanel* panel = station.window().pluPanel();
    panel->showRow(0);
    panel->findChild<QLineEdit*>(c.editor)->setText(c.text);
    EXPECT_EQ(boxOf([&] { panel->findChild<QPushButton*>("btn_SavePLU")->click(); }), c.refusal) << c.editor;
    const auto plu = content::findPlu(station.db(), 1);
    ASSERT_TRUE(plu);
    // A non-empty refusal string marks the cases that must leave the row and the counter
    // untouched.
    if (*c.refusal) {
      EXPECT_EQ(savedCounter(station), 50000) << c.editor;
      EXPECT_EQ(plu->PLUNAME, "P1");
    } else {
      EXPECT_EQ(plu->PLUNAME, "Pears");
      // TAGNO was NULL and is saved as 0.
      EXPECT_EQ(plu->TAGNO, 0);
      EXPECT_EQ(plu->RVER, 50001);
    }
  }
}

TEST(PluEditing, AGridEditShowsOnTheDetailPageAndALaterSaveKeepsIt) {
  Station station;
  addPlus(station.db(), {1, 2});
  PluPanel* panel = station.window().pluPanel();
  panel->showRow(0);
  EXPECT_EQ(boxOf([&] { typeIntoCell(*panel, 0, "SLPRC", "14.40"); }), "");
  // The grid edit appears on the already-open detail page.
  EXPECT_EQ(panel->findChild<QLineEdit*>("edt_SLPRC")->text(), "14.40");
  // A row changed behind the page (another station, a receive) is not put back either.
  station.db().exec("update XBAS_PLU_MAIN set TARE = 25 where PLUNO = 1");
  panel->findChild<QLineEdit*>("edt_PLUNAME")->setText("Pears");
  EXPECT_EQ(boxOf([&] { panel->findChild<QPushButton*>("btn_SavePLU")->click(); }), "");
  const auto plu = content::findPlu(station.db(), 1);
  ASSERT_TRUE(plu);
  EXPECT_EQ(plu->PLUNAME, "Pears");
  EXPECT_EQ(plu->SLPRC.toString(2), "14.40");
  // TARE stays 25, so the save did not write back the page's older value.
  EXPECT_EQ(plu->TARE, 25);
}

TEST(PluEditing, DeletingEveryPluAsksNamingTheCount) {
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    Station station;
    addPlus(station.db(), {1, 2, 3});
    Tfrm_MainFrame& w = station.window();
    QString asked;
    whenModal<QMessageBox>([&](QMessageBox& box) {
      asked = box.text();
      box.button(answer)->click();
    });
    w.findChild<QToolButton*>("tbtn_DeleteAllPLU")->click();
    // The question names the number of PLUs, 3.
    EXPECT_EQ(asked, "确定删除全部 3 个商品吗？");
    EXPECT_EQ(content::pluCount(station.db()), answer == QMessageBox::Yes ? 0 : 3);
    // The grid empties with the table on Yes and keeps all three rows on No.
    EXPECT_EQ(w.pluPanel()->model()->rowCount(), answer == QMessageBox::Yes ? 0 : 3);
  }
}

}  // namespace
}  // namespace steelyard::gui
