#pragma once
// The station's own reader of gettext PO files. Each entry yields its
// identifier (the msgctxt, else the first "#:" reference), its source text
// (msgid) and its translation (msgstr). Lookup: by identifier compared in
// lower case, else by a source text equal to the text being translated.
// Fuzzy entries and empty translations translate nothing; plural entries
// contribute their first form.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace steelyard::i18n {

class TPOFile {
 public:
  TPOFile() = default;
  // Raises sys_file_open_error for a file that cannot be read, and
  // err_po_syntax naming the line for one that is not a PO file.
  static TPOFile load(const std::filesystem::path& file);
  static TPOFile parse(std::string_view text, const std::string& nameForErrors = "");

  // The translation, or empty when the file has none.
  std::string translate(std::string_view identifier, std::string_view sourceText) const;
  std::size_t size() const { return entries_; }  // entries with a translation

 private:
  void add(std::string identifier, std::string source, std::string translation);

  std::unordered_map<std::string, std::string> byIdentifier_;  // lower-case identifier -> translation
  std::unordered_map<std::string, std::string> bySource_;      // msgid -> translation
  std::size_t entries_ = 0;
};

}  // namespace steelyard::i18n
