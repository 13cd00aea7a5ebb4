/*
 * Holds the state that every format shares, and turns a value that cannot be written into an
 * export error naming its record and column.
 */
#include "core/exchange/table_writer.h"

#include <cassert>

#include "core/i18n/error.h"

namespace steelyard::exchange {

TableWriter::TableWriter(std::ostream& out, std::vector<Column> columns, std::optional<std::size_t> keyColumn)
    : out_(out), columns_(std::move(columns)), keyColumn_(keyColumn) {
  assert(!keyColumn_ || *keyColumn_ < columns_.size());
}

void TableWriter::writeRow(std::span<const Cell> cells) {
  assert(cells.size() == columns_.size());
  // The row is counted before it is written, so with no key column a failing third row is named 3.
  ++rows_;
  // current_ is set only while writeCells runs; an error raised elsewhere, such as from a writer's
  // constructor, takes the header message.
  current_ = cells;
  writeCells(cells);
  current_ = {};
}

void TableWriter::failUnrepresentable(std::size_t column) const {
  const std::string& field = columns_.at(column).name;
  if (current_.empty()) {
    throw Exception::fromCatalog(mainconsts::Id::err_export_header_unrepresentable, field);
  }
  std::string record = std::to_string(rows_);
  if (keyColumn_ && current_[*keyColumn_]) record = std::string(*current_[*keyColumn_]);
  throw Exception::fromCatalog(mainconsts::Id::err_export_unrepresentable, record, field);
}

}  // namespace steelyard::exchange
