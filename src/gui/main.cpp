// The desktop station. Start-up order: program folder and single-instance
// guard, translation and code page, database, the station object (which
// loads the settings and logo settings), then the main window. A second
// start while one runs ends at once, silently.
#include <QMessageBox>
#include <cstdio>
#include <string_view>

#include "core/store/actor.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/station_codepage.h"
#include "core/store/station_language.h"
#include "gui/error_box.h"
#include "gui/main_frame.h"
#include "gui/single_instance.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace {

constexpr std::string_view kHelp =
    "The Steelyard desktop station: PLUs, departments, groups, taxes, promotions, clerks, keys,\n"
    "texts, logos and scale parameters kept in a local database, sent to networked label scales;\n"
    "sales collected, labels designed, sales reported.\n"
    "Usage: steelyard [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --version                   Display program version information and exit\n"
    "\n"
    "The data folder is $STEELYARD_HOME, else $XDG_DATA_HOME/steelyard (~/.local/share/steelyard).\n";

// Answered before any window opens, so that they work without a display.
bool answeredWithoutWindow(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string_view option = argv[1];
  if (option == "--version") std::fputs(STEELYARD_VERSION "\n", stdout);
  else if (option == "-h" || option == "--help") std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace steelyard;
  if (answeredWithoutWindow(argc, argv)) return 0;
  const store::DataFolder folder = store::DataFolder::locate();
  gui::SingleInstance instance(folder.root());
  if (!instance.acquired()) return 0;

  gui::StationApplication app(argc, argv);
  store::setProgramName("desktop");
  try {
    gui::installQtTranslations(store::setupStationLanguage(folder));
    store::setupStationCodePage(folder);
    folder.ensureFolders();
    auto database = std::make_shared<store::Database>(folder.databaseFile());
    database->CreateDatabaseIfMissing();
    gui::Station station(folder, database);
    gui::Tfrm_MainFrame window(station);
    window.showMaximized();
    return app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, gui::msg(mainconsts::Id::str_oem_system_title),
                          QString::fromUtf8(e.what()));
    return 1;
  }
}
