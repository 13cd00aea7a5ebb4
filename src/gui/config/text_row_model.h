#pragma once
// TextRowModel: the rows of one small table as texts, for the grids of the
// settings pages. The page reads the rows (load) and writes one back (post),
// both with bound parameters on the station's connection. An edited row
// holds its typed texts until it is posted; a post that is refused leaves
// the row as it was typed, still to be posted, so the operator can mend it.
#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

class QTableView;

namespace steelyard::gui {

class TextRowModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Row {
    qint64 rowId = 0;  // the table's ROWID; 0 for a row not stored yet
    QStringList cells;
    bool pending = false;  // edited or new, not posted
  };
  using Loader = std::function<std::vector<Row>()>;
  // Writes the row (raising when refused) and sets its rowId; false when
  // the post removed the row instead.
  using Poster = std::function<bool(Row& row)>;

  TextRowModel(QStringList headings, Loader load, Poster post, QObject* parent = nullptr);

  // Reads every row again; pending edits are dropped.
  void reload();
  // A new pending row at the end with these cells; its index.
  int appendRow(const QStringList& cells);
  // Posts row r when it is pending (dropping it when the post removed it);
  // raises when the post is refused.
  void post(int r);
  // Takes row r out of the grid (the page deletes it from the table).
  void dropRow(int r);
  const Row& row(int r) const { return rows_.at(static_cast<std::size_t>(r)); }
  bool pending(int r) const { return r >= 0 && r < rowCount() && row(r).pending; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList headings_;
  Loader load_;
  Poster post_;
  std::vector<Row> rows_;
};

// A grid over the model that posts a pending row when the cursor leaves it;
// a refused post goes to `report` and the cursor goes back to the row.
QTableView* makeRowGrid(QWidget* parent, const char* objectName, TextRowModel* model,
                        std::function<void(const std::function<void()>&)> report);

}  // namespace steelyard::gui
