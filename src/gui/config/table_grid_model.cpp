/*
 * Implements the editable table grid. reload() reads every row ordered by key and marks it stored,
 * while appendRow() adds an unstored row holding the table's preset values. setData() runs inside
 * the Runner: parse() turns typed text into a typed value or refuses it, then post() updates one
 * column of a stored row by key. For a new row, post() inserts it once every key cell holds a
 * value. Each write and delete has its own TransactionGuard and calls posted_ after commit;
 * keyWhere_, built once, is the shared key condition.
 */
#include "gui/config/table_grid_model.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <QComboBox>

#include "core/i18n/error.h"
#include "core/store/global_formats.h"
#include "core/store/transaction_guard.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// Stored 0 and 1 map to the two pick-list captions; a null or any other number shows empty.
QString taxTypeText(const QVariant& v) {
  if (v.isNull()) return {};
  switch (v.toLongLong()) {
    case 0:
      return msg(Id::str_taxtype_caption_inctax);
    case 1:
      return msg(Id::str_taxtype_caption_normal);
    default:
      return {};
  }
}

// Null or invalid binds SQL NULL; double and integer values keep their type, and anything else is
// bound as the UTF-8 text of toString().
void bindValue(SQLite::Statement& s, int index, const QVariant& v) {
  if (v.isNull() || !v.isValid())
    s.bind(index);
  else if (v.typeId() == QMetaType::Double)
    s.bind(index, v.toDouble());
  else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
    s.bind(index, static_cast<std::int64_t>(v.toLongLong()));
  else
    s.bind(index, v.toString().toStdString());
}

// The cell kind picks the getter: Text as string, Rate as double, Integer, Check and TaxType as
// 64-bit integer. SQL NULL gives an invalid QVariant, which data() shows as empty.
QVariant columnValue(SQLite::Statement& q, int index, GridCell cell) {
  const SQLite::Column column = q.getColumn(index);
  if (column.isNull()) return {};
  switch (cell) {
    case GridCell::Text:
      return QString::fromStdString(column.getString());
    case GridCell::Rate:
      return column.getDouble();
    default:
      return QVariant(static_cast<qlonglong>(column.getInt64()));
  }
}

// Runs a post; a key the table already holds is said in the system's words.
template <typename Post>
void postOrRefuse(const GridTable& table, const std::vector<QVariant>& values, Post&& post) {
  // Only primary-key and unique violations are translated; any other error is rethrown as it came.
  // The message lists each key heading with its value, e.g. the DPTNO heading, a space and 4 for
  // department 4.
  try {
    post();
  } catch (const SQLite::Exception& e) {
    const int code = e.getExtendedErrorCode();
    if (code != SQLITE_CONSTRAINT_PRIMARYKEY && code != SQLITE_CONSTRAINT_UNIQUE) throw;
    QStringList key;
    for (int k = 0; k < table.keyCount; ++k)
      key << msg(table.columns[static_cast<std::size_t>(k)].heading) + " " +
                 values[static_cast<std::size_t>(k)].toString();
    throw Exception::fromCatalog(Id::err_cfg_grid_duplicate, key.join(", ").toStdString());
  }
}

}  // namespace

TableGridModel::TableGridModel(store::Connection& connection, GridTable table, Runner run,
                               std::function<void()> posted, QObject* parent)
    : QAbstractTableModel(parent),
      connection_(connection),
      table_(std::move(table)),
      run_(std::move(run)),
      posted_(std::move(posted)) {
  // Placeholders follow key order, so key k binds at k + 1 in a delete and at k + 2 in an update,
  // after the new value.
  for (int k = 0; k < table_.keyCount; ++k)
    keyWhere_ += (k ? " and " : "") + std::string(table_.columns[static_cast<std::size_t>(k)].field) + " = ?";
}

// Columns are selected in GridTable order, so result column i fills cell i; the order is by the
// key columns alone. The statement is reset after its last step so it can run again.
void TableGridModel::reload() {
  beginResetModel();
  rows_.clear();
  std::string fields, order;
  for (std::size_t i = 0; i < table_.columns.size(); ++i) {
    fields += (i ? ", " : "") + std::string(table_.columns[i].field);
    if (static_cast<int>(i) < table_.keyCount)
      order += (i ? ", " : "") + std::string(table_.columns[i].field);
  }
  auto& q = connection_.statement("select " + fields + " from " + table_.table + " order by " + order);
  while (q.executeStep()) {
    Row row{{}, true};
    for (std::size_t i = 0; i < table_.columns.size(); ++i)
      row.values.push_back(columnValue(q, static_cast<int>(i), table_.columns[i].cell));
    rows_.push_back(std::move(row));
  }
  q.reset();
  endResetModel();
}

