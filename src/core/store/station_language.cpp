/*
 * Builds the station's language manager, searching the data folder's Languages first and then the
 * program's own folders, and sets up the translation from it.
 */
#include "core/store/station_language.h"

namespace steelyard::store {

i18n::LanguageManager stationLanguageManager(const DataFolder& folder) {
  std::vector<std::filesystem::path> folders{folder.languagesFolder()};
  const auto executable = DataFolderSources::fromProcess().executableFolder;
  // When no executable folder is known, only the data folder's languages are searched.
  if (!executable.empty())
    for (auto& f : i18n::LanguageManager::programLanguageFolders(executable)) folders.push_back(std::move(f));
  return i18n::LanguageManager(std::move(folders), folder.languagesFolder());
}

std::string setupStationLanguage(const DataFolder& folder) {
  auto manager = stationLanguageManager(folder);
  manager.SetupLanguage(i18n::LanguageManager::localeDefaultLanguage());
  return manager.currentLanguage();
}

}  // namespace steelyard::store
