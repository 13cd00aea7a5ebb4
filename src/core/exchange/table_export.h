#pragma once
// What the table exports (the PLU list, the sales summaries) share: the
// format the operator picks, the writer for it, and a query's rows as cells.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange/csv_writer.h"
#include "core/exchange/table_writer.h"

namespace SQLite {
class Statement;
}

namespace steelyard::exchange {

enum class ExportFormat { Csv, Xml, Excel };

// "xml" (Access), "excel" (Excel 2003 XML), anything else CSV.
ExportFormat exportFormatOf(std::string_view name);

// The writer of `format`: CSV with `csv`, the XML kinds with `tableName` as
// their row element or sheet; keyColumn names a record in errors.
std::unique_ptr<TableWriter> makeTableWriter(std::ostream& out, ExportFormat format,
                                             std::vector<Column> columns, const std::string& tableName,
                                             CsvOptions csv,
                                             std::optional<std::size_t> keyColumn = std::nullopt);

// Steps through a query, handing each row as one cell per result column
// (views into the statement, valid for the call), at most `limit` rows;
// true once the result has no more rows.
bool forEachRow(SQLite::Statement& query, const std::function<void(std::span<const Cell>)>& row,
                std::size_t limit = SIZE_MAX);

}  // namespace steelyard::exchange
