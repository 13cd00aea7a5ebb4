// The audit trail window over a station with a few changes: newest first in
// the station's words, the filter narrows the rows, sorting by a heading
// reorders them, the export writes what the filter shows with the stored
// codes, the chain's state is shown, and Escape closes the window.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <fstream>
#include <sstream>

#include "core/i18n/error.h"
#include "core/store/audit_trail.h"
#include "core/store/dept_group_table.h"
#include "core/store/scale_table.h"
#include "gui/audit_window.h"
#include "gui/texts.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;

// Reads column c of every row through the model the view shows, so the list follows whatever
// filter and sort the window has applied; an empty model gives an empty list.
QStringList column(QTableView* view, int c) {
  QStringList out;
  for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, c).data().toString();
  return out;
}

TEST(AuditTrailWindow, FiltersSortsAndExportsWhatItShows) {
  // Four changes are recorded in this order: department 1 added, scales 3 and 4 added, scale 3
  // deleted, so the trail holds four rows.
  Station station;
  auto& c = station.db();
  store::addDepartment(c, {1, "fresh", std::nullopt});
  store::addScale(c, {3, "127.0.0.3", "front", true, {}});
  store::addScale(c, {4, "127.0.0.4", "back", true, {}});
  store::deleteScale(c, 3);

  Tfrm_AuditTrail w(station.shared());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QString scale = msg(mainconsts::Id::str_audit_kind_scale);
  // Newest first: the delete of scale 3, the add of scale 4 and the add of scale 3 come before the
  // department added first, which is why the department's detail is the last row and scale 4's
  // detail is row 1.
  EXPECT_EQ(column(w.grd_Trail, 3),
            (QStringList{scale, scale, scale, msg(mainconsts::Id::str_audit_kind_department)}));
  EXPECT_EQ(column(w.grd_Trail, 6).last(), "NAME: fresh");
  EXPECT_EQ(column(w.grd_Trail, 6)[1], "ADDR: 127.0.0.4; DSEC: back; ISVALID: 1");
  // The four recorded rows are expected to show up as the number 4 in the chain label; the spaces
  // around it keep a 4 inside a longer number from matching.
  EXPECT_TRUE(w.lbl_Chain->text().contains(" 4 ")) << w.lbl_Chain->text().toStdString();

  // Typed into the fields, run from the keyboard.
  w.cmb_Kind->setCurrentIndex(w.cmb_Kind->findData("scale"));
  // With the kind set to scale, typing 3 and pressing Return in the scale field runs the filter;
  // only scale 3's delete and add remain, still newest first.
  w.edt_Scale->setFocus();
  QTest::keyClicks(w.edt_Scale, "3");
  QTest::keyClick(w.edt_Scale, Qt::Key_Return);
  const QString added = msg(mainconsts::Id::str_audit_action_add);
  const QString deleted = msg(mainconsts::Id::str_audit_action_delete);
  EXPECT_EQ(column(w.grd_Trail, 5), (QStringList{deleted, added}));
  EXPECT_EQ(column(w.grd_Trail, 4), (QStringList{"3", "3"}));

  // Sorted by the time heading, oldest first.
  w.grd_Trail->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  // The sort indicator set on the time column re-sorts at once, so the add now comes before the
  // delete.
  EXPECT_EQ(column(w.grd_Trail, 5), (QStringList{added, deleted}));

  const auto file = station.folder().root() / "trail.csv";
  // The export writes the rows the filter leaves, with the stored codes (scale, add, delete)
  // rather than the displayed words; the checks below find neither the department row nor scale
  // 4's row.
  w.exportTo(QString::fromStdString(file.string()), exchange::ExportFormat::Csv);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string csv = text.str();
  // rfind from position 0 is a prefix test: the header must open the file and end with CRLF.
  EXPECT_EQ(csv.rfind("ID,AT,USERNAME,PROGRAM,KIND,SUBJECT,ACTION,DETAIL,PLUNO,SCALENO,HASH\r\n", 0), 0u)
      << csv;
  EXPECT_NE(csv.find(",scale,3,add,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",scale,3,delete,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("department"), std::string::npos) << csv;
  EXPECT_EQ(csv.find(",4,"), std::string::npos) << csv;

  // Escape goes to the window only while it is active, so the test waits for that before pressing
  // it.
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(w.grd_Trail, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

// The detail's field codes are shown as their catalog captions, and a changed row breaks the
// chain, which the chain label reports through the catalog message.
TEST(AuditTrailWindow, ShowsFieldCaptionsAndABrokenChain) {
  Station station;
  store::addScale(station.db(), {3, "127.0.0.3", "front", true, {}});
  store::recordAudit(station.db(), {.kind = store::AuditKind::Plu,
                                    .subject = "1",
                                    .action = "edit",
                                    .detail = "SLPRC: 1.5000 -> 2.0000; PLUNAME: a -> b",
                                    .pluNo = 1});
  // The trigger is dropped first because it stops updates to SY_AUDIT; the update then changes row
  // 1, and the label's message is formatted with that number.
  station.db().exec("drop trigger TRG_SY_AUDIT_NO_UPDATE");
  station.db().exec("update SY_AUDIT set USERNAME = 'someone' where ID = 1");

  Tfrm_AuditTrail w(station.shared());
  EXPECT_EQ(column(w.grd_Trail, 6).first(),
            msg(mainconsts::Id::str_displaylabel_plu_SLPRC) + ": 1.5000 -> 2.0000; " +
                msg(mainconsts::Id::str_displaylabel_plu_PLUNAME) + ": a -> b");
  EXPECT_EQ(w.lbl_Chain->text().toStdString(),
            Exception::formatCatalog(mainconsts::Id::err_audit_row_changed, 1LL));
}

}  // namespace
}  // namespace steelyard::gui
