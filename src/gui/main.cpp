// The desktop station. Start-up order: program folder and single-instance
// guard, translation and code page, database, then the main window (which
// loads the settings and logo settings). A second start while one runs ends
// at once, silently.
#include <QMessageBox>

#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/station_codepage.h"
#include "core/store/station_language.h"
#include "gui/error_box.h"
#include "gui/main_frame.h"
#include "gui/single_instance.h"
#include "gui/texts.h"

int main(int argc, char** argv) {
  using namespace steelyard;
  const store::DataFolder folder = store::DataFolder::locate();
  gui::SingleInstance instance(folder.root());
  if (!instance.acquired()) return 0;

  gui::StationApplication app(argc, argv);
  try {
    gui::installQtTranslations(store::setupStationLanguage(folder));
    store::setupStationCodePage(folder);
    folder.ensureFolders();
    auto database = std::make_shared<store::Database>(folder.databaseFile());
    database->CreateDatabaseIfMissing();
    gui::Tfrm_MainFrame window(folder, database);
    window.showMaximized();
    return app.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, gui::msg(mainconsts::Id::str_oem_system_title),
                          QString::fromUtf8(e.what()));
    return 1;
  }
}
