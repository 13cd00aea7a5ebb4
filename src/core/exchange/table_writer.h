#pragma once
// Writers of tabular exports (PLU list, sales summaries): a table of named
// columns written row by row straight to a stream, never held whole in memory.
// CSV, the Access-compatible XML "dataroot" and the Excel 2003 XML
// "Workbook" share this interface, so an export picks its format once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace steelyard::exchange {

enum class ColumnKind { Text, Number };

struct Column {
  std::string name;  // the exported name (a heading), UTF-8
  ColumnKind kind = ColumnKind::Text;
};

// One value of a row: UTF-8 text (a number in its text form), or none (NULL).
using Cell = std::optional<std::string_view>;

class TableWriter {
 public:
  // keyColumn names a record in errors by its value in that column (a PLU
  // number); without it the record is named by its 1-based row number.
  TableWriter(std::ostream& out, std::vector<Column> columns, std::optional<std::size_t> keyColumn);
  virtual ~TableWriter() = default;
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // One cell per column, in column order.
  void writeRow(std::span<const Cell> cells);
  // Closes the document; the stream holds a complete file afterwards.
  virtual void finish() = 0;

  const std::vector<Column>& columns() const { return columns_; }
  std::uint64_t rowCount() const { return rows_; }

 protected:
  virtual void writeCells(std::span<const Cell> cells) = 0;
  // Raises the export error naming the current record and the column
  // (the header row when no row is being written).
  [[noreturn]] void failUnrepresentable(std::size_t column) const;

  std::ostream& out_;

 private:
  std::vector<Column> columns_;
  std::optional<std::size_t> keyColumn_;
  std::uint64_t rows_ = 0;
  std::span<const Cell> current_;
};

}  // namespace steelyard::exchange
