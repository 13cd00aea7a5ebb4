// The desktop's layout: the progress area widens and gives its width back,
// lists of choices keep their columns, a sorted grid shows its arrow, the
// run log wraps, a key's long caption breaks over two lines and a caption's
// mnemonic is a mnemonic from the start.
#include <gtest/gtest.h>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <algorithm>
#include <vector>

#include "core/store/dept_group_table.h"
#include "core/store/scale_table.h"
#include "gui/config/config_window.h"
#include "gui/plu_panel.h"
#include "gui/scale_manager.h"
#include "gui/texts.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using mainconsts::Id;
using testing::Station;

// Compares each descendant label's whole text with msg(caption) and returns the first exact match.
// Any extra character makes it miss, so callers assert the result before using it.
QLabel* labelShowing(QWidget& window, Id caption) {
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->text() == msg(caption)) return label;
  return nullptr;
}

// The fixed 1280x800 size and the event pass come before the baseline is taken, so the splitter
// holds its laid-out sizes. Three cycles show that the restore does not drift from one toggle to
// the next.
TEST(MainWindowLayout, WideningAndRestoringTheProgressAreaGivesEveryPanelItsWidthBack) {
  Station station;
  Tfrm_MainFrame& w = station.window();
  w.resize(1280, 800);
  QApplication::processEvents();
  auto* split = w.findChild<QSplitter*>("spl_Main");
  QLabel* title = labelShowing(w, Id::str_caption_pan_progress);
  ASSERT_TRUE(split && title);
  // Index 2 of the splitter's sizes is the progress pane that the double-click on its title
  // widens.
  const QList<int> before = split->sizes();
  for (int cycle = 0; cycle < 3; ++cycle) {
    QTest::mouseDClick(title, Qt::LeftButton);
    EXPECT_GT(split->sizes()[2], before[2]) << cycle;
    QTest::mouseDClick(title, Qt::LeftButton);
    // The whole list must match, so each pane has to get back its exact width, not just the
    // progress pane.
    EXPECT_EQ(split->sizes(), before) << cycle;
  }
  EXPECT_EQ(w.findChild<QPlainTextEdit*>("mem_Log")->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// The row of each of a list's first items: {0, 0, 1} for two columns of three.
std::vector<int> rowsOf(QListWidget* list, int items) {
  // Each item's top y is mapped to its rank among the distinct tops. For example, tops {0, 0, 24}
  // give distinct tops {0, 24} and rows {0, 0, 1}.
  std::vector<int> tops;
  for (int i = 0; i < items; ++i) tops.push_back(list->visualItemRect(list->item(i)).top());
  std::vector<int> distinct = tops;
  std::sort(distinct.begin(), distinct.end());
  // Sort plus unique leaves the distinct tops in ascending order, which lower_bound needs to find
  // each top's rank.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<int> rows;
  for (int top : tops)
    rows.push_back(
        static_cast<int>(std::lower_bound(distinct.begin(), distinct.end(), top) - distinct.begin()));
  return rows;
}

// One department, four groups (10 to 13) under it, and three enabled scales in group 10 give the
// lists their items.
TEST(ChoiceLists, MultiSelectionListsInTwoColumnsAndTheScaleEditorsGroupsInThree) {
  Station station;
  auto& c = station.db();
  store::saveDepartment(c, {1, "A", std::nullopt});
  for (int g = 10; g < 14; ++g) store::saveGroup(c, {g, 1, "G", std::nullopt});
  for (int s = 1; s < 4; ++s) store::saveScale(c, {s, "10.0.0." + std::to_string(s), "", true, {10}});

  Tfrm_SelectScaleList select(c, Tfrm_SelectScaleList::Mode::Multi);
  select.resize(900, 600);
  select.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&select));
  // A list lays its items out again after the event that resized it.
  const std::vector<int> twoColumns{0, 0, 1};
  // waitUntil's result is not checked here. The EXPECT_EQ that follows reports a layout that never
  // settled.
  testing::waitUntil([&] { return rowsOf(select.chkl_MultiList, 3) == twoColumns; }, 2000);
  EXPECT_EQ(rowsOf(select.chkl_MultiList, 3), twoColumns);
  // Four groups in two columns fill rows 0, 0, 1, 1.
  EXPECT_EQ(rowsOf(select.chkl_GroupList, 4), (std::vector<int>{0, 0, 1, 1}));

  Tfrm_ScaleManager editor(c, 2, 1);
  editor.resize(700, 500);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  // Three columns put the first three groups on row 0 and the fourth alone on row 1.
  const std::vector<int> threeColumns{0, 0, 0, 1};
  testing::waitUntil([&] { return rowsOf(editor.chk_Group, 4) == threeColumns; }, 2000);
  EXPECT_EQ(rowsOf(editor.chk_Group, 4), threeColumns);
}

TEST(PluGrid, TheSortedColumnShowsItsArrow) {
  Station station;
  QHeaderView* header = station.window().pluPanel()->grid()->horizontalHeader();
  ASSERT_TRUE(header->isSortIndicatorShown());
  // Column 4 is the one the editing tests address as PLUNAME.
  const int name = 4;
  for (int click = 0; click < 2; ++click) {  // a second click sorts the same way again
    // The click lands 5 pixels inside the section's left edge at mid-height, so it hits the
    // section itself and not the border between sections.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(name) + 5, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorSection(), name);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  }
}

// "Add to the total" has 16 characters, so its middle is 8. Its spaces at 6 and 10 are equally
// near, and the expected text breaks at the earlier one. A single word, or a caption with no
// space, stays on one line.
TEST(KeyCaptions, ACaptionOfSeveralWordsBreaksAtTheSpaceNearestItsMiddle) {
  const std::pair<const char*, const char*> cases[] = {
      {"Placed twice", "Placed\ntwice"},
      {"Add to the total", "Add to\nthe total"},
      {"Subtotal", "Subtotal"},
      {"小计", "小计"},
  };
  for (const auto& [caption, shown] : cases)
    EXPECT_EQ(twoLineCaption(QString::fromUtf8(caption)), QString::fromUtf8(shown)) << caption;
}

// The settings window is built but never shown and no row is selected, so the buddy must be set
// during construction.
TEST(ParamFilePage, TheValueCaptionHasItsBuddyBeforeAnyRowIsChosen) {
  Station station;
  Tfrm_Config settings(station.shared());
  QLabel* value = labelShowing(settings, Id::str_cfgp_spec_value);
  ASSERT_TRUE(value);
  EXPECT_NE(value->buddy(), nullptr);
}

}  // namespace
}  // namespace steelyard::gui
