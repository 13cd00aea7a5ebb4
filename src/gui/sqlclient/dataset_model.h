#pragma once
// The rows a scale's SQL service returned, as a read-only table: one column
// per field headed by its name (its display label as the tip), every value
// in the text the dataset reader gives for its field type, numbers
// right-aligned.
#include <QAbstractTableModel>
#include <optional>

#include "core/sqlclient/dataset.h"

namespace steelyard::gui {

class DatasetModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Replaces the rows in one reset (the grid repaints once); none clears.
  void setDataset(std::optional<sqlclient::TXSQLClient> dataset);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::optional<sqlclient::TXSQLClient> dataset_;
};

}  // namespace steelyard::gui
