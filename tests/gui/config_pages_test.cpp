// The settings window's table grids (scales, departments, groups, tax
// rates) against the database and the main window's tree, the shop-name
// and text page, and the preset-key page with its key sheet.
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <fstream>
#include <memory>

#include "config_test_support.h"
#include "core/content/funckeys.h"
#include "core/store/dept_group_table.h"
#include "core/store/scale_table.h"
#include "core/store/transaction_guard.h"
#include "gui/config/config_window.h"
#include "gui/config/funckey_page.h"
#include "gui/config/key_sheet.h"
#include "gui/config/keys_page.h"
#include "gui/config/scales_page.h"
#include "gui/config/table_grid_model.h"
#include "gui/config/texts_page.h"
#include "gui/scale_select.h"
#include "gui/texts.h"
#include "gui_test_support.h"
#include "sim/faults.h"

namespace steelyard::gui {
namespace {

using testing::pageOf;
using testing::Station;
using testing::waitUntil;
using testing::whenModal;
using testing::whenPopup;

// Sets a cell as an editor does; the error box a post raises is answered
// and its text returned.
QString edit(TableGridModel* model, int row, int column, const QVariant& value, int role = Qt::EditRole) {
  // The answer outlives this call when no box comes; it must then leave the
  // boxes of later tests alone and write nothing of this call's.
  struct Answer {
    // Text of the box that answered this call's post; it stays empty when the post raised no box.
    QString text;
    // Cleared once the wait is over, so a box that opens after this call returns is left for later
    // tests and nothing is written into this call's answer.
    bool waiting = true;
  };
  // Shared so that the handler, which can outlive this call, never refers to a destroyed local.
  auto answer = std::make_shared<Answer>();
  whenModal<QMessageBox>([answer](QMessageBox& box) {
    if (!answer->waiting) return;
    answer->text = box.text();
    box.accept();
  });
  // Posting happens inside setData, so any refusal box is raised from here.
  model->setData(model->index(row, column), value, role);
  // Spins the event loop for 30 ms so that a box opened by the post can be answered before the
  // flag below is cleared.
  QTest::qWait(30);
  answer->waiting = false;
  // An empty result means the post was accepted; the tests compare against "" for that case.
  return answer->text;
}

// The table name is pasted into the SQL, so only the fixed names the tests pass may reach it.
int countRows(store::Connection& c, const std::string& table) {
  auto& q = c.statement("select count(*) from " + table);
  q.executeStep();
  const int n = q.getColumn(0).getInt();
  // The statement comes back by reference from the connection, so it is reset here so that the
  // next fetch of the same text can step it from the start.
  q.reset();
  return n;
}

QStringList treeTexts(QTreeWidget* tree) {
  QStringList out;
  // The iterator walks every item in tree order, children included, so departments, groups and
  // scales all appear in one flat list.
  for (QTreeWidgetItemIterator it(tree); *it; ++it) out << (*it)->text(0);
  return out;
}

// Builds department 1, group 10 under it, and scale 5 linked to group 10 through the grids alone,
// then checks both the stored rows and the main window's tree.
TEST(ConfigScales, GridPostsReachTheDatabaseAndTheTree) {
  Station station;
  Tfrm_MainFrame& main = station.window();
  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<ScalesPage>(window, ConfigPageId::Scales);
  auto& c = station.db();

  // Department columns: 0 is the number and 1 is the name.
  TableGridModel* depts = page.model(ScalesPage::Departments);
  page.addRow(ScalesPage::Departments);
  EXPECT_EQ(edit(depts, 0, 0, "1"), "");
  EXPECT_EQ(edit(depts, 0, 1, "生鲜"), "");
  // Group columns: 0 is the number, 1 is the owning department number and 2 is the name.
  TableGridModel* groups = page.model(ScalesPage::Groups);
  page.addRow(ScalesPage::Groups);
  EXPECT_EQ(edit(groups, 0, 0, "10"), "");
  EXPECT_EQ(edit(groups, 0, 1, "1"), "");
  EXPECT_EQ(edit(groups, 0, 2, "水果"), "");
  TableGridModel* scales = page.model(ScalesPage::Scales);
  // The scale is added through the page's button rather than addRow, so that its default values
  // are tested as the user gets them.
  window.findChild<QPushButton*>("btn_AddScale")->click();
  EXPECT_EQ(scales->data(scales->index(0, 2), Qt::CheckStateRole).toInt(),
            Qt::Checked);  // a new scale is enabled
  EXPECT_EQ(edit(scales, 0, 0, "5"), "");
  // The zero-padded octet is stored without its leading zeros, as checked against the database and
  // the grid below.
  EXPECT_EQ(edit(scales, 0, 1, "192.168.001.25"), "");
  // Quotes in the description must pass unchanged into the database and the tree text.
  EXPECT_EQ(edit(scales, 0, 3, "O'Brien's \"front\" scale"), "");
  // Link rows tie scale numbers (column 0) to group numbers (column 1) and end up in the scale's
  // groups list.
  TableGridModel* links = page.model(ScalesPage::ScaleGroups);
  page.addRow(ScalesPage::ScaleGroups);
  EXPECT_EQ(edit(links, 0, 0, "5"), "");
  EXPECT_EQ(edit(links, 0, 1, "10"), "");

  const auto scale = store::findScale(c, 5);
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->address, "192.168.1.25");
  EXPECT_EQ(scale->description, "O'Brien's \"front\" scale");
  EXPECT_TRUE(scale->enabled);
  EXPECT_EQ(scale->groups, std::vector<int>{10});
  EXPECT_EQ(store::findGroup(c, 10)->name, "水果");
  // Departments and groups show as "number [name]", and scales show as "number
  // [address]description".
  EXPECT_EQ(treeTexts(main.tree()),
            (QStringList{"1 [生鲜]", "10 [水果]", "5 [192.168.1.25]O'Brien's \"front\" scale"}));

