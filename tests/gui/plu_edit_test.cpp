#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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

namespace steelyard::gui {
namespace {

using testing::Station;
using testing::whenModal;

void addPlus(store::Connection& c, std::initializer_list<int> numbers) {
  store::TransactionGuard guard(c);
  SQLite::Statement& insert = c.statement("insert into XBAS_PLU_MAIN(PLUNO, PLUNAME) values(?, ?)");
  for (int no : numbers) {
    insert.bind(1, no);
    insert.bind(2, "P" + std::to_string(no));
    insert.exec();
    insert.reset();
  }
  guard.commit();
}

std::int32_t savedCounter(const Station& station) {
  store::TXDBConfig saved;
  saved.LoadFromFile(station.folder().configFile().string());
  return saved.CurrentRVer.load();
}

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
  EXPECT_EQ(model.index(0, 7).data().toString(), "3.50");
}

TEST(PluEditing, ANewPluStartsFromTheSettingsDefaults) {
  Station station;
  addPlus(station.db(), {1});
  Tfrm_MainFrame& w = station.window();
  w.pluPanel()->setBrowseMode(false);
  w.pluPanel()->insertRow();
  w.pluPanel()->findChild<QLineEdit*>("edt_PLUNO")->setText("77");
  w.pluPanel()->findChild<QLineEdit*>("edt_PLUNAME")->setText("Pears");
  w.pluPanel()->findChild<QPushButton*>("btn_SavePLU")->click();
  const auto plu = content::findPlu(station.db(), 77);
  ASSERT_TRUE(plu);
  EXPECT_EQ(plu->PLUNAME, "Pears");
  EXPECT_EQ(plu->F1F2, "02");
  EXPECT_EQ(plu->LFMT, 17);
  EXPECT_EQ(plu->WTUNIT, 6);
  EXPECT_EQ(plu->PLUFONT, 4);
  EXPECT_EQ(plu->STATUS, 380);
  EXPECT_EQ(plu->BCDTYP, 2);
  EXPECT_EQ(plu->RVER, 50001);
  EXPECT_EQ(w.pluPanel()->model()->pluNoAt(w.pluPanel()->currentRow()), 77);
}

TEST(PluEditing, SavingTheSwitchesRebuildsStatusFromTheBoxesAlone) {
  Station station;
  addPlus(station.db(), {1, 2});  // STATUS takes the template default 510
  station.window().pluPanel()->findChild<QPushButton*>("btn_SaveStatus")->click();
  EXPECT_EQ(content::findPlu(station.db(), 1)->STATUS, 508);
}

TEST(PluEditing, AGridValueItsFieldCannotCarryIsRefusedNamingTheField) {
  Station station;
  addPlus(station.db(), {1});
  PluTableModel& model = *station.window().pluPanel()->model();
  const auto& columns = pluColumns();
  const auto tare = std::find_if(columns.begin(), columns.end(),
                                 [](const PluColumn& c) { return std::string_view(c.field) == "TARE"; });
  ASSERT_NE(tare, columns.end());
  const int column = static_cast<int>(tare - columns.begin());
  QString shown;
  whenModal<QMessageBox>([&](QMessageBox& box) {
    shown = box.text();
    box.accept();
  });
  EXPECT_FALSE(model.setData(model.index(0, column), "70000"));
  EXPECT_EQ(shown, "皮重: 70000 超出 0..65535");
  EXPECT_EQ(content::findPlu(station.db(), 1)->TARE, 0);
  EXPECT_EQ(savedCounter(station), 50000);  // no row version taken
}

TEST(PluEditing, DeletingKeepsTheLastPlu) {
  Station station;
  addPlus(station.db(), {1, 2});
  PluPanel* panel = station.window().pluPanel();
  panel->deleteCurrent();
  EXPECT_EQ(panel->model()->rowCount(), 1);
  panel->deleteCurrent();
  EXPECT_EQ(panel->model()->rowCount(), 1);
  EXPECT_TRUE(content::findPlu(station.db(), 2));
}

}  // namespace
}  // namespace steelyard::gui
