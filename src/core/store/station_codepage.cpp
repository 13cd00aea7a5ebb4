/*
 * Keeps the station's text-file code page in an ini file at the data folder's root. Reading gives
 * the stored name, or empty when none is stored. Writing checks the name, then loads, sets and
 * saves the file under the folder lock. Start-up passes the stored choice to the i18n layer.
 */
#include "core/store/station_codepage.h"

#include "core/i18n/codepage.h"
#include "core/i18n/error.h"
#include "core/i18n/ini_file.h"
#include "core/store/folder_lock.h"

namespace steelyard::store {

namespace {

constexpr const char* kFileName = "CodePage.ini";
constexpr const char* kSection = "Code Page";
constexpr const char* kKey = "Name";

}  // namespace

std::string readStationCodePage(const DataFolder& folder) {
  return i18n::IniFile::load(folder.root() / kFileName).value(kSection, kKey).value_or("");
}

void writeStationCodePage(const DataFolder& folder, std::string_view name) {
  // An empty name skips the check, because it means going back to the locale's code page.
  if (!name.empty() && !i18n::isKnownCodePage(name))
    throw Exception::fromCatalog(mainconsts::Id::sys_codepage_unknown, std::string(name));
  DataFolderLock lock(folder.root());
  const auto file = folder.root() / kFileName;
  i18n::IniFile ini = i18n::IniFile::load(file);
  ini.setValue(kSection, kKey, name);
  ini.save(file);
}

void setupStationCodePage(const DataFolder& folder) { i18n::setSystemCodePage(readStationCodePage(folder)); }

}  // namespace steelyard::store
