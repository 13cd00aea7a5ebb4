/*
 * Turns stored or received text into terminal-safe output and lays it out as aligned columns.
 * printTable first runs every heading and cell through printableText, then measures each with
 * displayWidth, pads every column to its widest cell plus two spaces, and drops trailing spaces.
 * Because widths are measured on the escaped text, an escape such as \x1b counts as its four
 * visible characters.
 */
#include "cli/table_output.h"

#include <algorithm>
#include <iostream>

#include <fmt/format.h>

namespace steelyard::cli {

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Byte by byte: the three common controls get their short escapes and any other C0 byte or DEL
    // gets \xNN, so ESC (0x1B) is printed as \x1b.
    if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\x{:02x}", b);
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));  // U+0080..U+009F
    } else {
      out += text[i];
    }
  }
  return out;
}

// Decodes each sequence from its lead byte without checking the continuation bytes; a sequence cut
// off by the end of the text still counts as one character. Example: E4 B8 AD gives 0x4E2D, which
// lies within 0x2E80..0xA4CF and so counts 2.
std::size_t displayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    char32_t cp = b;
    size_t len = 1;
    if (b >= 0xF0) {
      len = 4;
      cp = b & 0x07;
    } else if (b >= 0xE0) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xC0) {
      len = 2;
      cp = b & 0x1F;
    }
    for (size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
    width += wide ? 2 : 1;
    i += len;
  }
  return width;
}

void printTable(const std::vector<std::string>& shownHeader,
                const std::vector<std::vector<std::string>>& shownRows) {
  // Headings too may come from outside (a scale's SQL service).
  std::vector<std::string> header;
  header.reserve(shownHeader.size());
  for (const auto& name : shownHeader) header.push_back(printableText(name));
  std::vector<std::vector<std::string>> rows;
  rows.reserve(shownRows.size());
  for (const auto& row : shownRows) {
    auto& printable = rows.emplace_back();
    printable.reserve(row.size());
    for (const auto& cell : row) printable.push_back(printableText(cell));
  }
  std::vector<size_t> widths(header.size());
  for (size_t c = 0; c < header.size(); ++c) widths[c] = displayWidth(header[c]);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], displayWidth(row[c]));
  }
  auto printRow = [&](const std::vector<std::string>& row) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Padding is the column's width minus this cell's width, plus two spaces; the last cell gets
      // none.
      if (c + 1 < row.size()) line += std::string(widths[c] - displayWidth(row[c]) + 2, ' ');
    }
    // Strips trailing spaces; a line of spaces only becomes empty, because npos + 1 wraps to 0.
    line.erase(line.find_last_not_of(' ') + 1);
    std::cout << line << '\n';
  };
  printRow(header);
  for (const auto& row : rows) printRow(row);
}

}  // namespace steelyard::cli