  // Unchecking the enabled column through the check-state role posts straight away, with no text
  // value involved.
  EXPECT_EQ(edit(scales, 0, 2, Qt::Unchecked, Qt::CheckStateRole), "");
  EXPECT_FALSE(store::findScale(c, 5)->enabled);
  // A refused value keeps the stored one.
  EXPECT_EQ(edit(scales, 0, 1, "192.168.1.300"),
            msg(mainconsts::Id::err_store_address_invalid).replace("%s", "192.168.1.300"));
  // Both the database and the grid's display still show the earlier address after the refusal.
  EXPECT_EQ(store::findScale(c, 5)->address, "192.168.1.25");
  EXPECT_EQ(scales->data(scales->index(0, 1), Qt::DisplayRole), "192.168.1.25");

  // A scale deleted here is asked for first; on Yes it leaves the tree,
  // its group rows with it.
  page.view(ScalesPage::Scales)->setCurrentIndex(scales->index(0, 0));
  // No comes first and must keep the scale; Yes comes second and must remove it. The check below
  // compares presence against the answer.
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    // Shared for the same reason as in edit: the box handler may run after this iteration ends.
    auto asked = std::make_shared<QString>();
    const auto wait = whenModal<QMessageBox>([asked, answer](QMessageBox& box) {
      *asked = box.text();
      box.button(answer)->click();
    });
    window.findChild<QPushButton*>("btn_DeleteScale")->click();
    *wait = true;
    EXPECT_EQ(*asked, "确定从电子秤定义中删除 5 (192.168.1.25) 吗？");
    EXPECT_EQ(store::findScale(c, 5).has_value(), answer == QMessageBox::No);
  }
  // The scale's link rows are deleted together with it.
  EXPECT_EQ(countRows(c, "XBAS_SCALE_GROUP"), 0);
  EXPECT_EQ(scales->rowCount(), 0);
  // Only the scale leaves the tree; the department and group it was linked to remain.
  EXPECT_EQ(treeTexts(main.tree()), (QStringList{"1 [生鲜]", "10 [水果]"}));
}

