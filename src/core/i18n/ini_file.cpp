/*
 * Reads and writes small sectioned key=value files. load takes the file's bytes, drops a UTF-8
 * byte-order mark, keeps the text when it is valid UTF-8 and otherwise converts it from the system
 * code page, then hands it to parse, which builds the sections in file order. value, section and
 * setValue search sections and keys by name ignoring letter case, taking the first match. save
 * writes every section back with CRLF line ends in the system code page, through a temporary file
 * that is then renamed over the target.
 */
#include "core/i18n/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/i18n/codepage.h"
#include "core/i18n/error.h"
#include "core/i18n/temporary_file.h"

namespace steelyard::i18n {

namespace {

// Lengths are compared first, so std::equal only runs on names of equal size; each byte is
// compared after tolower, so "Current Language" matches "CURRENT LANGUAGE".
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The cast to unsigned char keeps isspace defined for bytes above 127. Trimming also removes the
// '\r' that a CRLF file leaves at each line end.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

IniFile IniFile::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // A file that does not exist yields an empty IniFile, so a later setValue and save create it;
    // any other open failure raises with the system's reason.
    if (errno == ENOENT) return {};
    throw Exception::fromCatalog(mainconsts::Id::sys_file_open_error, file.string(), std::strerror(errno));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  // These three bytes are the UTF-8 byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  try {
    // A UTF-8 to UTF-8 conversion serves as a validity check: if it raises, the bytes are not
    // UTF-8 and are reread from the system code page, with lossy conversion so that load itself
    // does not fail.
    convert(text, "UTF-8", "UTF-8");  // valid UTF-8 is taken as it is
  } catch (const Exception&) {
    text = fromSystem(text, Conversion::Lossy);
  }
  return parse(text);
}

IniFile IniFile::parse(std::string_view utf8) {
  IniFile ini;
  for (std::size_t pos = 0; pos < utf8.size();) {
    // find returns npos when no newline follows; min clamps it to the end, and pos = end + 1 then
    // ends the loop.
    const std::size_t end = std::min(utf8.find('\n', pos), utf8.size());
    const std::string_view line = trim(utf8.substr(pos, end - pos));
    pos = end + 1;
    // Blank lines and lines starting with ';' or '#' are comments.
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // "[ Language File ]" gives the section "Language File". A repeated header adds a second
      // section, which find never reaches.
      ini.sections_.push_back({std::string(trim(line.substr(1, line.size() - 2))), {}});
    } else if (const auto eq = line.find('='); eq != std::string_view::npos && !ini.sections_.empty()) {
      ini.sections_.back().lines.emplace_back(std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))));
    }
  }
  return ini;
}

const IniFile::Section* IniFile::find(std::string_view name) const {
  for (const Section& s : sections_)
    if (sameName(s.name, name)) return &s;
  return nullptr;
}

// Returns the first matching key of the first matching section; an empty value is returned as an
// empty string, not as nullopt.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  if (const Section* s = find(section))
    for (const auto& [k, v] : s->lines)
      if (sameName(k, key)) return v;
  return std::nullopt;
}

std::vector<IniFile::Line> IniFile::section(std::string_view name) const {
  const Section* s = find(name);
  // Returns a copy of the lines, so callers may keep it after the IniFile is gone.
  return s ? s->lines : std::vector<Line>{};
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
  auto it = std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return sameName(s.name, section); });
  // A missing section is appended at the end; the pointer stays valid because sections_ is not
  // resized again in this call.
  Section* s = it != sections_.end() ? &*it : &sections_.emplace_back(Section{std::string(section), {}});
  for (auto& [k, v] : s->lines) {
    if (sameName(k, key)) {
      // The key keeps its spelling from the file; only the value is replaced.
      v = value;
      return;
    }
  }
  s->lines.emplace_back(std::string(key), std::string(value));
}

void IniFile::save(const std::filesystem::path& file) const {
  std::string text;
  for (const Section& s : sections_) {
    // A section with no lines is still written as its header.
    text += "[" + s.name + "]\r\n";
    for (const auto& [k, v] : s.lines) text += k + "=" + v + "\r\n";
  }
  const std::string bytes = toSystem(text);
  const std::string temporary = claimTemporaryFor(file.string());
  {
    // The temporary comes from claimTemporaryFor, which also removes leftovers of dead writers of
    // this file.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      // errno is saved before std::remove, which may overwrite it.
      const int error = errno;
      std::remove(temporary.c_str());
      throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, file.string(), std::strerror(error));
    }
  }
  // The temporary lies beside the file, so the rename replaces it in one step and readers see
  // either the old or the new content, never a partial one.
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    std::remove(temporary.c_str());
    throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, file.string(), std::strerror(error));
  }
}

}  // namespace steelyard::i18n
