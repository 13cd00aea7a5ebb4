#pragma once
// The sources of the PLU import (TImportPLUInfoItem and its kinds): a
// delimited text file, a fixed-width text file and the rows of a query on an
// external database. A source walks its records and gives each mapped
// item's value as UTF-8 text; the import (plu_import.h) turns the values
// into PLUs.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/import_config.h"

namespace steelyard::exchange {

class TImportPLUInfoItem {
 public:
  virtual ~TImportPLUInfoItem() = default;

  virtual std::size_t ImportRecordCount() = 0;
  // Makes record `index` current; false when the record is to be skipped.
  virtual bool AcceptRecord(std::size_t index) = 0;
  // The item's value in the current record; false when it has none.
  virtual bool GetValue(const store::TImportItem& item, std::string& value) = 0;
  // An error of the current record in the system's words, naming the line
  // of a file or the row of a query.
  virtual std::string describeError(std::string_view reason) const = 0;
};

// The separator of SplitterIndex 0..14: "," "@" "#" "$" "&" "!" "%" "^" "*"
// "|" "/" "\" "~" tab blank (an index outside the table: ",").
char importSeparator(std::int32_t splitterIndex);

// Lines of a text import file in the system code page (a file that starts
// with the UTF-8 byte-order mark is read as UTF-8). Bytes as stored: fixed
// positions count them. CR LF, LF and CR end a line. The file is read one
// line at a time, so memory stays bounded whatever its size; lines are
// taken in order (an earlier line reads the file again from its start).
class ImportTextFile {
 public:
  // Raises err_message_sourcefile_notexists for a missing file,
  // err_import_source_folder for a folder, sys_file_open_error for one that
  // cannot be opened; a read that fails later raises sys_file_read_error.
  ImportTextFile(const std::string& fileName, bool firstIgnore);
  // The same lines from text in memory, under a name for the errors.
  ImportTextFile(std::string text, std::string name, bool firstIgnore);
  ~ImportTextFile();
  ImportTextFile(const ImportTextFile&) = delete;
  ImportTextFile& operator=(const ImportTextFile&) = delete;

  // Counted once, by reading the file through.
  std::size_t lineCount();
  // Line `index` (0-based, after an ignored first line); valid until the
  // next call. Empty past the last line.
  std::string_view line(std::size_t index);
  // The line's number in the file (1-based, counting an ignored first line).
  std::size_t lineNumber(std::size_t index) const { return index + 1 + (firstIgnore_ ? 1 : 0); }
  bool utf8() const { return utf8_; }
  // Bytes of the file's code page -> UTF-8 (strict).
  std::string decode(std::string_view bytes) const;
  std::string encode(std::string_view utf8) const;  // UTF-8 -> the file's code page

 private:
  void restart();   // back to line 0
  bool readLine();  // the next line of the file into line_; false at its end
  std::string_view nextChunk();

  std::string name_;
  int fd_ = -1;  // -1: the text is in memory_
  std::string memory_;
  std::size_t offset_ = 0;  // bytes taken from the file or memory_
  std::string buffer_;
  std::string_view chunk_;     // read, not yet split into lines
  bool skipLineFeed_ = false;  // the last line ended with CR
  bool firstIgnore_;
  bool utf8_ = false;
  std::string line_;
  bool haveLine_ = false;
  std::size_t current_ = 0;  // index of line_
  std::optional<std::size_t> count_;
};

class TImportPLUFromText : public TImportPLUInfoItem {
 public:
  explicit TImportPLUFromText(const store::TImportConfig& config);
  // The lines of `file` in place of config.FileName (text in memory).
  TImportPLUFromText(const store::TImportConfig& config, std::unique_ptr<ImportTextFile> file);

  std::size_t ImportRecordCount() override { return file_->lineCount(); }
  bool AcceptRecord(std::size_t index) override;
  bool GetValue(const store::TImportItem& item, std::string& value) override;
  std::string describeError(std::string_view reason) const override;

  // Splits a decoded line: the separator and "，" end a field; a field that
  // starts with a double quote runs to its closing quote, a doubled quote
  // standing for one (what the CSV export writes). A quote that does not
  // close raises err_import_quote_unclosed.
  void SplitLine(std::string_view line);
  const std::vector<std::string>& fields() const { return fields_; }

 protected:
  const store::TImportConfig& config_;
  std::unique_ptr<ImportTextFile> file_;
  std::size_t current_ = 0;

 private:
  char separator_;
  std::vector<std::string> fields_;
  std::size_t fieldCount_ = 0;
};

class TImportPLUFromTextFixWidth final : public TImportPLUFromText {
 public:
  explicit TImportPLUFromTextFixWidth(const store::TImportConfig& config);
  TImportPLUFromTextFixWidth(const store::TImportConfig& config, std::unique_ptr<ImportTextFile> file);

  bool AcceptRecord(std::size_t index) override;
  bool GetValue(const store::TImportItem& item, std::string& value) override;

 private:
  std::string ingreStart_, dscStart_;  // the markers in the file's code page
  bool doubleByte_;
  std::string_view line_;
  std::size_t ingrePos_ = std::string_view::npos;
};

// The importer the settings choose: ImportMode 1 the database, else a
// fixed-width or delimited text file.
std::unique_ptr<TImportPLUInfoItem> createImportSource(const store::TImportConfig& config);

// Replaces every occurrence of `splitter` (ASCII letters ignoring case) by
// CR LF, the line break of multi-line PLU texts.
std::string splitterToLineBreaks(std::string_view text, std::string_view splitter);

}  // namespace steelyard::exchange