TEST(ConfigScales, ADuplicateKeyIsShownAndTheNewRowStaysToBeCorrected) {
  Station station;
  auto& c = station.db();
  // The scale is stored before the window opens, so the grid loads it as row 0.
  store::saveScale(c, {1, "10.0.0.1", "", true, {}});
  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<ScalesPage>(window, ConfigPageId::Scales);
  TableGridModel* scales = page.model(ScalesPage::Scales);
  ASSERT_EQ(scales->rowCount(), 1);
  // appendRow returns the index of the new, not yet stored row, which is row 1 here.
  const int row = scales->appendRow();
  // An insert with a taken key is refused, while the row keeps the typed value and stays unstored,
  // so the user can correct it in place.
  EXPECT_EQ(edit(scales, row, 0, "1"), "已有相同的记录: 秤编号 1");
  EXPECT_FALSE(scales->isStored(row));
  EXPECT_EQ(scales->data(scales->index(row, 0), Qt::DisplayRole), "1");
  EXPECT_EQ(countRows(c, "XBAS_SCALE"), 1);
  EXPECT_FALSE(c.inTransaction()) << "the failed post was rolled back";
  // Retyping a free key posts the same pending row as an insert.
  EXPECT_EQ(edit(scales, row, 0, "2").toStdString(), "");
  EXPECT_TRUE(scales->isStored(row));
  EXPECT_EQ(countRows(c, "XBAS_SCALE"), 2);
  // A non-numeric key and an empty key each get their own message, and neither post reaches the
  // table.
  EXPECT_EQ(edit(scales, row, 0, "x2"), "字段 秤编号 的值 \"x2\" 不是有效的数值");
  EXPECT_EQ(edit(scales, row, 0, ""), "秤编号 不能为空");
  // Row 0 holds scale 1, and moving it onto key 2 collides with the row just stored, so scale 1
  // must still exist.
  EXPECT_EQ(edit(scales, 0, 0, "2"), "已有相同的记录: 秤编号 2");  // an update onto a taken key
  EXPECT_TRUE(store::findScale(c, 1));

  // The range covers ten addresses, last parts 11 to 20. With two scales already stored this gives
  // 12 rows, and scale 12 gets the last address.
  page.addAddressRange("192.168.1.11-20");
  EXPECT_EQ(countRows(c, "XBAS_SCALE"), 12);
  EXPECT_EQ(store::findScale(c, 12)->address, "192.168.1.20");
  EXPECT_EQ(scales->rowCount(), 12);
}

TEST(ConfigScales, TaxRatesShowTheirTypeByNameAndTakeOnlyTheTwoNames) {
  Station station;
  auto& c = station.db();
  // Inserted directly, with a type value that has no name in the grid's list, so that the blank
  // display can be checked.
  c.exec("insert into XBAS_TAX(TAXNO, TAXRATE, TAXTYPE) values(7, 0.05, 5)");
  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<ScalesPage>(window, ConfigPageId::Scales);
  TableGridModel* taxes = page.model(ScalesPage::Taxes);
  EXPECT_EQ(taxes->data(taxes->index(0, 2), Qt::DisplayRole), "");  // type 5 has no name
  // A new tax row starts with a rate of 0.17 and the first type name, before anything is typed.
  const int row = taxes->appendRow();
  EXPECT_EQ(taxes->data(taxes->index(row, 1), Qt::DisplayRole), "0.17");
  EXPECT_EQ(taxes->data(taxes->index(row, 2), Qt::DisplayRole), "增值税");
  // Key 1 posts the row with its defaults; the type edits that follow are updates to it.
  EXPECT_EQ(edit(taxes, row, 0, "1"), "");
  // The two names map to stored values: 普通税 to 1 and 增值税 to 0, as the row check below shows for
  // TAXNO 1 and 7.
  EXPECT_EQ(edit(taxes, row, 2, "普通税"), "");
  // The typed text is not one of the two names, so the earlier 普通税 (stored as 1) is kept.
  EXPECT_EQ(edit(taxes, row, 2, "VAT"), "");  // not a name: unchanged
  EXPECT_EQ(edit(taxes, 0, 2, "增值税"), "");
  // More places than the tax format keeps are refused, never rounded.
  EXPECT_NE(edit(taxes, 0, 1, "0.125"), "");
  EXPECT_EQ(edit(taxes, 0, 1, "0.13"), "");
  // Ordered by TAXNO so the expected vector has a fixed order: the new row 1 comes before the
  // inserted row 7.
  auto& q = c.statement("select TAXNO, TAXRATE, TAXTYPE from XBAS_TAX order by TAXNO");
  std::vector<std::tuple<int, double, int>> rows;
  while (q.executeStep())
    rows.emplace_back(q.getColumn(0).getInt(), q.getColumn(1).getDouble(), q.getColumn(2).getInt());
  // The connection keeps this statement, so it is reset for later use.
  q.reset();
  EXPECT_EQ(rows, (std::vector<std::tuple<int, double, int>>{{1, 0.17, 1}, {7, 0.13, 0}}));
  EXPECT_EQ(taxes->data(taxes->index(0, 1), Qt::DisplayRole), "0.13");
}

