#pragma once
// One table of the local database as an editable grid (the scale page's
// scales, departments, main groups, groups of scales and tax rates). Every
// changed cell is posted at once with bound parameters in its own
// transaction and committed; a failure rolls back and goes to the error
// handler, a stored row keeps its old value and a new row keeps what was
// typed so that it can be corrected. A row appended by appendRow() reaches
// the table when all its key columns hold a value.
#include <QAbstractTableModel>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <vector>

#include "core/i18n/mainconsts.h"
#include "core/store/connection.h"
#include "core/store/field_limits.h"

namespace steelyard::gui {

enum class GridCell { Integer, Text, Check, Rate, TaxType };

struct GridColumn {
  const char* field;
  mainconsts::Id heading;
  GridCell cell;
  const store::TextLimit* text = nullptr;  // a short text a scale record carries
};

struct GridTable {
  const char* table;                // fixed names only, never user text
  std::vector<GridColumn> columns;  // the primary key first
  int keyCount = 1;
  std::vector<QVariant> newRow;  // a new row's values by column (invalid: none)
  // Removes a row by its key values; empty: a plain delete by key.
  std::function<void(store::Connection&, const std::vector<QVariant>& keys)> remove;
  // A typed value as stored (raise to refuse it); empty: as typed.
  std::function<QVariant(const char* field, const QVariant& value)> normalize;
};

class TableGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // `run` runs a post or delete and shows its error (the station's
  // runCommand); `posted` follows every committed change.
  using Runner = std::function<void(const std::function<void()>&)>;
  TableGridModel(store::Connection& connection, GridTable table, Runner run, std::function<void()> posted,
                 QObject* parent = nullptr);

  void reload();
  // A new row at the end, not yet in the table; its index.
  int appendRow();
  // Deletes the row from the table (when stored) and the grid; raises on failure.
  void removeGridRow(int row);
  bool isStored(int row) const { return rows_.at(static_cast<std::size_t>(row)).stored; }
  const GridTable& table() const { return table_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  struct Row {
    std::vector<QVariant> values;
    bool stored = false;
  };
  // The typed value as stored; nullopt: the text names nothing (no change).
  std::optional<QVariant> parse(int column, const QVariant& value, int role) const;
  void post(int row, int column, const QVariant& value);
  std::vector<QVariant> keysOf(const Row& row) const;

  store::Connection& connection_;
  GridTable table_;
  std::string keyWhere_;  // "KEY1 = ? and KEY2 = ?", the key columns in order
  Runner run_;
  std::function<void()> posted_;
  std::vector<Row> rows_;
};

// A pick list editor: the items of a column (TAXTYPE's two names).
class PickListDelegate : public QStyledItemDelegate {
 public:
  PickListDelegate(QStringList items, QObject* parent)
      : QStyledItemDelegate(parent), items_(std::move(items)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  QStringList items_;
};

}  // namespace steelyard::gui
