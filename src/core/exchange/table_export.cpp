/*
 * Picks an export format from its name, builds the TableWriter for it, and steps a SQLite query,
 * handing each row to a callback as one Cell per result column. One cells vector is reused for
 * every row, so a callback gets views that are valid only during its call.
 */
#include "core/exchange/table_export.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core/exchange/xml_table_writers.h"

namespace steelyard::exchange {

// The match is exact and case-sensitive: "XML" or an empty name gives Csv.
ExportFormat exportFormatOf(std::string_view name) {
  if (name == "xml") return ExportFormat::Xml;
  if (name == "excel") return ExportFormat::Excel;
  return ExportFormat::Csv;
}

std::unique_ptr<TableWriter> makeTableWriter(std::ostream& out, ExportFormat format,
                                             std::vector<Column> columns, const std::string& tableName,
                                             CsvOptions csv, std::optional<std::size_t> keyColumn) {
  switch (format) {
    case ExportFormat::Xml:
      return std::make_unique<AccessXmlWriter>(out, std::move(columns), tableName, keyColumn);
    case ExportFormat::Excel:
      return std::make_unique<ExcelXmlWriter>(out, std::move(columns), tableName, keyColumn);
    case ExportFormat::Csv:
      break;
  }
  // Only the CSV writer takes the key column, through its options; tableName goes unused for CSV.
  csv.keyColumn = keyColumn;
  return std::make_unique<CsvWriter>(out, std::move(columns), std::move(csv));
}

bool forEachRow(SQLite::Statement& query, const std::function<void(std::span<const Cell>)>& row,
                std::size_t limit) {
  const int n = query.getColumnCount();
  std::vector<Cell> cells(static_cast<std::size_t>(n));
  // Taking exactly limit rows returns false, even when none remain; only a step that finds no row
  // returns true, and limit 0 returns false without stepping.
  for (std::size_t taken = 0; taken < limit; ++taken) {
    if (!query.executeStep()) return true;
    for (int i = 0; i < n; ++i) {
      // NULL is tested before getText, so a NULL column becomes an empty Cell rather than an empty
      // string; getBytes gives the text's length.
      const SQLite::Column col = query.getColumn(i);
      cells[static_cast<std::size_t>(i)] =
          col.isNull() ? Cell()
                       : Cell(std::string_view(col.getText(), static_cast<std::size_t>(col.getBytes())));
    }
    row(cells);
  }
  return false;
}

}  // namespace steelyard::exchange
