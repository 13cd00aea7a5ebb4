/*
 * Checks the compare window against one simulated scale: the station holds PLUs 1 and 2, while the
 * scale's PLU file holds PLU 1 under another name and PLU 7. Once the read ends, the window lists
 * what the scale lacks, what it holds extra and which fields differ, then a summary. Send writes
 * the station's records, deletes the extra one and compares again, keeping the earlier list
 * indented under a line that counts the records sent and deleted. A second test checks that prices
 * read from the scale are shown in the station's format.
 */
#include <gtest/gtest.h>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "core/content/plu_codec.h"
#include "core/content/plu_table.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/store/scale_table.h"
#include "gui/compare_window.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;
using testing::waitUntil;

QStringList lines(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

TEST(CompareWindow, ListsTheDifferencesOfTheTreeScaleAndSendsThem) {
  Station station;
  jobs::testing::SimScales sim{jobs::testing::loopbackAddresses("127.0.125", 1, 1)};
  store::saveScale(station.db(), {1, sim.address(0), "", true, {}});
  content::PluRecord plu;
  for (const auto& [no, name] : {std::pair{1, "apple"}, std::pair{2, "pear"}}) {
    plu.PLUNO = no;
    plu.PLUNAME = name;
    content::replacePlu(station.db(), plu);
  }
  // The scale holds PLU 1 under its old name and PLU 7, which the station dropped.
  const auto formats = content::pluWireFormats(station.shared().config());
  // Records are encoded as the station itself would send them, with its protocol version and wire
  // formats, so only the names differ from the station's copies.
  link::MemoryStream image, body;
  for (const auto& [no, name] : {std::pair{1, "old apple"}, std::pair{7, "gone"}}) {
    plu.PLUNO = no;
    plu.PLUNAME = name;
    // Cleared for each record so a body never carries the previous record's bytes.
    body.clear();
    content::encodePlu(plu, link::kStationProtocolVersion, formats, body);
    link::WriteRecordImage(image, static_cast<std::uint32_t>(no), body.bytes());
  }
  sim.scale(0).putFileImage(link::kFilePLU, image.bytes());

  Tfrm_CompareScale w(station.shared(), 1, sim.address(0));
  w.show();
  // The read runs in the background; the window is done once it stops running and has listed
  // something.
  ASSERT_TRUE(waitUntil([&] { return !w.running() && w.lst_Differences->count() > 0; }));
  EXPECT_EQ(lines(w.lst_Differences), (QStringList{"记录 2: 电子秤上没有", "记录 7: 本机没有",
                                                   "记录 1: 品名: 本机 apple, 电子秤 old apple",
                                                   "电子秤缺少 1 笔, 多出 1 笔, 1 笔不同"}));
  EXPECT_EQ(w.pbar_Read->value(), 100);
  EXPECT_TRUE(w.btn_Send->isEnabled());
  EXPECT_FALSE(w.btn_Cancel->isEnabled());

  w.btn_Send->click();
  // Send starts another background run at once, during which Cancel is enabled.
  EXPECT_TRUE(w.running());
  EXPECT_TRUE(w.btn_Cancel->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !w.running(); }));
  // What it wrote stays in view above the new comparison.
  EXPECT_EQ(lines(w.lst_Differences),
            (QStringList{"下传 2 笔, 删除 1 笔", "  记录 2: 电子秤上没有", "  记录 7: 本机没有",
                         "  记录 1: 品名: 本机 apple, 电子秤 old apple",
                         "  电子秤缺少 1 笔, 多出 1 笔, 1 笔不同", "电子秤与本机相同"}));
  EXPECT_FALSE(w.btn_Send->isEnabled());
  // PLU 2 and the changed PLU 1 are sent and PLU 7 is deleted, leaving two records on the scale.
  EXPECT_EQ(sim.scale(0).recordCount(link::kFilePLU), 2u);
  EXPECT_FALSE(sim.scale(0).recordBody(link::kFilePLU, 7));
}

TEST(CompareWindow, PricesReadInTheStationsFormat) {
  Station station;
  jobs::testing::SimScales sim{jobs::testing::loopbackAddresses("127.0.126", 1, 1)};
  store::saveScale(station.db(), {1, sim.address(0), "", true, {}});
  content::PluRecord plu;
  plu.PLUNO = 1;
  plu.PLUNAME = "apple";
  plu.SLPRC = *link::Amount::parse("13");
  content::replacePlu(station.db(), plu);
  // Changed after the station's copy is stored, so only the scale's record carries 12.5.
  plu.SLPRC = *link::Amount::parse("12.5");
  link::MemoryStream image, body;
  content::encodePlu(plu, link::kStationProtocolVersion, content::pluWireFormats(station.shared().config()),
                     body);
  link::WriteRecordImage(image, 1, body.bytes());
  sim.scale(0).putFileImage(link::kFilePLU, image.bytes());

  Tfrm_CompareScale w(station.shared(), 1, sim.address(0));
  w.show();
  ASSERT_TRUE(waitUntil([&] { return !w.running() && w.lst_Differences->count() > 0; }));
  // Both prices show two decimals, so the scale's value is shown in the station's price format.
  EXPECT_TRUE(lines(w.lst_Differences).contains("记录 1: 零售单价: 本机 13.00, 电子秤 12.50"))
      << lines(w.lst_Differences).join('|').toStdString();
}

}  // namespace
}  // namespace steelyard::gui