// The shop-name and text lists write into the live settings as they are edited, with no save
// button involved.
TEST(ConfigTexts, EditsGoIntoTheSettingsAtOnceAndDefaultsFillTheFirstSixTexts) {
  Station station;
  Tfrm_Config window(station.shared());
  window.show();
  auto& page = pageOf<TextsPage>(window, ConfigPageId::Texts);
  ASSERT_EQ(page.shopNames.list->count(), 32);
  EXPECT_EQ(page.shopNames.list->item(0)->text(), "店名01");
  // Row 2 is the third entry; its caption and the font shown are read from the settings when the
  // row is selected.
  page.shopNames.list->setCurrentRow(2);
  EXPECT_EQ(page.shopNames.caption->text(), "店名03");
  EXPECT_EQ(page.shopNames.font->currentText(), "G3");
  // The editor's line feed is stored as CR LF, and the list item shows the stored text in brackets
  // after its caption.
  page.shopNames.context->setPlainText("Steelyard Market\nEast Gate");
  page.shopNames.font->setCurrentIndex(5);
  const auto& shop = station.shared().config().ShopNameConfig.Items(2);
  EXPECT_EQ(shop.Context, "Steelyard Market\r\nEast Gate");
  EXPECT_EQ(shop.Font, 5);
  EXPECT_EQ(page.shopNames.list->item(2)->text(), "店名03 - [Steelyard Market\r\nEast Gate]");

  // Text 10 is set beforehand to prove that the defaults button fills only the first six texts.
  station.shared().config().TextConfig.Items(9).Context = "kept";
  page.btn_SetTextDefaultValues->click();
  EXPECT_EQ(station.shared().config().TextConfig.Items(0).Context, "包装日期");
  EXPECT_EQ(station.shared().config().TextConfig.Items(5).Context, "数量(个)");
  EXPECT_EQ(page.texts.list->item(0)->text(), "文本01 - [包装日期]");
  EXPECT_EQ(station.shared().config().TextConfig.Items(9).Context, "kept");
}

class ConfigKeys : public ::testing::Test {
 protected:
  // Two scales and three PLUs (11 to 13, item codes "C" plus the number, group 0) exist before the
  // window is built, so the key page's PLU list loads all three.
  void SetUp() override {
    auto& c = station.db();
    store::saveScale(c, {1, "10.0.0.1", "", true, {}});
    store::saveScale(c, {2, "10.0.0.2", "", true, {}});
    // The three inserts are committed together through the guard.
    store::TransactionGuard guard(c);
    // A single prepared statement is reused: bind the row, execute, then reset before the next
    // bind.
    auto& insert =
        c.statement("insert into XBAS_PLU_MAIN(PLUNO, ITEMCODE, PLUNAME, GRPNO) values(?, ?, ?, 0)");
    const std::pair<int, const char*> plus[] = {{11, "Apple 苹果"}, {12, "Banana"}, {13, "Cherry"}};
    for (const auto& [no, name] : plus) {
      insert.bind(1, no);
      insert.bind(2, "C" + std::to_string(no));
      insert.bind(3, name);
      insert.exec();
      insert.reset();
    }
    guard.commit();
    // The window is created only after the data it lists exists.
    window = std::make_unique<Tfrm_Config>(station.shared());
    window->show();
    page = &pageOf<KeysPage>(*window, ConfigPageId::PluKeys);
    QTest::qWait(50);  // the shown page lays its keys out
  }

  // A scale without a set reads as an empty one.
  store::TPreKeySetItem& set(int scaleNo) {
    // findKeySet gives a pointer into the live settings' key sets, or null when the scale has
    // none.
    if (auto* found = store::findKeySet(station.shared().config().KeySetItems, scaleNo)) return *found;
    // Emptied on every miss, so writes made through an earlier returned reference do not leak into
    // the next read.
    none = {};
    return none;
  }