// newRow may be shorter than the columns, or empty; resize pads with invalid values, which count
// as null.
int TableGridModel::appendRow() {
  const int at = static_cast<int>(rows_.size());
  beginInsertRows({}, at, at);
  Row row{table_.newRow, false};
  row.values.resize(table_.columns.size());
  rows_.push_back(std::move(row));
  endInsertRows();
  return at;
}

std::vector<QVariant> TableGridModel::keysOf(const Row& row) const {
  return {row.values.begin(), row.values.begin() + table_.keyCount};
}

// An out-of-range row is ignored. For a stored row the delete commits before the row leaves the
// grid, so a throwing delete leaves the row shown; an unstored row is dropped without touching the
// table or calling posted_.
void TableGridModel::removeGridRow(int row) {
  if (row < 0 || row >= rowCount()) return;
  const Row& r = rows_[static_cast<std::size_t>(row)];
  // Copied because erase below invalidates r.
  const bool stored = r.stored;
  if (stored) {
    store::TransactionGuard transaction(connection_);
    if (table_.remove) {
      table_.remove(connection_, keysOf(r));
    } else {
      auto& remove =
          connection_.statement(std::string("delete from ") + table_.table + " where " + keyWhere_);
      for (int k = 0; k < table_.keyCount; ++k)
        bindValue(remove, k + 1, r.values[static_cast<std::size_t>(k)]);
      remove.exec();
    }
    transaction.commit();
  }
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  if (stored && posted_) posted_();
}

int TableGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TableGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.columns.size());
}

// Check cells answer only the check state and alignment, so no 0 or 1 text is drawn. Other cells
// give the same text for display and edit, e.g. rate 0.1 as "0.10" and a tax type as its caption.
QVariant TableGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const GridCell cell = table_.columns[static_cast<std::size_t>(index.column())].cell;
  const QVariant& v =
      rows_[static_cast<std::size_t>(index.row())].values[static_cast<std::size_t>(index.column())];
  if (cell == GridCell::Check) {
    if (role == Qt::CheckStateRole) return v.toLongLong() != 0 ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole) return Qt::AlignCenter;
    return {};
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  if (v.isNull()) return QString();
  switch (cell) {
    case GridCell::Rate:
      return QString::number(v.toDouble(), 'f', 2);
    case GridCell::TaxType:
      return taxTypeText(v);
    default:
      return v.toString();
  }
}

QVariant TableGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers fall back to the base class.
  if (orientation != Qt::Horizontal) return QAbstractTableModel::headerData(section, orientation, role);
  if (role == Qt::TextAlignmentRole) return Qt::AlignCenter;
  if (role == Qt::DisplayRole) return msg(table_.columns[static_cast<std::size_t>(section)].heading);
  return {};
}

// Check cells are toggled through the check state, never edited; every other cell, key columns
// included, is editable.
Qt::ItemFlags TableGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (table_.columns[static_cast<std::size_t>(index.column())].cell == GridCell::Check)
    return base | Qt::ItemIsUserCheckable;
  return base | Qt::ItemIsEditable;
}

// A check cell takes only the check-state role and stores 1 or 0; other cells take only the edit
// role. An empty key is refused, while an empty non-key number becomes null and clears the cell.
// Text that is not a number, e.g. "abc" in TAXNO, raises err_import_value_invalid with the heading
// and the text.
std::optional<QVariant> TableGridModel::parse(int column, const QVariant& value, int role) const {
  const GridColumn& c = table_.columns[static_cast<std::size_t>(column)];
  if (c.cell == GridCell::Check) {
    if (role != Qt::CheckStateRole) return std::nullopt;
    return QVariant(static_cast<qlonglong>(value.toInt() == Qt::Checked ? 1 : 0));
  }
  if (role != Qt::EditRole) return std::nullopt;
  const QString text = value.toString().trimmed();
  if (c.cell == GridCell::TaxType) {
    // Only the two names are taken; any other text leaves the value.
    if (text == msg(Id::str_taxtype_caption_inctax)) return QVariant(qlonglong(0));
    if (text == msg(Id::str_taxtype_caption_normal)) return QVariant(qlonglong(1));
    return std::nullopt;
  }
  if (column < table_.keyCount && text.isEmpty())
    throw Exception::fromCatalog(Id::err_cfg_grid_key_empty, msg(c.heading).toStdString());
  // Text columns keep the value untrimmed; trimming serves only the empty-key test above.
  if (c.cell == GridCell::Text) {
    if (c.text) c.text->check(value.toString().toStdString());
    return QVariant(value.toString());
  }
  if (text.isEmpty()) return QVariant();
  bool ok = false;
  QVariant typed;
  // The rate is checked against TAXRATE and the tax format before it is converted.
  if (c.cell == GridCell::Rate) {
    // A rate with more places than the tax format keeps is refused, not rounded.
    const auto& rate = store::limits::TAXRATE;
    rate.checkTyped(rate.parse(text.toStdString()),
                    store::GlobalFormats::instance().item(store::GlobalFormats::TaxFormat));
    typed = text.toDouble(&ok);
  } else
    typed = text.toLongLong(&ok);
  if (!ok)
    throw Exception::fromCatalog(Id::err_import_value_invalid, msg(c.heading).toStdString(),
                                 text.toStdString());
  return typed;
}

