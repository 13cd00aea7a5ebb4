// The desktop station. Start-up order: command line, data folder and single-instance
// guard, translation and code page, database, the station object (which
// loads the settings and logo settings), then the main window. A second
// start while one runs ends at once, silently.
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <vector>

#include "core/store/actor.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/station_codepage.h"
#include "core/store/station_language.h"
#include "gui/command_line.h"
#include "gui/error_box.h"
#include "gui/main_frame.h"
#include "gui/single_instance.h"
#include "gui/station.h"
#include "gui/texts.h"

int main(int argc, char** argv) {
  using namespace steelyard;
  // Help, version and refusals are answered before any window opens, so
  // that they work without a display.
  const gui::DesktopCommandLine line = gui::parseDesktopCommandLine(argc, argv);
  switch (line.action) {
    case gui::DesktopCommandLine::Action::Help:
      std::fputs(gui::kDesktopHelp, stdout);
      return 0;
    case gui::DesktopCommandLine::Action::Version:
      std::fputs(STEELYARD_VERSION "\n", stdout);
      return 0;
    case gui::DesktopCommandLine::Action::UsageError:
      std::fprintf(stderr, "%s\nRun with --help for more information.\n", line.error.c_str());
      return 2;  // as steelyard-cli
    case gui::DesktopCommandLine::Action::Run:
      break;
  }
  const store::DataFolder folder = store::DataFolder::locate(line.home);
  gui::SingleInstance instance(folder.root());
  if (!instance.acquired()) return 0;

  std::vector<char*> qtArgv;
  for (const std::string& arg : line.qtArgs) qtArgv.push_back(const_cast<char*>(arg.c_str()));
  int qtArgc = static_cast<int>(qtArgv.size());
  gui::StationApplication app(qtArgc, qtArgv.data());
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
