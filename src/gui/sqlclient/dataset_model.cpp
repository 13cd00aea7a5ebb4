/*
 * Presents an optional dataset as a flat, read-only Qt table. With no dataset, or when asked for
 * the children of a cell, the model reports zero rows and columns. Otherwise each record is a row
 * and each field is a column. Cells show the dataset's display text and are aligned by the field's
 * type byte.
 */
#include "gui/sqlclient/dataset_model.h"

namespace steelyard::gui {

namespace {

// The raw type byte is cast to TFieldType and only the eight listed kinds count as numbers; any
// other value, including one outside the enum, falls to default and aligns left.
bool isNumber(std::uint8_t type) {
  using sqlclient::TFieldType;
  switch (static_cast<TFieldType>(type)) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      return true;
    default:
      return false;
  }
}

}  // namespace

void DatasetModel::setDataset(std::optional<sqlclient::TXSQLClient> dataset) {
  beginResetModel();
  dataset_ = std::move(dataset);
  endResetModel();
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !dataset_ ? 0 : static_cast<int>(dataset_->recordCount());
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !dataset_ ? 0 : static_cast<int>(dataset_->fields().size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
  if (!dataset_ || !index.isValid()) return {};
  const auto field = static_cast<std::size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(dataset_->displayText(static_cast<std::size_t>(index.row()), field));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(
          Qt::AlignVCenter | (isNumber(dataset_->fields()[field].dataType) ? Qt::AlignRight : Qt::AlignLeft));
    default:
      return {};
  }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) return QAbstractTableModel::headerData(section, orientation, role);
  // The section is checked against the current field count, so a header request for a column that
  // no longer exists returns an empty value instead of indexing past fields().
  if (!dataset_ || section < 0 || section >= columnCount()) return {};
  const sqlclient::FieldDef& field = dataset_->fields()[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return QString::fromStdString(field.name);
  if (role == Qt::ToolTipRole) return QString::fromStdString(field.displayLabel);
  return {};
}

}  // namespace steelyard::gui
