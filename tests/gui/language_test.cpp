// The desktop's start-up translation: after the language is set to English
// (as `language set English` does), the main window starts with English
// captions; with no language chosen it follows the system locale. In English
// no window shows a Chinese text or a cut heading; Qt's own texts follow.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

#include "core/i18n/mainconsts.h"
#include "core/store/station_language.h"
#include "gui/config/config_window.h"
#include "gui/designer/label_designer.h"
#include "gui/guard/network_guard_window.h"
#include "gui/ribbon.h"
#include "gui/sales/sale_manager.h"
#include "gui/sqlclient/data_client_window.h"
#include "gui/texts.h"
#include "gui_test_support.h"

namespace steelyard::gui {
namespace {

using testing::Station;
using testing::whenModal;

// The shipped language files in the data folder's Languages (where a shop
// keeps its own); the catalog's own texts come back afterwards.
class LanguageFiles {
 public:
  // Copies Language.ini and en.po from the source tree's Languages folder into the station's
  // languages folder, creating that folder first and overwriting any earlier copy, so each test
  // reads the same shipped files.
  explicit LanguageFiles(const store::DataFolder& folder) {
    const std::filesystem::path shipped = std::filesystem::path(STEELYARD_SOURCE_DIR) / "Languages";
    std::filesystem::create_directories(folder.languagesFolder());
    for (const char* file : {"Language.ini", "en.po"})
      std::filesystem::copy_file(shipped / file, folder.languagesFolder() / file,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  // Clears the loaded translations when the files go out of scope, so texts from one test's
  // language do not carry into the next test.
  ~LanguageFiles() { mainconsts::clearTranslations(); }
};

// Sets LANG for the test's length.
class Locale {
 public:
  // Keeps the current LANG, or an empty string when LANG is unset; the destructor writes this
  // saved value back.
  explicit Locale(const char* lang) : saved_(std::getenv("LANG") ? std::getenv("LANG") : "") {
    // LC_ALL and LC_MESSAGES take precedence over LANG in locale lookup, so both are removed to
    // let LANG alone decide.
    for (const char* name : {"LC_ALL", "LC_MESSAGES"}) unsetenv(name);
    setenv("LANG", lang, 1);
  }
  ~Locale() { setenv("LANG", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Collects the ribbon's tab captions in tab order, so a whole caption list can be compared in one
// check.
QStringList tabTexts(Tfrm_MainFrame& w) {
  QStringList tabs;
  for (int i = 0; i < w.ribbon()->count(); ++i) tabs << w.ribbon()->tabText(i);
  return tabs;
}

// The system locale is Chinese here, so English captions can only come from the language written
// to the station, not from the locale.
TEST(StationLanguage, TheMainWindowStartsInTheLanguageChosen) {
  Locale chinese("zh_CN.UTF-8");
  Station station;
  LanguageFiles files(station.folder());
  auto manager = store::stationLanguageManager(station.folder());
  // The language is looked up by its display name, and the result is stored as the station's
  // choice before setupStationLanguage reads it.
  manager.WriteCurrentLanguage(manager.findLanguage("English"));

  store::setupStationLanguage(station.folder());
  Tfrm_MainFrame& w = station.window();
  EXPECT_EQ(w.windowTitle(), "Steelyard label scale station");
  EXPECT_EQ(tabTexts(w), (QStringList{"PLUs", "Communication", "Setup", "System"}));
  EXPECT_EQ(w.ribbon()->findChild<QToolButton*>("tbtn_DownloadPLUALL")->text(), "Send all");
}

// Each case gets its own locale, station and language files, and nothing is written as a choice.
// German has no .po among the copied files, and the test expects the English first tab for it.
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

// ---- What the windows show in English -------------------------------------

bool holdsCjk(const QString& text) {
  // Reports true when any character falls in the CJK radicals-to-ideographs range, the
  // compatibility ideographs, or the halfwidth and fullwidth forms; a fullwidth colon (U+FF1A)
  // alone is therefore enough.
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF))
      return true;
  }
  return false;
}

// Every text a window shows: captions, titles, tabs, choices, headings and
// the cells of its lists and grids, each led by the widget's name. The
// language list names each language in its own tongue ("中文"), as it must.
QStringList shownTexts(QWidget& window) {
  QStringList texts;
  // Empty texts are dropped, so widgets with no caption add nothing.
  const auto add = [&texts](const QObject* o, const QString& text) {
    if (!text.isEmpty()) texts << o->objectName() + ": " + text;
  };
  QList<QWidget*> widgets = window.findChildren<QWidget*>();
  widgets.prepend(&window);
  for (QWidget* w : widgets) {
    // The language picker is skipped because it lists each language in its own script.
    if (w->objectName() == "edt_Language") continue;
    // Only top-level widgets contribute a window title.
    if (w->isWindow()) add(w, w->windowTitle());
    if (auto* label = qobject_cast<QLabel*>(w)) add(w, label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) add(w, button->text());
    if (auto* box = qobject_cast<QGroupBox*>(w)) add(w, box->title());
    if (auto* tabs = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < tabs->count(); ++i) add(w, tabs->tabText(i));
    if (auto* combo = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < combo->count(); ++i) add(w, combo->itemText(i));
    // Reads each column heading, then the cells of at most the first 100 rows, so rows beyond that
    // in a long grid are not checked.
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
      const QAbstractItemModel& m = *view->model();
      for (int c = 0; c < m.columnCount(); ++c) add(w, m.headerData(c, Qt::Horizontal).toString());
      for (int r = 0; r < std::min(m.rowCount(), 100); ++r)
        for (int c = 0; c < m.columnCount(); ++c) add(w, m.index(r, c).data().toString());
    }
  }
  return texts;
}

// Headings narrower than their text in the header's font.
QStringList cutHeadings(QWidget& window) {
  QStringList cut;
  for (QHeaderView* header : window.findChildren<QHeaderView*>()) {
    // Only visible horizontal headers are checked; row headers are ignored.
    if (header->orientation() != Qt::Horizontal || header->isHidden()) continue;
    for (int i = 0; i < header->count(); ++i)
      if (!header->isSectionHidden(i) && header->sectionSize(i) < header->sectionSizeHint(i))
        cut << header->parent()->objectName() + ": " +
                   header->model()->headerData(i, Qt::Horizontal).toString();
  }
  return cut;
}

class EnglishStation : public ::testing::Test {
 protected:
  // Members are built in the order they are declared: the locale, then the station, then the files
  // that use the station's folder. The English choice is then written and applied.
  EnglishStation() : files_(station_.folder()) {
    auto manager = store::stationLanguageManager(station_.folder());
    manager.WriteCurrentLanguage("en");
    store::setupStationLanguage(station_.folder());
  }
  // Shows `window` and checks what it shows.
  void expectEnglishAndWhole(QWidget& window, const char* what) {
    // Showing the window and processing events lets layout finish, so the header sizes measured
    // afterwards are the ones actually displayed.
    window.show();
    QApplication::processEvents();
    for (const QString& text : shownTexts(window))
      EXPECT_FALSE(holdsCjk(text)) << what << " " << text.toStdString();
    EXPECT_EQ(cutHeadings(window), QStringList()) << what;
  }

