/*
 * Writes table rows as CSV text. Each cell goes through writeValue, which replaces line breaks
 * when asked, converts non-ASCII text to the system code page and quotes the value when needed. It
 * appends to line_, which each row then writes in one call ending in CR LF. The constructor writes
 * the heading line at once, so a header appears even when no row follows.
 */
#include "core/exchange/csv_writer.h"

#include <algorithm>

#include "core/i18n/codepage.h"
#include "core/i18n/error.h"

namespace steelyard::exchange {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Each CR LF, lone LF or lone CR becomes one replacement, so with ";" the text "a\r\nb\rc" becomes
// "a;b;c".
void replaceLineBreaks(std::string& text, const std::string& replacement) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += replacement;
    } else if (text[i] == '\n') {
      out += replacement;
    } else {
      out += text[i];
    }
  }
  text.swap(out);
}

}  // namespace

CsvWriter::CsvWriter(std::ostream& out, std::vector<Column> columns, CsvOptions options)
    : TableWriter(out, std::move(columns), options.keyColumn), options_(std::move(options)) {
  if (!options_.headerRow) return;
  line_.clear();
  for (std::size_t i = 0; i < this->columns().size(); ++i) {
    if (i > 0) line_ += options_.separator;
    writeValue(this->columns()[i].name, i);
  }
  line_ += "\r\n";
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
}

void CsvWriter::writeCells(std::span<const Cell> cells) {
  line_.clear();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line_ += options_.separator;
    // A null cell writes nothing between its separators, so NULL and empty text look alike in the
    // file.
    if (cells[i]) writeValue(*cells[i], i);
  }
  line_ += "\r\n";
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
}

void CsvWriter::writeValue(std::string_view utf8, std::size_t column) {
  value_.assign(utf8);
  if (options_.lineBreak && value_.find_first_of("\r\n") != std::string::npos) {
    replaceLineBreaks(value_, *options_.lineBreak);
  }
  // ASCII is the same in every code page the station supports.
  if (!isAscii(value_)) {
    try {
      value_ = i18n::toSystem(value_);
    } catch (const Exception&) {
      failUnrepresentable(column);
    }
  }
  // The trailing '\0' ends the set, because find_first_of reads the array as a C string.
  const char special[] = {' ', options_.separator, '"', '\r', '\n', '\0'};
  if (value_.find_first_of(special) == std::string::npos) {
    line_ += value_;
    return;
  }
  line_ += '"';
  for (char c : value_) {
    if (c == '"') line_ += '"';
    line_ += c;
  }
  line_ += '"';
}

void CsvWriter::finish() { out_.flush(); }

}  // namespace steelyard::exchange