  // Declared before the window, so it is destroyed after it; the window was built from this
  // station's shared state.
  Station station;
  std::unique_ptr<Tfrm_Config> window;
  // Points at a page owned by the window.
  KeysPage* page = nullptr;
  // The empty set returned for scales that have none.
  store::TPreKeySetItem none;
};

TEST_F(ConfigKeys, EveryScaleIsListedAndEnterOnAPluAssignsTheSelectedKey) {
  // Both stored scales are offered, and the first is selected on opening.
  ASSERT_EQ(page->edt_ScaleID->count(), 2);
  EXPECT_EQ(page->edt_ScaleID->currentText(), "1");
  ASSERT_EQ(page->plus->rowCount(), 3);
  // In these tests panel 2 edits layer 0 of the current scale's set, and panel 3, on the next tab,
  // edits layer 1.
  KeyPanel* first = page->panel(2);
  // An empty key's caption is its one-based number followed by a dot.
  EXPECT_EQ(first->caption(3), "3.");
  // Keys are numbered from 1 and arrays from 0: key 3 is stored at index 2.
  first->selectKey(3);
  page->grid_ScalePLU->setFocus();
  page->grid_ScalePLU->setCurrentIndex(page->plus->index(1, 0));
  // Return on grid row 1 (Banana, PLU 12) assigns that PLU to the selected key and takes its name
  // as the caption.
  QTest::keyClick(page->grid_ScalePLU, Qt::Key_Return);
  EXPECT_EQ(set(1).Layers[0].PluNo[2], 12);
  EXPECT_EQ(set(1).Layers[0].Caption[2], "Banana");
  EXPECT_EQ(first->caption(3), "Banana");

  // Delete on the selected key clears it.
  QTest::keyClick(first->findChild<QPushButton*>("btn_Key3"), Qt::Key_Delete);
  EXPECT_EQ(set(1).Layers[0].PluNo[2], 0);
  EXPECT_EQ(first->caption(3), "3.");

  // The second layer, with the item code shown only on the first.
  page->chk_PLUKEYShowItemCode->setChecked(true);
  page->pctrl_KEYSET->setCurrentIndex(1);
  // Key 56 lands at index 55 of layer 1.
  page->panel(3)->selectKey(56);
  page->grid_ScalePLU->setCurrentIndex(page->plus->index(0, 0));
  // The keypad Enter key acts like Return.
  QTest::keyClick(page->grid_ScalePLU, Qt::Key_Enter);
  EXPECT_EQ(set(1).Layers[1].PluNo[55], 11);
  EXPECT_EQ(page->panel(3)->caption(56), "Apple 苹果");
  // Scale 2 has no set of its own, so the helper returns an empty one.
  EXPECT_EQ(set(2).Layers[1].PluNo[55], 0) << "scale 2 keeps its own set";
}

TEST_F(ConfigKeys, DroppedRowsFillConsecutiveKeysUntilThePanelEnds) {
  KeyPanel* first = page->panel(2);
  page->chk_PLUKEYShowItemCode->setChecked(true);
  // Two indexes fall on row 0, so only two rows are dropped: PLU 13 (row 2) and PLU 11 (row 0).
  const QModelIndexList rows = {page->plus->index(2, 0), page->plus->index(0, 1), page->plus->index(0, 0)};
  // The model hands back a new mime object that the caller owns, and the unique_ptr deletes it.
  std::unique_ptr<QMimeData> data(page->plus->mimeData(rows));
  const QPoint onKey55 = first->findChild<QPushButton*>("btn_Key55")->geometry().center();
  // A point outside every key takes nothing, and the drop returns false.
  EXPECT_FALSE(first->dropAt(QPoint(-5, -5), *data));
  ASSERT_TRUE(first->dropAt(onKey55, *data));
  // With rows 0 and 2 dropped on key 55, PLU 11 goes to key 55 and PLU 13 to key 56, even though
  // row 2 was picked first.
  EXPECT_EQ(set(1).Layers[0].PluNo[54], 11);  // list order, from the key under the cursor
  EXPECT_EQ(set(1).Layers[0].PluNo[55], 13);
  // Item codes are kept per key on the set, not per layer.
  EXPECT_EQ(set(1).ItemCode[54], "C11");
  // With item codes shown, the code is put on a second caption line.
  EXPECT_EQ(first->caption(55), "Apple 苹果\nC11");
  // The key under the drop point becomes the selected key.
  EXPECT_EQ(first->selectedKey(), 55);
}

