#pragma once
// The language manager of this station: language files from the data
// folder's Languages (a shop's own) and then those shipped with the program
// (beside the executable in a portable install, ../share/steelyard/Languages
// when installed); the choice kept in the data folder's Languages.
#include <string>

#include "core/i18n/language_manager.h"
#include "core/store/data_folder.h"

namespace steelyard::store {

i18n::LanguageManager stationLanguageManager(const DataFolder& folder);

// The desktop's translation at start-up: the language chosen for the data
// folder, or the system locale's (Chinese for zh*, else English) when none
// was chosen. Returns the language's ID ("zh", "en"). Raises when a chosen
// PO file exists but cannot be read.
std::string setupStationLanguage(const DataFolder& folder);

}  // namespace steelyard::store
