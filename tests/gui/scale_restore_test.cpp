// 恢复电子秤 in the main window against two simulated scales: the question
// before a scale is overwritten, the warning for another scale's backup and
// the dry run.
#include <gtest/gtest.h>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <map>

#include "core/content/scale_backup.h"
#include "core/store/scale_table.h"
#include "gui/ribbon.h"
#include "gui/scale_select.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;
using testing::whenModal;

constexpr std::uint8_t kPluFile = 37;

// Every non-empty file of a scale with its records.
std::map<std::uint8_t, sim::Bytes> contents(const sim::Scale& scale) {
  std::map<std::uint8_t, sim::Bytes> files;
  for (const std::uint8_t file : scale.files()) files[file] = scale.fileImage(file);
  return files;
}

// Scales 1 and 2 in the station's list; scale 1 backed up by the backup job
// while its PLU file held `backedUp`, then both given `changed`.
struct BackedUpScales {
  explicit BackedUpScales(Station& station) {
    for (std::size_t i = 0; i < sim.size(); ++i)
      store::saveScale(station.db(), {static_cast<int>(i + 1), sim.address(i), "", true, {}});
    sim.scale(0).putFileImage(kPluFile, backedUp);
    const auto run = station.folder().root() / "backups";
    const jobs::JobOutcome made = station.shared().RunJobOnAddress(
        jobs::jobClass<content::TBackupScaleThread>(), sim.address(0), 1, run.string(), {});
    EXPECT_TRUE(made.succeeded) << made.lastError;
    folder = run / content::backupFolderName(1, sim.address(0));
  }
  void change() {
    for (std::size_t i = 0; i < sim.size(); ++i) sim.scale(i).putFileImage(kPluFile, changed);
  }

  jobs::testing::SimScales sim{jobs::testing::loopbackAddresses("127.0.34", 1, 2)};
  const std::vector<std::uint8_t> backedUp = jobs::testing::makeFileImage(5);
  const std::vector<std::uint8_t> changed = jobs::testing::makeFileImage(3, 12);
  std::filesystem::path folder;
};

struct Question {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool noIsDefault = false;
};

// Clicks 恢复电子秤, picks the backup folder and scale `target` (0-based) and
// hands every box to `answer`: the question, and after a dry run its list
// and the question again.
std::vector<Question> restore(Tfrm_MainFrame& w, const std::filesystem::path& folder, int target,
                              const std::function<void(QMessageBox&)>& answer) {
  std::vector<Question> asked;
  std::vector<std::shared_ptr<bool>> polls;
  std::function<void()> awaitBox = [&] {
    polls.push_back(whenModal<QMessageBox>([&](QMessageBox& box) {
      asked.push_back({box.text(), box.icon(), box.defaultButton() == box.button(QMessageBox::No)});
      QObject::connect(&box, &QDialog::finished, [&box, &awaitBox] {
        const QAbstractButton* clicked = box.clickedButton();
        if (box.objectName() == "box_RestorePlan" || (clicked && clicked->objectName() == "btn_DryRun")) awaitBox();
      });
      answer(box);
    }));
  };
  polls.push_back(whenModal<QFileDialog>([&](QFileDialog& dialog) {
    polls.push_back(whenModal<Tfrm_SelectScaleList>([&](Tfrm_SelectScaleList& select) {
      awaitBox();
      select.chkl_SingleList->item(target)->setCheckState(Qt::Checked);
      select.accept();
    }));
    dialog.selectFile(QString::fromStdString(folder.string()));
    static_cast<QDialog&>(dialog).accept();  // QFileDialog keeps its accept() protected
  }));
  w.ribbon()->findChild<QToolButton*>("tbtn_RestoreSCALE")->click();
  for (const auto& stop : polls) *stop = true;
  return asked;
}

TEST(ScaleRestore, AsksFirstWarnsOfAnotherScalesBackupAndOffersADryRun) {
  Station station;
  BackedUpScales scales(station);
  ASSERT_FALSE(scales.folder.empty());
  Tfrm_MainFrame& w = station.window();
  const QString own = QString("这是电子秤 1 (%1) 的备份。").arg(QString::fromStdString(scales.sim.address(0)));
  const QString other = QString("备份来自电子秤 1 (%1), 将恢复到电子秤 2 (%2)")
                            .arg(QString::fromStdString(scales.sim.address(0)),
                                 QString::fromStdString(scales.sim.address(1)));
  const auto click = [](QMessageBox::StandardButton button) {
    return [button](QMessageBox& box) { box.button(button)->click(); };
  };
  QString plan;
  // The dry run's list, then No to the question that follows it.
  const auto dryRun = [&plan](QMessageBox& box) {
    if (box.objectName() == "box_RestorePlan") {
      plan = box.text();
      box.accept();
    } else if (plan.isEmpty()) {
      box.findChild<QPushButton*>("btn_DryRun")->click();
    } else {
      box.button(QMessageBox::No)->click();
    }
  };
  const struct {
    const char* name;
    int target;
    std::function<void(QMessageBox&)> answer;
    std::size_t questions;  // boxes shown, the dry run's list included
    bool restored;
  } cases[] = {
      {"No", 0, click(QMessageBox::No), 1, false},
      {"Escape", 0, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, 1, false},
      {"dry run", 0, dryRun, 3, false},
      {"Yes", 0, click(QMessageBox::Yes), 1, true},
      {"another scale's backup, No", 1, click(QMessageBox::No), 1, false},
      {"another scale's backup, Yes", 1, click(QMessageBox::Yes), 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scales.change();
    const auto before = contents(scales.sim.scale(0));
    const auto otherBefore = contents(scales.sim.scale(1));
    const auto asked = restore(w, scales.folder, c.target, c.answer);
    ASSERT_EQ(asked.size(), c.questions);
    const Question& question = asked.front();
    EXPECT_TRUE(question.noIsDefault);
    if (c.target == 0) {
      EXPECT_TRUE(question.text.startsWith(own)) << question.text.toStdString();
      EXPECT_EQ(question.icon, QMessageBox::Question);
    } else {
      EXPECT_TRUE(question.text.startsWith(other)) << question.text.toStdString();
      EXPECT_TRUE(question.text.contains(own)) << question.text.toStdString();
      EXPECT_EQ(question.icon, QMessageBox::Warning);
    }
    const auto& target = scales.sim.scale(static_cast<std::size_t>(c.target));
    EXPECT_EQ(target.fileImage(kPluFile), c.restored ? scales.backedUp : scales.changed);
    // Whatever the answer, the scale not chosen is never touched.
    EXPECT_EQ(contents(scales.sim.scale(c.target == 0 ? 1 : 0)), c.target == 0 ? otherBefore : before);
    if (!c.restored) {
      EXPECT_EQ(contents(target), c.target == 0 ? before : otherBefore);
    }
  }
  // The dry run listed the PLU file's emptying and its five records.
  EXPECT_TRUE(plan.contains(QRegularExpression("清空文件 37 \\([^)]*\\)"))) << plan.toStdString();
  EXPECT_TRUE(plan.contains(QRegularExpression("写入文件 37 \\([^)]*\\): 5 笔"))) << plan.toStdString();
}

}  // namespace
}  // namespace steelyard::gui
