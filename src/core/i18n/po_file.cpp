/*
 * Parses gettext PO text into two lookup maps. parse walks the text line by line, collecting one
 * entry's msgctxt, first "#:" reference, msgid and msgstr; flush passes a finished entry to add
 * when the next entry begins and once at the end. translate tries the lower-cased identifier
 * first, then the exact source text, and returns an empty string on a miss. load only reads the
 * file and hands its text to parse.
 */
#include "core/i18n/po_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/i18n/error.h"

namespace steelyard::i18n {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The content of a "..." literal with C escapes; false when it is not one.
bool unquote(std::string_view literal, std::string& out) {
  // Decoded characters are appended to out, which is not cleared. "\"a\\tb\"" yields a, a tab,
  // then b; an unescaped quote inside, a trailing backslash or any other escape rejects the
  // literal.
  literal = trim(literal);
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return false;
  literal = literal.substr(1, literal.size() - 2);
  for (std::size_t i = 0; i < literal.size(); ++i) {
    char c = literal[i];
    if (c == '"') return false;
    if (c == '\\') {
      if (++i == literal.size()) return false;
      switch (literal[i]) {
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        case 'r': c = '\r'; break;
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        default: return false;
      }
    }
    out += c;
  }
  return true;
}

}  // namespace

TPOFile TPOFile::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Exception::fromCatalog(mainconsts::Id::sys_file_open_error, file.string(), std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str(), file.string());
}

TPOFile TPOFile::parse(std::string_view text, const std::string& nameForErrors) {
  TPOFile po;
  std::string context, reference, msgid, msgstr, unused;
  bool fuzzy = false, hasId = false;
  std::string* current = nullptr;  // the string a continuation line extends
  // Only an entry with a msgid, not fuzzy, and with a non-empty msgid and msgstr is kept, so the
  // header entry (empty msgid) is dropped. Its identifier is the msgctxt, else the first
  // reference.
  const auto flush = [&] {
    if (hasId && !fuzzy && !msgstr.empty() && !msgid.empty()) {
      po.add(context.empty() ? reference : context, msgid, msgstr);
    }
    context.clear(), reference.clear(), msgid.clear(), msgstr.clear();
    fuzzy = hasId = false;
    current = nullptr;
  };
  std::size_t lineNo = 0;
  std::string* target = nullptr;
  // The <= also visits the piece after the last newline; lineNo counts from 1 for the error
  // message.
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    const auto fail = [&] {
      return Exception::fromCatalog(mainconsts::Id::err_po_syntax, nameForErrors, static_cast<int>(lineNo));
    };
    if (line.empty()) continue;
    if (line.front() == '#') {
      // A comment after a msgid closes that entry; comments before a msgid belong to the entry
      // that follows.
      if (hasId) flush();
      if (line.starts_with("#:") && reference.empty()) {
        const std::string_view refs = trim(line.substr(2));
        // Only the first reference of the first "#:" line is kept, e.g. "#: TFRM_A.BTN_OK.CAPTION
        // other" gives "TFRM_A.BTN_OK.CAPTION".
        reference = std::string(refs.substr(0, refs.find(' ')));
      } else if (line.starts_with("#,") && line.find("fuzzy") != std::string_view::npos) {
        fuzzy = true;
      }
      continue;
    }
    std::string_view literal;
    if (line.front() == '"') {
      // A quoted line continues the string of the last keyword; one before any keyword is a syntax
      // error.
      if (!current) throw fail();
      target = current;
      literal = line;
    } else {
      const std::size_t space = line.find_first_of(" \t");
      // A keyword must be followed by a space or tab and its literal.
      if (space == std::string_view::npos) throw fail();
      const std::string_view keyword = line.substr(0, space);
      literal = line.substr(space);
      if (keyword == "msgctxt") {
        // A msgctxt after a msgid starts the next entry.
        if (hasId) flush();
        target = &context;
      } else if (keyword == "msgid") {
        if (hasId) flush();
        hasId = true;
        target = &msgid;
      } else if (keyword == "msgid_plural") {
        target = &unused;  // the plural source is no lookup key
      } else if (keyword == "msgstr" || keyword == "msgstr[0]") {
        // A msgstr with no msgid in the current entry is a syntax error.
        if (!hasId) throw fail();
        target = &msgstr;
      } else if (keyword.starts_with("msgstr[")) {
        target = &unused;  // further plural forms are not used
      } else {
        throw fail();
      }
      current = target;
    }
    std::string piece;
    if (!unquote(literal, piece)) throw fail();
    *target += piece;
  }
  // The last entry has no following line to close it.
  flush();
  return po;
}

void TPOFile::add(std::string identifier, std::string source, std::string translation) {
  // entries_ counts every kept entry, even one whose key repeats an earlier one.
  ++entries_;
  // For a repeated identifier the later translation replaces the earlier one; for a repeated
  // source text, emplace keeps the first.
  if (!identifier.empty()) byIdentifier_.insert_or_assign(lower(identifier), translation);
  bySource_.emplace(std::move(source), std::move(translation));
}

std::string TPOFile::translate(std::string_view identifier, std::string_view sourceText) const {
  if (!identifier.empty()) {
    // The identifier is compared in lower case; the source text must match exactly.
    if (auto it = byIdentifier_.find(lower(identifier)); it != byIdentifier_.end()) return it->second;
  }
  if (auto it = bySource_.find(std::string(sourceText)); it != bySource_.end()) return it->second;
  return {};
}

}  // namespace steelyard::i18n
