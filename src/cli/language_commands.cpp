// language list and language set: the languages the station ships and the
// one it starts in.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/store/station_language.h"

namespace steelyard::cli {

namespace {

i18n::LanguageManager languageManager(const Options& options) {
  return store::stationLanguageManager(store::DataFolder::locate(options.home));
}

}  // namespace

void applyChosenLanguage(const Options& options) {
  auto manager = languageManager(options);
  if (manager.ReadCurrentLanguage("").empty()) return;
  manager.SetupLanguage("");
}

void registerLanguageCommands(CLI::App& app, Options& options) {
  auto* language = app.add_subcommand("language", "Language of the station's texts");
  language->require_subcommand(1);

  language->add_subcommand("list", "The languages, the current one marked with *")->callback([&options] {
    const auto manager = languageManager(options);
    const std::string current = manager.ReadCurrentLanguage(i18n::LanguageManager::localeDefaultLanguage());
    for (const auto& entry : manager.ListLanguages())
      std::cout << (entry.id == current ? "* " : "  ") << entry.id << '\t' << entry.description << '\n';
  });

  auto choice = std::make_shared<std::string>();
  auto* set = language->add_subcommand("set", "Choose the language the station starts in next time");
  set->add_option("LANGUAGE", *choice, "Its ID (en) or its name (English)")->required();
  set->callback([&options, choice] {
    auto manager = languageManager(options);
    const std::string id = manager.findLanguage(*choice);
    manager.WriteCurrentLanguage(id);
    std::cout << id << '\n';
  });
}

}  // namespace steelyard::cli