  Locale locale_{"en_GB.UTF-8"};
  Station station_;
  LanguageFiles files_;
};

TEST_F(EnglishStation, EveryWindowShowsEnglishOnlyWithWholeHeadings) {
  Tfrm_MainFrame& main = station_.window();
  expectEnglishAndWhole(main, "main window");
  {
    Tfrm_Config settings(station_.shared());
    for (int page = 0; page < kConfigPageCount; ++page) {
      // Page ids that have no page in this window are skipped.
      if (!settings.page(ConfigPageId(page))) continue;
      settings.selectPage(ConfigPageId(page));
      expectEnglishAndWhole(settings, qPrintable(QString("settings page %1").arg(page)));
    }
  }
  Tfrm_LabelDesigner designer(&station_.shared());
  expectEnglishAndWhole(designer, "designer");
  Tfrm_SaleManager sales(station_.shared());
  expectEnglishAndWhole(sales, "sales manager");
  Tfrm_NetworkGuard guard(station_.shared(), {}, &main);
  expectEnglishAndWhole(guard, "network guard");
  QStringList history;
  Tfrm_DataClient client(station_.db(), history, "127.0.0.1", &main);
  expectEnglishAndWhole(client, "SQL client");
  Tfrm_SelectScaleList select(station_.db(), Tfrm_SelectScaleList::Mode::Multi, &main);
  expectEnglishAndWhole(select, "scale selection");
}

// A thread count of 0 is refused, and the message must name the field by its English label
// together with the allowed range.
TEST_F(EnglishStation, ARefusedSettingNamesItsFieldInEnglish) {
  Tfrm_Config settings(station_.shared());
  settings.show();
  auto* threads = settings.findChild<QLineEdit*>("edt_ThreadCount");
  threads->setText("0");
  QString error;
  // The handler is registered before the click because the message box is modal: it records the
  // text and accepts the box, so the click can return.
  whenModal<QMessageBox>([&](QMessageBox& box) {
    error = box.text();
    box.accept();
  });
  settings.btn_OK->click();
  EXPECT_EQ(error, "Concurrent transfers: 0 is outside 1..1000");
}

// Each case installs Qt's translations first and only then builds the button box. Ampersands are
// removed so that a mnemonic marker, as in "&OK", does not affect the comparison. English is
// installed last, so it remains in effect after the test.
TEST(QtTranslations, QtsOwnButtonsFollowTheStationsLanguage) {
  const struct {
    const char* language;
    const char* ok;
    const char* cancel;
  } cases[] = {{"zh", "确定", "取消"}, {"en", "OK", "Cancel"}};
  for (const auto& c : cases) {
    installQtTranslations(c.language);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text().remove('&'), QString::fromUtf8(c.ok)) << c.language;
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QString::fromUtf8(c.cancel))
        << c.language;
  }
}

}  // namespace
}  // namespace steelyard::gui
