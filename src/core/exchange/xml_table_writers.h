#pragma once
// The two XML kinds of the exports, both UTF-8 and without schema:
//  - AccessXmlWriter: Access-compatible XML data, a "dataroot" element in the
//    office-data namespace holding one element per row (named after the
//    table) with one child per non-empty column, named by the column. Name
//    characters XML does not allow are written as _xHHHH_, as Access does.
//  - ExcelXmlWriter: an Excel 2003 XML spreadsheet, a "Workbook" with one
//    "Worksheet" whose first row holds the column names.
// A value holding a character XML 1.0 cannot carry (a control character,
// broken UTF-8) stops the export naming record and field.
#include <string>

#include "core/exchange/table_writer.h"

namespace steelyard::exchange {

class AccessXmlWriter final : public TableWriter {
 public:
  AccessXmlWriter(std::ostream& out, std::vector<Column> columns, std::string tableName,
                  std::optional<std::size_t> keyColumn = std::nullopt);
  void finish() override;

 protected:
  void writeCells(std::span<const Cell> cells) override;

 private:
  std::string rowName_;
  std::vector<std::string> elementNames_;
  std::string buffer_;
};

class ExcelXmlWriter final : public TableWriter {
 public:
  ExcelXmlWriter(std::ostream& out, std::vector<Column> columns, std::string sheetName = "Sheet1",
                 std::optional<std::size_t> keyColumn = std::nullopt);
  void finish() override;

 protected:
  void writeCells(std::span<const Cell> cells) override;

 private:
  std::string buffer_;
};

// "品名" stays, "PLU NO" becomes "PLU_x0020_NO", "1A" becomes "_x0031_A".
std::string xmlElementName(std::string_view utf8);

}  // namespace steelyard::exchange