TEST_F(ConfigKeys, AutoDistributionCopyFileAndDeleteWorkOnTheSets) {
  // While the name filter is set only one row is listed; it is cleared so that the distribution
  // below uses all three PLUs.
  page->edt_PLUNAME->setText("an");  // the filter: Banana only
  ASSERT_EQ(page->plus->rowCount(), 1);
  page->edt_PLUNAME->clear();
  // The listed PLUs fill keys 1 to 3 in list order: 11, 12 and 13. Key 4 stays empty.
  page->autoDistribute();
  EXPECT_EQ(set(1).Layers[0].PluNo[0], 11);
  EXPECT_EQ(set(1).Layers[0].PluNo[2], 13);
  EXPECT_EQ(set(1).Layers[0].PluNo[3], 0);

  // The list also names a scale that does not exist and the source scale itself; the test checks
  // only that scale 2 gets a copy numbered as its own.
  page->copyTo("2, 99, 1");
  EXPECT_EQ(set(2).Layers[0].PluNo[1], 12);
  EXPECT_EQ(set(2).ScaleNo, 2);

  const auto file = station.folder().configFile().parent_path() / "keys.dat";
  // Both sets are written to the file, cleared, then read back; the panel captions are refreshed
  // from the reloaded sets.
  page->saveSets(QString::fromStdString(file.string()));
  page->deleteAllSets();
  EXPECT_EQ(set(1).Layers[0].PluNo[0], 0) << "an empty set again";
  page->openSets(QString::fromStdString(file.string()));
  EXPECT_EQ(set(2).Layers[0].PluNo[1], 12);
  EXPECT_EQ(page->panel(2)->caption(1), "Apple 苹果");

  // A file that is no key set file is refused and the sets stay.
  const auto bad = station.folder().configFile().parent_path() / "bad.dat";
  // The temporary stream writes the text and closes the file at the end of the statement.
  std::ofstream(bad) << "not keys";
  // Reading the bad file throws, and the sets loaded before are still present afterwards.
  EXPECT_THROW(page->openSets(QString::fromStdString(bad.string())), std::exception);
  EXPECT_EQ(set(2).Layers[0].PluNo[1], 12);

  // Selecting scale 2 limits deleteSet to that scale's set, so scale 1's keys survive.
  page->selectScale(2);
  page->deleteSet();
  EXPECT_EQ(set(2).Layers[0].PluNo[1], 0);
  EXPECT_EQ(set(1).Layers[0].PluNo[0], 11);
}

// A receive from the scale that ends in a refusal must not overwrite the keys or captions being
// edited.
TEST_F(ConfigKeys, AReceiveThatFailsLeavesTheSetAsItWas) {
  // One simulated scale listening on a loopback address.
  jobs::testing::SimScales scale(jobs::testing::loopbackAddresses("127.0.43", 1, 1));
  sim::Faults refusing;
  // The fault makes the simulated scale answer transfers of the key-set file with the given
  // status.
  refusing.statusRules = {{link::kFileKeyset, std::nullopt, 0xE3}};
  scale.sim().setFaults(refusing);
  // Scale 1 is pointed at the simulated scale so that the upload button reaches it.
  store::saveScale(station.db(), {1, scale.address(0), "", true, {}});
  // One try with no pause keeps the failing transfer short.
  station.shared().config().ErrorTryCount = 1;
  station.shared().config().ErrorTryInterval = 0;
  page->assignRows(2, 1, {0});  // PLU 11
  set(1).Layers[0].Caption[0] = "Mine";
  // The scale-selection dialog is answered by ticking its only entry and accepting.
  whenModal<Tfrm_SelectScaleList>([](Tfrm_SelectScaleList& dialog) {
    dialog.chkl_SingleList->item(0)->setCheckState(Qt::Checked);
    dialog.accept();
  });
  page->findChild<QPushButton*>("btn_UploadKEYSET")->click();
  EXPECT_EQ(set(1).Layers[0].PluNo[0], 11);
  EXPECT_EQ(set(1).Layers[0].Caption[0], "Mine") << "not renamed after the PLU by a receive that failed";
}

