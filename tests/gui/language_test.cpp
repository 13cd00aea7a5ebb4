// The desktop's start-up translation: after the language is set to English
// (as `language set English` does), the main window starts with English
// captions; with no language chosen it follows the system locale.
#include <gtest/gtest.h>
#include <QToolButton>

#include <cstdlib>

#include "core/i18n/mainconsts.h"
#include "core/store/station_language.h"
#include "gui/ribbon.h"
#include "gui/texts.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;

// The shipped language files in the data folder's Languages (where a shop
// keeps its own); the catalog's own texts come back afterwards.
class LanguageFiles {
 public:
  explicit LanguageFiles(const store::DataFolder& folder) {
    const std::filesystem::path shipped = std::filesystem::path(STEELYARD_SOURCE_DIR) / "Languages";
    std::filesystem::create_directories(folder.languagesFolder());
    for (const char* file : {"Language.ini", "en.po"})
      std::filesystem::copy_file(shipped / file, folder.languagesFolder() / file,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  ~LanguageFiles() { mainconsts::clearTranslations(); }
};

// Sets LANG for the test's length.
class Locale {
 public:
  explicit Locale(const char* lang) : saved_(std::getenv("LANG") ? std::getenv("LANG") : "") {
    for (const char* name : {"LC_ALL", "LC_MESSAGES"}) unsetenv(name);
    setenv("LANG", lang, 1);
  }
  ~Locale() { setenv("LANG", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

QStringList tabTexts(Tfrm_MainFrame& w) {
  QStringList tabs;
  for (int i = 0; i < w.ribbon()->count(); ++i) tabs << w.ribbon()->tabText(i);
  return tabs;
}

TEST(StationLanguage, TheMainWindowStartsInTheLanguageChosen) {
  Locale chinese("zh_CN.UTF-8");
  Station station;
  LanguageFiles files(station.folder());
  auto manager = store::stationLanguageManager(station.folder());
  manager.WriteCurrentLanguage(manager.findLanguage("English"));

  store::setupStationLanguage(station.folder());
  Tfrm_MainFrame& w = station.window();
  EXPECT_EQ(w.windowTitle(), "Steelyard label scale station");
  EXPECT_EQ(tabTexts(w), (QStringList{"PLUs", "Communication", "Setup", "System"}));
  EXPECT_EQ(w.ribbon()->findChild<QToolButton*>("tbtn_DownloadPLUALL")->text(), "Send all");
}

TEST(StationLanguage, WithNoChoiceTheSystemLocaleDecides) {
  const struct {
    const char* lang;
    const char* firstTab;
  } cases[] = {{"en_GB.UTF-8", "PLUs"}, {"zh_CN.UTF-8", "商品管理"}, {"de_DE.UTF-8", "PLUs"}};
  for (const auto& c : cases) {
    Locale locale(c.lang);
    Station station;
    LanguageFiles files(station.folder());
    store::setupStationLanguage(station.folder());
    EXPECT_EQ(tabTexts(station.window()).front(), QString::fromUtf8(c.firstTab)) << c.lang;
  }
}

}  // namespace
}  // namespace steelyard::gui
