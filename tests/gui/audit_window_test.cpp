// The audit trail window over a station with a few changes: the filter
// narrows the rows, sorting by a heading reorders them, and the export
// writes what the filter shows.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <fstream>
#include <sstream>

#include "core/store/dept_group_table.h"
#include "core/store/scale_table.h"
#include "gui/audit_window.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;

QStringList column(QTableView* view, int c) {
  QStringList out;
  for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, c).data().toString();
  return out;
}

TEST(AuditTrailWindow, FiltersSortsAndExportsWhatItShows) {
  Station station;
  auto& c = station.db();
  store::addDepartment(c, {1, "fresh", std::nullopt});
  store::addScale(c, {3, "127.0.0.3", "front", true, {}});
  store::addScale(c, {4, "127.0.0.4", "back", true, {}});
  store::deleteScale(c, 3);

  Tfrm_AuditTrail w(station.shared());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(column(w.grd_Trail, 3), (QStringList{"department", "scale", "scale", "scale"}));

  // Typed into the fields, run from the keyboard.
  w.cmb_Kind->setCurrentIndex(w.cmb_Kind->findData("scale"));
  w.edt_Scale->setFocus();
  QTest::keyClicks(w.edt_Scale, "3");
  QTest::keyClick(w.edt_Scale, Qt::Key_Return);
  EXPECT_EQ(column(w.grd_Trail, 5), (QStringList{"add", "delete"}));
  EXPECT_EQ(column(w.grd_Trail, 4), (QStringList{"3", "3"}));

  // Sorted by the action heading, descending.
  w.grd_Trail->horizontalHeader()->setSortIndicator(5, Qt::DescendingOrder);
  EXPECT_EQ(column(w.grd_Trail, 5), (QStringList{"delete", "add"}));

  const auto file = station.folder().root() / "trail.csv";
  w.exportTo(QString::fromStdString(file.string()), exchange::ExportFormat::Csv);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string csv = text.str();
  EXPECT_EQ(csv.rfind("ID,AT,USERNAME,PROGRAM,KIND,SUBJECT,ACTION,DETAIL,PLUNO,SCALENO\r\n", 0), 0u) << csv;
  EXPECT_NE(csv.find(",scale,3,add,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",scale,3,delete,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("department"), std::string::npos) << csv;
  EXPECT_EQ(csv.find(",4,"), std::string::npos) << csv;
}

}  // namespace
}  // namespace steelyard::gui