TEST_F(ConfigKeys, TheKeySheetPdfCarriesTheKeyNamesOfEveryLayer) {
  // execute returns a negative value when the program cannot be started, in which case the PDF
  // text cannot be read.
  if (QProcess::execute("pdftotext", {"-v"}) < 0)
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  page->chk_PLUKEYShowItemCode->setChecked(true);
  // Arguments are panel, one-based key and list rows: PLU 11 goes on key 1 of layer 0, PLU 12 on
  // key 1 of layer 1, and PLU 13 on key 8 of layer 2.
  page->assignRows(2, 1, {0});
  page->assignRows(3, 1, {1});
  page->assignRows(4, 8, {2});
  const KeySheet sheet = page->sheet();
  // A sheet key joins the captions of its layers with line breaks; layer 0 carries the item code,
  // and key 8, filled only in layer 2, shows just that name.
  EXPECT_EQ(sheet.keys[0], "Apple 苹果\nC11\nBanana");
  EXPECT_EQ(sheet.keys[7], "Cherry");
  EXPECT_EQ(sheet.pointSize, 15);

  const QString pdf =
      QString::fromStdString((station.folder().configFile().parent_path() / "keys.pdf").string());
  // The same sheet printed twice, so every name appears twice and there are two pages.
  saveKeySheetsPdf(pdf, {sheet, sheet});
  QProcess text;
  // With -layout and "-" as the output name, the PDF's text is written to standard output.
  text.start("pdftotext", {"-layout", pdf, "-"});
  // Waits up to 20 seconds for the tool to finish.
  ASSERT_TRUE(text.waitForFinished(20000));
  const QString out = QString::fromUtf8(text.readAllStandardOutput());
  EXPECT_EQ(out.count("Banana"), 2) << out.toStdString();
  EXPECT_EQ(out.count("Cherry"), 2);
  EXPECT_TRUE(out.contains("C11"));
  // pdftotext ends each page with a form feed.
  EXPECT_EQ(out.count('\f'), 2) << "one page per sheet";
}

