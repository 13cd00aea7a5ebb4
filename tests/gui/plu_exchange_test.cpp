// The PLU import and export commands of the main window, their work done in
// a worker behind a progress dialog, and the dialog's cancel.
#include <gtest/gtest.h>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QToolButton>

#include <fstream>

#include "core/i18n/codepage.h"
#include "core/i18n/error.h"
#include "core/store/settings_update.h"
#include "gui/plu_model.h"
#include "gui/plu_panel.h"
#include "gui/ribbon.h"
#include "gui/texts.h"
#include "gui/worker_progress.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;
using testing::waitUntil;
using testing::whenModal;

QToolButton* button(Tfrm_MainFrame& w, const char* name) { return w.ribbon()->findChild<QToolButton*>(name); }

// Reads the file in binary mode, so the export's code-page bytes arrive undecoded; a file that
// cannot be opened yields an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The files of a station whose system code page is GBK.
struct GbkCodePage {
  // Sets the process-wide system code page while the object lives, and the destructor sets it
  // again so the setting does not carry into later tests.
  GbkCodePage() { i18n::setSystemCodePage("GBK"); }
  ~GbkCodePage() { i18n::setSystemCodePage(""); }
};

TEST(PluExchange, ImportAsksFirstThenFillsTheGridAndExportWritesTheChosenFile) {
  // Declared before the Station, so GBK is in force while the station and its window are built,
  // and is undone only after they are destroyed.
  GbkCodePage gbk;
  Station station;
  const auto source = station.folder().root() / "plu.txt";
  // The second record quotes a name holding a comma, so two rows and the name "Pears, green" come
  // out only if the import honours the quotes.
  std::ofstream(source) << "1001,Apples,0,5.5\n1002,\"Pears, green\",0,3.2\n";
  store::updateSettingsFile<store::TXDBConfig>(station.folder().configFile(), [&](store::TXDBConfig& c) {
    c.ImportConfig.FileName = source.string();
    // Each field maps to a zero-based column of the record, e.g. for "1001,Apples,0,5.5" PLU takes
    // 1001, PLUNAME Apples, WGHFlag 0 and PRICE 5.5.
    const std::pair<const char*, int> mapped[] = {{"PLU", 0}, {"PLUNAME", 1}, {"WGHFlag", 2}, {"PRICE", 3}};
    for (const auto& [item, sequence] : mapped) {
      c.ImportConfig.Item(item)->SetEnabled(true);
      c.ImportConfig.Item(item)->Sequence = sequence;
    }
  });
  Tfrm_MainFrame& w = station.window();
  PluTableModel& model = *w.pluPanel()->model();

  // No: nothing is imported. Yes: the import runs and says so.
  QStringList boxes;
  whenModal<QMessageBox>([&](QMessageBox& box) {
    boxes << box.text();
    box.button(QMessageBox::No)->click();
  });
  button(w, "tbtn_ImportPLU")->click();
  // One box only: the confirmation comes before any work, and after No no completion message
  // follows.
  EXPECT_EQ(boxes, QStringList{msg(mainconsts::Id::str_message_confirm_pluimport)});
  EXPECT_EQ(model.rowCount(), 0);

  whenModal<QMessageBox>([&](QMessageBox& box) {
    boxes << box.text();
    // Armed inside the first handler, before Yes is clicked, so it is ready for the completion box
    // that follows the import.
    whenModal<QMessageBox>([&](QMessageBox& done) {
      boxes << done.text();
      done.accept();
    });
    box.button(QMessageBox::Yes)->click();
  });
  button(w, "tbtn_ImportPLU")->click();
  // The import finishes in a worker, so the test polls; the count of three includes the question
  // from the refused attempt.
  ASSERT_TRUE(waitUntil([&] { return boxes.size() == 3; }));
  EXPECT_EQ(boxes[2], msg(mainconsts::Id::str_message_pluimport_completed));
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.field(1, "PLUNAME").toString(), "Pears, green");

  const auto target = station.folder().root() / "list.csv";
  QString filter;
  whenModal<QFileDialog>([&](QFileDialog& dialog) {
    filter = dialog.selectedNameFilter();
    whenModal<QMessageBox>([&](QMessageBox& done) {
      boxes << done.text();
      done.accept();
    });
    dialog.selectFile(QString::fromStdString(target.string()));
    static_cast<QDialog&>(dialog).accept();  // QFileDialog keeps its accept() protected
  });
  button(w, "tbtn_ExportCVS")->click();
  ASSERT_TRUE(waitUntil([&] { return boxes.size() == 4; }));
  EXPECT_EQ(boxes[3], msg(mainconsts::Id::str_message_function_executed));
  EXPECT_TRUE(filter.startsWith("CSV Text File")) << filter.toStdString();
  // The export is in the system code page (GBK here), so it is decoded before matching the header.
  const std::string csv = i18n::fromSystem(readFile(target));
  EXPECT_TRUE(csv.starts_with("主组号,PLUNO,")) << csv;
  EXPECT_NE(csv.find(",1001,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\"Pears, green\""), std::string::npos) << csv;
}

// Nothing is created at that path, and the one handler must see the error, so the source check has
// to come before the confirmation.
TEST(PluExchange, AMissingSourceFileIsRefusedBeforeAsking) {
  Station station;
  store::updateSettingsFile<store::TXDBConfig>(station.folder().configFile(), [&](store::TXDBConfig& c) {
    c.ImportConfig.FileName = (station.folder().root() / "missing.txt").string();
  });
  Tfrm_MainFrame& w = station.window();
  QString text;
  whenModal<QMessageBox>([&](QMessageBox& box) {
    text = box.text();
    box.accept();
  });
  button(w, "tbtn_ImportPLU")->click();
  EXPECT_EQ(text, msg(mainconsts::Id::err_message_sourcefile_notexists));
}

TEST(WorkerProgress, CancelStopsTheWorkAndItsErrorReachesTheCaller) {
  Station station;
  Tfrm_MainFrame& w = station.window();
  whenModal<QProgressDialog>([](QProgressDialog& dialog) { dialog.cancel(); });
  std::size_t reported = 0;
  try {
    // The work leaves only by throwing once progress returns false, so reaching the catch shows
    // that cancel turns into false and that runWithProgress rethrows the worker's exception to the
    // caller.
    runWithProgress(&w, "working", [&](const exchange::ExchangeProgress& progress) {
      for (std::size_t done = 0;; ++done) {
        if (!progress(done, 1'000'000))
          throw Exception::fromCatalog(mainconsts::Id::err_message_function_stopped);
        // Set only after a report was accepted, so a value above zero shows the work ran before
        // the cancel took effect.
        reported = done;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    ADD_FAILURE() << "not stopped";
  } catch (const Exception& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), msg(mainconsts::Id::err_message_function_stopped));
  }
  EXPECT_GT(reported, 0u);
}

}  // namespace
}  // namespace steelyard::gui