// The update finds the row by its old key values and changes one column; the duplicate message
// uses the values as they would be after it. Cells change only after commit, so a failed update
// keeps the old value. A changed key cell then holds the new key for later posts.
void TableGridModel::post(int row, int column, const QVariant& value) {
  Row& r = rows_[static_cast<std::size_t>(row)];
  const GridColumn& c = table_.columns[static_cast<std::size_t>(column)];
  QVariant stored = value;
  if (table_.normalize && !stored.isNull()) stored = table_.normalize(c.field, stored);
  if (r.stored) {
    store::TransactionGuard transaction(connection_);
    auto& update = connection_.statement(std::string("update ") + table_.table + " set " + c.field +
                                         " = ? where " + keyWhere_);
    bindValue(update, 1, stored);
    for (int k = 0; k < table_.keyCount; ++k) bindValue(update, k + 2, r.values[static_cast<std::size_t>(k)]);
    std::vector<QVariant> after = r.values;
    after[static_cast<std::size_t>(column)] = stored;
    postOrRefuse(table_, after, [&] { update.exec(); });
    transaction.commit();
    r.values[static_cast<std::size_t>(column)] = stored;
  } else {
    // Kept even when the insert fails, so the row can be corrected.
    r.values[static_cast<std::size_t>(column)] = stored;
    // While a key cell is still null, e.g. a scale-group row with only SCALENO typed, nothing is
    // written and posted_ is not called.
    for (int k = 0; k < table_.keyCount; ++k)
      if (r.values[static_cast<std::size_t>(k)].isNull()) return;
    // Only non-null columns are named, so the table's own defaults fill the rest; bound points
    // into r.values, which is not resized before the insert runs.
    std::string fields, marks;
    std::vector<const QVariant*> bound;
    for (std::size_t i = 0; i < table_.columns.size(); ++i) {
      if (r.values[i].isNull()) continue;
      fields += (bound.empty() ? "" : ", ") + std::string(table_.columns[i].field);
      marks += bound.empty() ? "?" : ", ?";
      bound.push_back(&r.values[i]);
    }
    store::TransactionGuard transaction(connection_);
    auto& insert = connection_.statement(std::string("insert into ") + table_.table + "(" + fields +
                                         ") values(" + marks + ")");
    for (std::size_t i = 0; i < bound.size(); ++i) bindValue(insert, static_cast<int>(i) + 1, *bound[i]);
    postOrRefuse(table_, r.values, [&] { insert.exec(); });
    transaction.commit();
    // Marked stored only after commit, so after a failed insert the next post tries the insert
    // again with all values.
    r.stored = true;
  }
  if (posted_) posted_();
}

// All work runs inside run_, which reports errors; an unparsed value returns false with no change.
bool TableGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  bool changed = false;
  run_([&] {
    const auto typed = parse(index.column(), value, role);
    if (!typed) return;
    try {
      post(index.row(), index.column(), *typed);
    } catch (...) {
      // Repaints the cell before rethrowing, so the value a new row keeps is shown even though
      // changed stays false.
      emit dataChanged(index, index);  // a kept new-row value shows
      throw;
    }
    changed = true;
  });
  // The whole row is announced changed, not just the edited cell.
  if (changed) emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  return changed;
}

// A fixed list; the combo gives no room to type other text.
QWidget* PickListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const {
  auto* combo = new QComboBox(parent);
  combo->addItems(items_);
  return combo;
}

// When the cell's text matches no item, as with an empty cell, the combo stays on its first item.
void PickListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
}

void PickListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
  // The chosen caption goes back as edit-role text, which parse() maps to 0 or 1.
  model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
}

}  // namespace steelyard::gui
