/*
 * Checks and escapes UTF-8 for XML 1.0 and turns any heading into an XML element name, then uses
 * both in two TableWriter subclasses that stream rows as XML. Each writer writes its prologue in
 * its constructor, builds each row in a reused buffer_, writes that buffer to out_ in one call,
 * and closes the document in finish. A cell that cannot be escaped throws through
 * failUnrepresentable before its row's buffer is written, so the stream never receives part of a
 * row.
 */
#include "core/exchange/xml_table_writers.h"

#include <fmt/format.h>

namespace steelyard::exchange {

namespace {

// The next code point of valid UTF-8 at text[pos], advancing pos; nullopt on
// a broken or overlong sequence.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  int extra = 0;
  char32_t cp = 0;
  // ASCII is its own code point; a lead byte of 0x80 to 0xBF (a continuation byte) or of 0xF8 and
  // above falls through to nullopt.
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // The sequence needs bytes pos through pos + extra, so pos + extra must be below the size: a
  // two-byte lead that is the text's last byte is refused.
  if (pos + extra >= text.size()) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // minimum[extra] refuses overlong forms: C0 80 decodes to 0 with one extra byte, which is below
  // 0x80. Values above U+10FFFF and UTF-16 surrogate halves are refused as well.
  static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // pos moves only on success, so a caller that gets nullopt still finds the offending lead byte
  // at pos.
  pos += extra + 1;
  return cp;
}

// A colon is in neither this set nor isNameChar, so xmlElementName escapes it: "a:b" becomes
// "a_x003A_b".
bool isNameStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-', '.', U+00B7 and combining marks are allowed only after the first character: "1A"
// escapes the 1, while "A1" keeps both.
bool isNameChar(char32_t c) {
  return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Appends text escaped for element content and attribute values; false when
// it holds a character XML 1.0 cannot carry.
bool appendEscaped(std::string& out, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    const auto u = static_cast<unsigned char>(c);
    // Non-ASCII bytes are checked as a whole sequence and copied unchanged; U+FFFE and U+FFFF
    // decode but are not XML characters, so they are refused.
    if (u >= 0x80) {
      const std::size_t start = pos;
      const auto cp = nextCodePoint(text, pos);
      if (!cp || *cp == 0xFFFE || *cp == 0xFFFF) return false;
      out.append(text.substr(start, pos - start));
      continue;
    }
    ++pos;
    // These escapes serve both element text and attribute values quoted with '"'; an apostrophe
    // passes unescaped, so attributes are written in double quotes.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";
        break;  // kept through parsers' line-end normalisation
      case '\n':
      case '\t':
        out += c;
        break;
      default:
        // Any other control below 0x20 refuses the whole value; DEL (0x7F) passes.
        if (u < 0x20) return false;
        out += c;
    }
  }
  return true;
}

}  // namespace

// Each code point allowed in its position is copied as its UTF-8 bytes, and any other becomes
// _xHHHH_ with at least four hex digits, e.g. '$' becomes _x0024_. A broken byte becomes its own
// value, e.g. 0xFF becomes _x00FF_. An empty input gives "_", so an element always has a name.
std::string xmlElementName(std::string_view utf8) {
  std::string name;
  bool first = true;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    const auto cp = nextCodePoint(utf8, pos);
    if (!cp) {  // a broken byte becomes its own escape
      fmt::format_to(std::back_inserter(name), "_x{:04X}_", static_cast<unsigned char>(utf8[pos]));
      ++pos;
    } else if (first ? isNameStart(*cp) : isNameChar(*cp)) {
      name.append(utf8.substr(start, pos - start));
    } else {
      fmt::format_to(std::back_inserter(name), "_x{:04X}_", static_cast<std::uint32_t>(*cp));
    }
    // first is cleared after any code point, even an escaped one, so in "1A" the A is checked as a
    // name character.
    first = false;
  }
  return name.empty() ? "_" : name;
}

