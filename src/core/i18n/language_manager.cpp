/*
 * Keeps the station's language choice and the PO files that translate it. The chosen ID is read
 * from and written to LanguageDef.ini in the settings folder; the languages and their PO file
 * names come from Language.ini in the first language folder that holds one. SetupLanguage loads
 * the program and system PO files for the current ID and fills the mainconsts translation table.
 * translateWindowText and translateSystemText then use the kept PO files and return the given text
 * unchanged until SetupLanguage has loaded one.
 */
#include "core/i18n/language_manager.h"

#include <cctype>
#include <cstdlib>

#include "core/i18n/error.h"
#include "core/i18n/ini_file.h"
#include "core/i18n/mainconsts.h"

namespace steelyard::i18n {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLanguageIni = "Language.ini";
constexpr const char* kLanguageDefIni = "LanguageDef.ini";

std::string upper(std::string_view text) {
  std::string out(text);
  // Each byte is upper-cased on its own, so only single-byte letters change case.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool sameText(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

}  // namespace

LanguageManager::LanguageManager(std::vector<fs::path> languageFolders, fs::path settingsFolder)
    : languageFolders_(std::move(languageFolders)), settingsFolder_(std::move(settingsFolder)) {}

std::vector<fs::path> LanguageManager::programLanguageFolders(const fs::path& executableFolder) {
  // For /opt/sy/bin this gives /opt/sy/bin/Languages, then /opt/sy/share/steelyard/Languages.
  return {executableFolder / "Languages", executableFolder.parent_path() / "share" / "steelyard" / "Languages"};
}

std::string LanguageManager::localeDefaultLanguage() {
  // The first variable that is set and non-empty decides: LC_ALL="zh_CN.UTF-8" gives "zh", and
  // LC_ALL="C" gives "en" even when LANG starts with "zh".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string_view(value).starts_with("zh") ? "zh" : "en";
  }
  return "en";
}

std::optional<fs::path> LanguageManager::languageFolder() const {
  for (const fs::path& folder : languageFolders_) {
    std::error_code ec;
    // The error_code overload makes an unreadable folder count as one without Language.ini instead
    // of raising.
    if (fs::is_regular_file(folder / kLanguageIni, ec)) return folder;
  }
  return std::nullopt;
}

std::string LanguageManager::ReadCurrentLanguage(std::string_view defaultId) const {
  const IniFile def = IniFile::load(settingsFolder_ / kLanguageDefIni);
  // A missing file or key gives defaultId, but a key present with an empty value returns the empty
  // string.
  return def.value("Current Language", "LanguageID").value_or(std::string(defaultId));
}

std::vector<LanguageEntry> LanguageManager::ListLanguages() const {
  std::vector<LanguageEntry> list;
  if (const auto folder = languageFolder()) {
    // Each line of the section is an ID (the key) and its description (the value), listed in file
    // order; with no language folder the list is empty.
    for (auto& [id, description] : IniFile::load(*folder / kLanguageIni).section("Language Description"))
      list.push_back({id, description});
  }
  return list;
}

void LanguageManager::WriteCurrentLanguage(std::string_view id) {
  // This overload raises std::filesystem::filesystem_error when the folder cannot be created.
  fs::create_directories(settingsFolder_);
  const fs::path file = settingsFolder_ / kLanguageDefIni;
  // The file is loaded and modified rather than rebuilt, so other sections and keys in it are
  // kept.
  IniFile def = IniFile::load(file);
  def.setValue("Current Language", "LanguageID", id);
  def.save(file);
}

std::string LanguageManager::findLanguage(std::string_view idOrName) const {
  const auto list = ListLanguages();
  // IDs are matched over the whole list before any description, so an input equal to one entry's
  // ID wins over another entry whose description it also equals.
  for (const auto& entry : list)
    if (sameText(entry.id, idOrName)) return entry.id;
  for (const auto& entry : list)
    if (sameText(entry.description, idOrName)) return entry.id;
  throw Exception::fromCatalog(mainconsts::Id::err_language_unknown, std::string(idOrName));
}

void LanguageManager::SetupLanguage(std::string_view defaultId) {
  // current_ is set even when no language folder exists, so currentLanguage() always reports the
  // choice.
  current_ = ReadCurrentLanguage(defaultId);
  const auto folder = languageFolder();
  if (!folder) return;
  const IniFile ini = IniFile::load(*folder / kLanguageIni);
  const auto poFile = [&](std::string_view section) -> std::optional<TPOFile> {
    // The section's key is the language ID (compared ignoring case) and its value a file name
    // relative to the language folder.
    const std::string name = ini.value(section, current_).value_or("");
    std::error_code ec;
    // A missing name or file gives no PO file; a file that exists is loaded and raises if it
    // cannot be read or parsed.
    if (name.empty() || !fs::is_regular_file(*folder / name, ec)) return std::nullopt;
    return TPOFile::load(*folder / name);
  };
  system_ = poFile("System Consts File");
  program_ = poFile("Language File");
  // The table is cleared before filling, so an Id the new file does not translate falls back to
  // its default text rather than keeping an earlier language's text.
  mainconsts::clearTranslations();
  if (!program_) return;
  for (int i = 0; i < static_cast<int>(mainconsts::Id::Count_); ++i) {
    const auto id = static_cast<mainconsts::Id>(i);
    // Each Id is looked up by qualified name first, then by its default text as the msgid; an
    // empty result means no translation and the slot stays unset.
    std::string text = program_->translate(mainconsts::qualifiedName(id), mainconsts::defaultText(id));
    if (!text.empty()) mainconsts::setTranslation(id, std::move(text));
  }
}

std::string LanguageManager::windowTextKey(std::string_view rootClass, std::string_view namePath,
                                           std::string_view property) {
  // ("TFrm_Config", "btn_OK", "Caption") gives "TFRM_CONFIG.BTN_OK.CAPTION".
  return upper(rootClass) + "." + upper(namePath) + "." + upper(property);
}

std::string LanguageManager::translateWindowText(std::string_view rootClass, std::string_view namePath,
                                                 std::string_view property, std::string_view text) const {
  if (!program_) return std::string(text);
  std::string translated = program_->translate(windowTextKey(rootClass, namePath, property), text);
  // TPOFile::translate returns empty for a miss, which falls back to the original text.
  return translated.empty() ? std::string(text) : translated;
}

std::string LanguageManager::translateSystemText(std::string_view identifier, std::string_view text) const {
  if (!system_) return std::string(text);
  std::string translated = system_->translate(identifier, text);
  return translated.empty() ? std::string(text) : translated;
}

}  // namespace steelyard::i18n