// Function keys 小计 at key 1 and 取消 at key 9 (renamed 作废 on the panel)
// over keys 1, 2 and 9 of the preset keys.
TEST_F(ConfigKeys, TheMergedSheetShowsTheFunctionKeysOfThePanelOverThePresetKeys) {
  // The last field of each item is the key it sits on; 折扣, with 0, sits on no key and must not
  // appear in the merged sheet.
  content::TFUNCKEYItems funcKeys;
  funcKeys.Items = {{3, "小计", 1}, {7, "取消", 9}, {12, "折扣", 0}};
  // The items are serialized into memory, saved as a file, and loaded back through the page's load
  // button and its file dialog.
  link::MemoryStream image;
  funcKeys.SaveToFileImage(image);
  const auto file = station.folder().configFile().parent_path() / "funckeys.dat";
  image.saveToFile(file.string());
  auto& funcPage = pageOf<FuncKeyPage>(*window, ConfigPageId::FuncKeys);
  // accept is called through the QDialog interface, where it is public.
  whenModal<QFileDialog>([&file](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(file.string()));
    static_cast<QDialog&>(dialog).accept();
  });
  funcPage.findChild<QPushButton*>("btn_LoadFUNCVa")->click();
  // The function-key buttons are indexed from 0, so index 8 is key 9.
  ASSERT_EQ(funcPage.bgp_FUNCKEY[8]->text(), "取消");
  whenModal<QInputDialog>([](QInputDialog& dialog) {
    dialog.setTextValue("作废");
    dialog.accept();
  });
  // F2 on a key opens the rename dialog, which is answered with the new caption.
  QTest::keyClick(funcPage.bgp_FUNCKEY[8], Qt::Key_F2);
  ASSERT_EQ(funcPage.bgp_FUNCKEY[8]->text(), "作废");
  // The function-key page prints its own panel, each key with its caption.
  std::optional<KeySheet> funcSheet;
  // The preview is rejected after its sheet is copied, so nothing is printed.
  whenModal<KeySheetPreview>([&funcSheet](KeySheetPreview& preview) {
    funcSheet = preview.sheet();
    preview.reject();
  });
  funcPage.findChild<QPushButton*>("btn_PrintFUNCKEYSET")->click();
  ASSERT_TRUE(funcSheet);
  EXPECT_EQ(funcSheet->keys[0], "小计");
  EXPECT_EQ(funcSheet->keys[8], "作废");
  // Every key of the printed sheet must match its button's caption, not only the two keys that
  // were set.
  for (std::size_t i = 0; i < funcSheet->keys.size(); ++i)
    EXPECT_EQ(funcSheet->keys[i], funcPage.bgp_FUNCKEY[i]->text()) << "key " << i + 1;

  // Selects the preset-key page again, since the function-key page was selected above.
  page = &pageOf<KeysPage>(*window, ConfigPageId::PluKeys);
  // Item codes are off here, so each caption is just the PLU name; PLU 13 sits on key 9 of layer
  // 1.
  page->assignRows(2, 1, {0});
  page->assignRows(2, 2, {1});
  page->assignRows(3, 9, {2});
  const KeySheet plain = page->sheet();
  EXPECT_EQ(plain.keys[0], "Apple 苹果");
  EXPECT_EQ(plain.keys[8], "Cherry");
  const KeySheet merged = page->mergedSheet();
  for (std::size_t i = 0; i < merged.keys.size(); ++i) {
    // Keys 1 and 9 take the function captions, the renamed one included, and every other key keeps
    // its preset-key text.
    const QString expected = i == 0 ? "小计" : i == 8 ? "作废" : plain.keys[i];
    EXPECT_EQ(merged.keys[i].toStdString(), expected.toStdString()) << "key " << i + 1;
  }
  EXPECT_EQ(merged.keys[1], "Banana");
  // Merging changes only the texts; the font and key size come from the plain sheet.
  EXPECT_EQ(merged.pointSize, plain.pointSize);
  EXPECT_EQ(merged.keySize, plain.keySize);

  // Each way of opening the menu offers both printings; the preview shows
  // the chosen sheet.
  struct Shown {
    QStringList offered;
    std::optional<KeySheet> sheet;
  };
  // Return, Space and Alt+Down on the print button each open the menu, and each entry names the
  // action to pick and the sheet that must result.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* action;
    const KeySheet& expected;
  } ways[] = {{Qt::Key_Return, Qt::NoModifier, "menu_Print", plain},
              {Qt::Key_Space, Qt::NoModifier, "menu_MergePrint", merged},
              {Qt::Key_Down, Qt::AltModifier, "menu_MergePrint", merged}};
  for (const auto& way : ways) {
    // Shared, since either handler may run after this iteration ends.
    auto shown = std::make_shared<Shown>();
    const auto previewWait = whenModal<KeySheetPreview>([shown](KeySheetPreview& preview) {
      shown->sheet = preview.sheet();
      preview.reject();
    });
    // Records every offered action, highlights the wanted one and confirms it with Return.
    const auto menuWait = whenPopup<QMenu>([shown, name = QString(way.action)](QMenu& menu) {
      for (QAction* a : menu.actions()) shown->offered << a->objectName();
      menu.setActiveAction(menu.findChild<QAction*>(name));
      QTest::keyClick(&menu, Qt::Key_Return);
    });
    page->btn_PrintKEYSET->setFocus();
    QTest::keyClick(page->btn_PrintKEYSET, way.key, way.modifiers);
    // Polls until the preview has reported a sheet, or until waitUntil gives up.
    const bool previewed = waitUntil([&] { return shown->sheet.has_value(); });
    *previewWait = *menuWait = true;
    // Checked only after both flags are set, so a failing ASSERT, which leaves the test, cannot
    // skip setting them.
    ASSERT_TRUE(previewed) << way.action;
    EXPECT_EQ(shown->offered, QStringList({"menu_Print", "menu_MergePrint"}));
    EXPECT_EQ(shown->sheet->keys, way.expected.keys) << way.action;
  }
}

}  // namespace
}  // namespace steelyard::gui