AccessXmlWriter::AccessXmlWriter(std::ostream& out, std::vector<Column> columns, std::string tableName,
                                 std::optional<std::size_t> keyColumn)
    : TableWriter(out, std::move(columns), keyColumn), rowName_(xmlElementName(tableName)) {
  // The element names are made once here rather than for each row; elementNames_[i] belongs to
  // column i.
  for (const Column& column : this->columns()) elementNames_.push_back(xmlElementName(column.name));
  // The prologue reaches out_ at construction, so a writer dropped without finish leaves an
  // unclosed dataroot.
  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
          "<dataroot xmlns:od=\"urn:schemas-microsoft-com:officedata\">\r\n";
}

void AccessXmlWriter::writeCells(std::span<const Cell> cells) {
  buffer_.clear();
  // Clearing keeps the buffer's capacity from row to row.
  buffer_ += '<' + rowName_ + ">\r\n";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // An empty string is left out like NULL, so a row whose cells are all empty still writes its
    // empty row element.
    if (!cells[i] || cells[i]->empty()) continue;  // Access leaves NULL columns out
    buffer_ += '<';
    buffer_ += elementNames_[i];
    buffer_ += '>';
    if (!appendEscaped(buffer_, *cells[i])) failUnrepresentable(i);
    buffer_ += "</";
    buffer_ += elementNames_[i];
    buffer_ += ">\r\n";
  }
  buffer_ += "</" + rowName_ + ">\r\n";
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
}

// After zero rows this closes a dataroot that has no row elements.
void AccessXmlWriter::finish() {
  out_ << "</dataroot>\r\n";
  out_.flush();
}

ExcelXmlWriter::ExcelXmlWriter(std::ostream& out, std::vector<Column> columns, std::string sheetName,
                               std::optional<std::size_t> keyColumn)
    : TableWriter(out, std::move(columns), keyColumn) {
  // The whole prologue, including the heading row, is built in buffer_ and then written in one
  // call.
  buffer_ =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
      "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
      " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
      " xmlns:x=\"urn:schemas-microsoft-com:office:excel\""
      " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\""
      " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\r\n"
      "<Worksheet ss:Name=\"";
  appendEscaped(buffer_, sheetName);
  buffer_ += "\">\r\n<Table>\r\n<Row>\r\n";
  for (std::size_t i = 0; i < this->columns().size(); ++i) {
    buffer_ += "<Cell><Data ss:Type=\"String\">";
    // current_ is empty during construction, so a heading that cannot be escaped raises the header
    // error for that column, and none of the prologue reaches the stream.
    if (!appendEscaped(buffer_, this->columns()[i].name)) failUnrepresentable(i);
    buffer_ += "</Data></Cell>\r\n";
  }
  buffer_ += "</Row>\r\n";
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
}

void ExcelXmlWriter::writeCells(std::span<const Cell> cells) {
  // Assigning rather than clearing starts the buffer with the row's opening tag.
  buffer_ = "<Row>\r\n";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // NULL and empty both become an empty Cell, which keeps later cells in their column positions,
    // since no ss:Index is written.
    if (!cells[i] || cells[i]->empty()) {
      buffer_ += "<Cell/>\r\n";
      continue;
    }
    // The type comes from the column's kind; a Number cell's text is written as given, with no
    // check that it is numeric.
    buffer_ += columns()[i].kind == ColumnKind::Number ? "<Cell><Data ss:Type=\"Number\">"
                                                       : "<Cell><Data ss:Type=\"String\">";
    if (!appendEscaped(buffer_, *cells[i])) failUnrepresentable(i);
    buffer_ += "</Data></Cell>\r\n";
  }
  buffer_ += "</Row>\r\n";
  out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
}

// Closes the table, the sheet and the workbook in that order; with no rows the sheet holds only
// the heading row.
void ExcelXmlWriter::finish() {
  out_ << "</Table>\r\n</Worksheet>\r\n</Workbook>\r\n";
  out_.flush();
}

}  // namespace steelyard::exchange
