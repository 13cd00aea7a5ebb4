// language list and language set: the languages the station ships and the
// one it starts in; codepage show/set/unset: the code page of its text files.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/i18n/codepage.h"
#include "core/store/station_codepage.h"
#include "core/store/station_language.h"

namespace steelyard::cli {

namespace {

// Builds a fresh manager for the data folder found from --home on every call, so list and set
// always read the folder's current choice.
i18n::LanguageManager languageManager(const Options& options) {
  return store::stationLanguageManager(store::DataFolder::locate(options.home));
}

}  // namespace

void applyChosenLanguage(const Options& options) {
  // As the desktop does: the language chosen for the folder, else the locale's.
  store::setupStationLanguage(store::DataFolder::locate(options.home));
}

// main skips this call when the codepage subcommand is given, so a code page that fails to convert
// can still be shown or replaced.
void applyChosenCodePage(const Options& options) {
  store::setupStationCodePage(store::DataFolder::locate(options.home));
}

void registerLanguageCommands(CLI::App& app, Options& options) {
  auto* language = app.add_subcommand("language", "Language of the station's texts");
  language->require_subcommand(1);

  language->add_subcommand("list", "The languages, the current one marked with *")->callback([&options] {
    const auto manager = languageManager(options);
    // When the folder holds no choice, the locale's default language counts as current.
    const std::string current = manager.ReadCurrentLanguage(i18n::LanguageManager::localeDefaultLanguage());
    for (const auto& entry : manager.ListLanguages())
      std::cout << (entry.id == current ? "* " : "  ") << entry.id << '\t' << entry.description << '\n';
  });

  auto choice = std::make_shared<std::string>();
  auto* set = language->add_subcommand("set", "Choose the language the station starts in next time");
  set->add_option("LANGUAGE", *choice, "Its ID (en) or its name (English)")->required();
  set->callback([&options, choice] {
    auto manager = languageManager(options);
    // findLanguage takes an ID or a name and yields the ID. The ID, not the text typed, is what
    // gets stored and printed.
    const std::string id = manager.findLanguage(*choice);
    manager.WriteCurrentLanguage(id);
    std::cout << id << '\n';
  });

  auto* codePage = app.add_subcommand("codepage", "Code page of the text files (PLU import, CSV export)");
  codePage->require_subcommand(1);
  codePage->add_subcommand("show", "The code page in force (\"(locale)\" when none was chosen)")
      ->callback([&options] {
        // An empty value means no code page was chosen, and the locale's page is in force.
        const std::string chosen = store::readStationCodePage(store::DataFolder::locate(options.home));
        std::cout << (chosen.empty() ? i18n::localeCodePage() + " (locale)" : chosen) << '\n';
      });
  auto name = std::make_shared<std::string>();
  auto* setCodePage = codePage->add_subcommand("set", "Read and write the text files in this code page");
  setCodePage->add_option("NAME", *name, "A name iconv knows: GBK, CP936, GB18030, BIG5, UTF-8, ...")
      ->required();
  setCodePage->callback([&options, name] {
    // The name is stored as typed; nothing here checks that it converts.
    store::writeStationCodePage(store::DataFolder::locate(options.home), *name);
    std::cout << *name << '\n';
  });
  codePage->add_subcommand("unset", "Back to the locale's code page")->callback([&options] {
    // Writing the empty string is what `show` later reads as "none chosen".
    store::writeStationCodePage(store::DataFolder::locate(options.home), "");
    std::cout << i18n::localeCodePage() << " (locale)\n";
  });
}

}  // namespace steelyard::cli
