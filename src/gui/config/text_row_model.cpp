/*
 * Keeps the rows of a small table in memory as lists of texts and shows them through the Qt model
 * interface. Reading and writing are left to the Loader and Poster given at construction. Edits
 * made through setData, and rows added by appendRow, are marked pending. post hands a pending row
 * to the Poster, then either clears the mark or drops the row. makeRowGrid builds a table view
 * that posts the row the cursor leaves; when that post does not complete, it moves the cursor back
 * to the row one event-loop turn later.
 */
#include "gui/config/text_row_model.h"

#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include "gui/texts.h"

namespace steelyard::gui {

TextRowModel::TextRowModel(QStringList headings, Loader load, Poster post, QObject* parent)
    : QAbstractTableModel(parent),
      headings_(std::move(headings)),
      load_(std::move(load)),
      post_(std::move(post)) {}

void TextRowModel::reload() {
  beginResetModel();
  // The loaded rows replace every row inside a model reset, so views let go of their old indexes.
  rows_ = load_();
  endResetModel();
}

int TextRowModel::appendRow(const QStringList& cells) {
  const int r = rowCount();
  beginInsertRows({}, r, r);
  // A new row has rowId 0 and is pending from the start, so leaving it posts it even when nothing
  // in it was typed.
  rows_.push_back({0, cells, true});
  endInsertRows();
  return r;
}

void TextRowModel::post(int r) {
  if (!pending(r)) return;
  // The Poster works on this copy, for example setting its rowId. The copy replaces the stored row
  // only once the Poster has returned.
  Row posted = rows_[static_cast<std::size_t>(r)];
  const bool kept = post_(posted);  // raises: the row stays as typed
  // Posted before any signal: a view that moves its cursor off the row
  // while it goes must not post it again.
  posted.pending = false;
  rows_[static_cast<std::size_t>(r)] = std::move(posted);
  // A false result means the Poster removed the row from the table, so it leaves the grid as well.
  // dropRow then finds it already not pending.
  if (!kept) {
    dropRow(r);
    return;
  }
  emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

void TextRowModel::dropRow(int r) {
  if (r < 0 || r >= rowCount()) return;
  rows_[static_cast<std::size_t>(r)].pending = false;  // going: never posted on the way out
  beginRemoveRows({}, r, r);
  rows_.erase(rows_.begin() + r);
  endRemoveRows();
}

int TextRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TextRowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant TextRowModel::data(const QModelIndex& index, int role) const {
  // Only the display and edit roles carry text. A column beyond the row's cells yields an empty
  // QString through QStringList::value.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return row(index.row()).cells.value(index.column());
}

bool TextRowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  // A loaded row with fewer cells than columns is padded with empty texts up to the edited column
  // before the compare. For example, two cells and column 3 give four cells.
  Row& r = rows_[static_cast<std::size_t>(index.row())];
  while (r.cells.size() <= index.column()) r.cells.append(QString());
  // An unchanged text leaves the pending state alone, so passing through an editor without typing
  // does not make a row to post.
  if (r.cells[index.column()] == value.toString()) return true;
  r.cells[index.column()] = value.toString();
  r.pending = true;
  emit dataChanged(index, index);
  return true;
}

Qt::ItemFlags TextRowModel::flags(const QModelIndex& index) const {
  return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant TextRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return headings_.value(section);
  // Vertical headers number the rows from 1.
  return section + 1;
}

QTableView* makeRowGrid(QWidget* parent, const char* objectName, TextRowModel* model,
                        std::function<void(const std::function<void()>&)> report) {
  auto* grid = new QTableView(parent);
  grid->setObjectName(objectName);
  grid->setModel(model);
  grid->setSelectionBehavior(QAbstractItemView::SelectItems);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  grid->horizontalHeader()->setStretchLastSection(true);
  keepHeadingsWhole(grid->horizontalHeader());
  QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, grid,
                   [grid, model, report](const QModelIndex& current, const QModelIndex& previous) {
                     // Only leaving a pending row posts it. previous is invalid when there was no
                     // current row before.
                     if (!previous.isValid() || !model->pending(previous.row())) return;
                     bool posted = false;
                     const int r = previous.row();
                     // report runs the post. posted becomes true only after model->post returns,
                     // so a post that raises leaves it false.
                     report([&] {
                       model->post(r);
                       posted = true;
                     });
                     // The cursor is moved back on a later event-loop turn, not inside this
                     // signal. The persistent index follows the row if rows shift, and it is
                     // invalid once the row is removed.
                     if (!posted && current.isValid())
                       QTimer::singleShot(0, grid, [grid, back = QPersistentModelIndex(previous)] {
                         if (back.isValid()) grid->setCurrentIndex(back);
                       });
                   });
  return grid;
}

}  // namespace steelyard::gui
