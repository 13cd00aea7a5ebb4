#pragma once
// Small ini files (Language.ini, LanguageDef.ini): sections of key=value
// lines, names compared ignoring letter case, lines kept in file order.
// Read as UTF-8 when the bytes are valid UTF-8, else from the system code
// page (files written by older stations); written in the system code page.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace steelyard::i18n {

class IniFile {
 public:
  using Line = std::pair<std::string, std::string>;  // key, value

  // A missing file is an empty one; an unreadable one raises sys_file_open_error.
  static IniFile load(const std::filesystem::path& file);
  static IniFile parse(std::string_view utf8);

  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  // The lines of a section in file order (none when it is missing).
  std::vector<Line> section(std::string_view name) const;
  void setValue(std::string_view section, std::string_view key, std::string_view value);
  // Replaces the file through a temporary; raises sys_file_create_error.
  void save(const std::filesystem::path& file) const;

 private:
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };
  const Section* find(std::string_view name) const;
  std::vector<Section> sections_;
};

}  // namespace steelyard::i18n
