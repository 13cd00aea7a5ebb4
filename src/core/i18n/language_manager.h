#pragma once
// Translation of the station's texts from gettext PO files.
//
// Files: Language.ini (sections "Language Description", "Language File",
// "System Consts File", keyed by language ID) and the PO files it names ship
// with the program; LanguageDef.ini (section "Current Language", key
// "LanguageID") keeps the choice in the data folder. The language is chosen
// once per start: SetupLanguage translates the message catalog by qualified
// name ("mainconsts.str_message_function_executed") and keeps the PO file for
// the window texts, which the desktop looks up by the key
// "<ROOT CLASS>.<NAME PATH>.<PROPERTY>" in upper case
// (TFRM_CONFIG.BTN_OK.CAPTION). Only the paths come from outside, so the
// manager sits below the store.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/po_file.h"

namespace steelyard::i18n {

struct LanguageEntry {
  std::string id;
  std::string description;
};

class LanguageManager {
 public:
  // languageFolders: searched in order; the first that holds Language.ini
  // gives the languages and their PO files. settingsFolder: where
  // LanguageDef.ini is kept (created when a choice is written).
  LanguageManager(std::vector<std::filesystem::path> languageFolders, std::filesystem::path settingsFolder);

  // The language folders of a program in executableFolder: beside it (a
  // portable install, the build tree), then ../share/steelyard/Languages.
  static std::vector<std::filesystem::path> programLanguageFolders(const std::filesystem::path& executableFolder);
  // With no choice made: "zh" when the locale's language is Chinese, else "en".
  static std::string localeDefaultLanguage();

  std::string ReadCurrentLanguage(std::string_view defaultId) const;
  std::vector<LanguageEntry> ListLanguages() const;
  void WriteCurrentLanguage(std::string_view id);
  // The ID of a listed language given by ID or description, ignoring letter
  // case; raises err_language_unknown.
  std::string findLanguage(std::string_view idOrName) const;

  // Reads the choice (default when none), translates the catalog and keeps
  // the PO files; a missing Language.ini, key or PO file translates nothing.
  // A PO file that exists but cannot be read raises.
  void SetupLanguage(std::string_view defaultId);
  const std::string& currentLanguage() const { return current_; }

  // The key of a window text and its translation (text itself when none).
  static std::string windowTextKey(std::string_view rootClass, std::string_view namePath, std::string_view property);
  std::string translateWindowText(std::string_view rootClass, std::string_view namePath, std::string_view property,
                                  std::string_view text) const;
  // A platform text (standard buttons, dialogs) from the system-consts file.
  std::string translateSystemText(std::string_view identifier, std::string_view text) const;

 private:
  std::optional<std::filesystem::path> languageFolder() const;

  std::vector<std::filesystem::path> languageFolders_;
  std::filesystem::path settingsFolder_;
  std::string current_;
  std::optional<TPOFile> program_;
  std::optional<TPOFile> system_;
};

}  // namespace steelyard::i18n
