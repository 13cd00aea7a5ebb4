#pragma once
// The station's CSV writer: values separated by the separator, a value that
// holds a blank, the separator, a double quote or a line break enclosed in
// double quotes with each quote inside doubled, lines ended by CR LF. Every
// heading and value is converted from UTF-8 to the system code page; a
// character that code page cannot hold stops the export naming record and
// field (never a silent "?").
#include <optional>
#include <string>

#include "core/exchange/table_writer.h"

namespace steelyard::exchange {

struct CsvOptions {
  char separator = ',';
  bool headerRow = true;
  // When set, a line break inside a value (CR LF, LF or CR) is written as
  // this text, keeping multi-line ingredients on one line (the PLU export).
  std::optional<std::string> lineBreak;
  std::optional<std::size_t> keyColumn;
};

class CsvWriter final : public TableWriter {
 public:
  CsvWriter(std::ostream& out, std::vector<Column> columns, CsvOptions options = {});
  void finish() override;

 protected:
  void writeCells(std::span<const Cell> cells) override;

 private:
  void writeValue(std::string_view utf8, std::size_t column);

  CsvOptions options_;
  std::string line_;  // reused for every row
  std::string value_;
};

}  // namespace steelyard::exchange
