#pragma once
// The code page of the station's text files (PLU and code-table import
// files, CSV exports, ini files): kept in the data folder's "CodePage.ini"
// (section "Code Page", key "Name"), so that a shop that exchanges files
// with GBK systems reads and writes them in GBK on a UTF-8 desktop. No
// choice: the locale's code page.
#include <string>
#include <string_view>

#include "core/store/data_folder.h"

namespace steelyard::store {

// The chosen code page, empty when none was chosen.
std::string readStationCodePage(const DataFolder& folder);

// Keeps `name` as the choice (empty: back to the locale's) under the
// folder's lock. An unknown name raises sys_codepage_unknown and leaves the
// file as it was.
void writeStationCodePage(const DataFolder& folder, std::string_view name);

// Makes the choice the system code page of this process (start-up).
void setupStationCodePage(const DataFolder& folder);

}  // namespace steelyard::store
