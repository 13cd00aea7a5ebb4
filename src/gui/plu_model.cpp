/*
 * Shows XBAS_PLU_MAIN as a table model that keeps only the ordered list of PLU numbers in memory
 * and fetches whole rows lazily, in pages. reload rebuilds that list from the current filter and
 * sort column and drops the page cache; open, setFilter and sort all go through it. data turns
 * stored values into shown text according to each column's PluShow kind: prices get fixed
 * decimals, and choice kinds are indexes into name lists. Edits go through the post_ callback,
 * which returns the row's PLU number after the change; setData records that number and drops the
 * row's page so it is fetched again.
 */
#include "gui/plu_model.h"

#include <QColor>
#include <QStringList>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <unordered_set>

#include "core/store/global_formats.h"
#include "core/store/scale_enums.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using mainconsts::Id;

// Row r lives in page r / 128 at slot r % 128; for example, row 300 is page 2, slot 44.
constexpr int kPageRows = 128;
constexpr size_t kMaxPages = 64;  // the cache holds at most this many pages

// Every field a row keeps: the grid's, then the hidden ones.
const std::vector<const char*>& storedFields() {
  // The grid's columns come first, so a grid column index is also its stored index, which data
  // relies on when it calls stored(row, index.column()).
  static const std::vector<const char*> fields = [] {
    std::vector<const char*> f;
    for (const auto& c : pluColumns()) f.push_back(c.field);
    // The hidden fields go after the grid's, so they never shift a grid column's index.
    for (const char* hidden : {"STATUS", "INGRE", "DSC", "RVER", "CONTENT"}) f.push_back(hidden);
    return f;
  }();
  return fields;
}

// This is a linear search that returns -1 for an unknown name; stored answers a negative index
// with an invalid QVariant.
int fieldIndex(const char* name) {
  const auto& f = storedFields();
  for (size_t i = 0; i < f.size(); ++i)
    if (std::string_view(f[i]) == name) return static_cast<int>(i);
  return -1;
}

// The list is in storedFields order, so result column f of the page query fills cell f.
QString selectList() {
  QStringList names;
  for (const char* f : storedFields()) names << f;
  return names.join(", ");
}

// NULL becomes an invalid QVariant, which the price and choice columns show as empty.
QVariant fromColumn(const SQLite::Column& column) {
  if (column.isNull()) return {};
  if (column.isInteger()) return QVariant::fromValue<qlonglong>(column.getInt64());
  if (column.isFloat()) return column.getDouble();
  return QString::fromStdString(column.getString());
}

// Drops the first prefix characters of each name and reads the rest as Latin-1.
QStringList stripped(const auto& names, int prefix) {
  QStringList out;
  for (std::string_view n : names) out << QString::fromLatin1(n.data() + prefix, static_cast<qsizetype>(n.size()) - prefix);
  return out;
}

// Null, negative and out-of-range indexes all give an empty string.
QString nameAt(const QStringList& names, const QVariant& value) {
  if (value.isNull()) return {};
  const int i = value.toInt();
  return i >= 0 && i < names.size() ? names[i] : QString();
}

}  // namespace

// Lists the grid's columns in display order, each with its column name, heading text id and
// PluShow kind.
const std::vector<PluColumn>& pluColumns() {
  using S = PluShow;
  static const std::vector<PluColumn> columns{
      {"GRPNO", Id::str_displaylabel_plu_GRPNO, 10, S::Number},
      {"PLUNO", Id::str_displaylabel_pluno, 10, S::Number},
      {"MARK", Id::str_displaylabel_plu_MARK, 10, S::Mark},
      {"ITEMCODE", Id::str_displaylabel_plu_ITEMCODE, 10, S::Text},
      {"PLUNAME", Id::str_displaylabel_plu_PLUNAME, 20, S::Text},
      {"BLCNO", Id::str_displaylabel_plu_BLCNO, 10, S::Text},
      {"F1F2", Id::str_displaylabel_plu_F1F2, 2, S::Text},
      {"SLPRC", Id::str_displaylabel_plu_SLPRC, 10, S::Price2},
      {"MAXSLPRC", Id::str_displaylabel_plu_MAXSLPRC, 10, S::Price2},
      {"VIPPRC", Id::str_displaylabel_plu_VIPPRC, 10, S::Price2},
      {"CSPRC", Id::str_displaylabel_plu_CSPRC, 10, S::Price4},
      {"WTUNIT", Id::str_displaylabel_plu_WTUNIT, 8, S::WeightUnit},
      {"LFMT", Id::str_displaylabel_plu_LFMT, 10, S::Number},
      {"BCDFMT", Id::str_displaylabel_plu_BCDFMT, 16, S::BarcodeFormat},
      {"BCDTYP", Id::str_displaylabel_plu_BCDTYP, 6, S::BarcodeType},
      {"TAGNO", Id::str_displaylabel_plu_TAGNO, 10, S::Number},
      {"ADDR", Id::str_displaylabel_plu_ADDR, 8, S::Text},
      {"TXNO", Id::str_displaylabel_plu_TXNO, 10, S::Number},
      {"TARE", Id::str_displaylabel_plu_TARE, 10, S::Number},
      {"QTY", Id::str_displaylabel_plu_QTY, 10, S::Number},
      {"VDAY", Id::str_displaylabel_plu_VDAY, 10, S::Number},
      {"SDAY", Id::str_displaylabel_plu_SDAY, 10, S::Number},
      {"STIM", Id::str_displaylabel_plu_STIM, 10, S::Number},
      {"PDAY", Id::str_displaylabel_plu_PDAY, 10, S::Number},
      {"PTIM", Id::str_displaylabel_plu_PTIM, 10, S::Number},
      {"PLUFONT", Id::str_displaylabel_plu_PLUFONT, 8, S::Font},
      {"INGREFONT", Id::str_displaylabel_plu_INGREFONT, 8, S::Font},
      {"DSCFONT", Id::str_displaylabel_plu_DSCFONT, 8, S::Font},
      {"NQTY", Id::str_displaylabel_plu_NQTY, 255, S::Text},
  };
  return columns;
}

QStringList markNames() {
  return {msg(Id::str_paramvalue_mark_weight), msg(Id::str_paramvalue_mark_nonweight), msg(Id::str_paramvalue_mark_bycount)};
}

// With the currency, each name becomes "currency/name", which is the text the grid shows.
QStringList weightUnitNames(bool withCurrency) {
  QStringList names = stripped(store::kWeightUnitNames, 3);
  if (withCurrency) {
    const QString currency = qs(store::GlobalFormats::instance().item(store::GlobalFormats::AmountSign));
    for (QString& n : names) n = currency + "/" + n;
  }
  return names;
}

QStringList barcodeFormatNames() { return stripped(store::kBarcodeFormatNames, 2); }
QStringList barcodeTypeNames() { return {msg(Id::str_bcdtyp_weight), msg(Id::str_bcdtyp_quantity), msg(Id::str_bcdtyp_amount)}; }
QStringList fontNames() { return stripped(store::kFontSizeNames, 2); }

// Returns an empty list for kinds that have no fixed set of names.
QStringList choiceNames(PluShow show) {
  switch (show) {
    case PluShow::Mark: return markNames();
    case PluShow::WeightUnit: return weightUnitNames(true);
    case PluShow::BarcodeFormat: return barcodeFormatNames();
    case PluShow::BarcodeType: return barcodeTypeNames();
    case PluShow::Font: return fontNames();
    default: return {};
  }
}

// Matches the trimmed text case-insensitively and returns the index of the first matching name. It
// returns nullopt if nothing matches or the kind has no names.
std::optional<int> parseShown(PluShow show, const QString& text) {
  const QString t = text.trimmed();
  auto indexIn = [&](const QStringList& names) -> std::optional<int> {
    for (int i = 0; i < names.size(); ++i)
      if (names[i].compare(t, Qt::CaseInsensitive) == 0) return i;
    return std::nullopt;
  };
  switch (show) {
    case PluShow::BarcodeFormat: return indexIn(barcodeFormatNames());
    case PluShow::BarcodeType: return indexIn(barcodeTypeNames());
    case PluShow::WeightUnit: {
      // The unit name alone or the full text shown (currency, "/", name).
      if (auto i = indexIn(weightUnitNames(false))) return i;
      return indexIn(weightUnitNames(true));
    }
    case PluShow::Mark: return indexIn(markNames());
    case PluShow::Font: return indexIn(fontNames());
    default: return std::nullopt;
  }
}

PluTableModel::PluTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void PluTableModel::open(store::Connection* connection) {
  connection_ = connection;
  reload();
}

// All of this happens between beginResetModel and endResetModel, and the cache is cleared because
// row numbers no longer point at the same PLUs. PLUNO is always the last sort key, so rows with
// equal keys keep a fixed order.
void PluTableModel::reload() {
  beginResetModel();
  pages_.clear();
  rowIds_.clear();
  if (connection_) {
    QString sql = "select PLUNO from XBAS_PLU_MAIN";
    // The filter fills ?1 twice: it matches ITEMCODE as a prefix or PLUNAME as a substring. It is
    // not escaped, so % and _ in it act as wildcards. An empty filter still adds this clause.
    if (filter_) sql += " where (ITEMCODE like ?1 || '%') or (PLUNAME like '%' || ?1 || '%')";
    sql += sortColumn_ < 0 ? QString(" order by PLUNO")
                           : QString(" order by %1, PLUNO").arg(pluColumns()[static_cast<size_t>(sortColumn_)].field);
    SQLite::Statement& query = connection_->statement(sql.toStdString());
    if (filter_) query.bind(1, filter_->toStdString());
    while (query.executeStep()) rowIds_.push_back(query.getColumn(0).getInt64());
    // The statement comes from the connection, so it is reset to be reused by the next call.
    query.reset();
  }
  endResetModel();
}

// nullopt removes the where clause entirely, while an empty string keeps it.
void PluTableModel::setFilter(std::optional<QString> text) {
  filter_ = std::move(text);
  reload();
}

void PluTableModel::sort(int column, Qt::SortOrder) {
  // Ascending by the clicked column, as the station always sorted.
  if (column < 0 || column >= columnCount()) return;
  // The column stays in force across later reloads; the order argument is ignored.
  sortColumn_ = column;
  reload();
}

int PluTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rowIds_.size());
}

int PluTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(pluColumns().size());
}

// Returns the cached page, or fills it with one keyed query per row. The last page can be short:
// with 300 rows, page 2 covers rows 256 to 299, which is 44 rows.
const PluTableModel::Page& PluTableModel::page(int pageNo) const {
  if (auto it = pages_.find(pageNo); it != pages_.end()) return it->second;
  if (pages_.size() >= kMaxPages) pages_.clear();  // scrolled far: start over
  Page& p = pages_[pageNo];
  const size_t width = storedFields().size();
  const int first = pageNo * kPageRows;
  const int last = std::min<int>(first + kPageRows, static_cast<int>(rowIds_.size()));
  p.cells.resize(static_cast<size_t>(last - first) * width);
  SQLite::Statement& query =
      connection_->statement(QString("select %1 from XBAS_PLU_MAIN where PLUNO = ?").arg(selectList()).toStdString());
  for (int r = first; r < last; ++r) {
    query.bind(1, static_cast<std::int64_t>(rowIds_[static_cast<size_t>(r)]));
    // A PLU that no longer exists leaves its cells as invalid QVariants.
    if (query.executeStep()) {
      for (size_t f = 0; f < width; ++f)
        p.cells[static_cast<size_t>(r - first) * width + f] = fromColumn(query.getColumn(static_cast<int>(f)));
    }
    // The reset lets the next row rebind the same statement.
    query.reset();
  }
  return p;
}

// The value is copied out of the page at once, because a later page() call may clear the cache.
// For example, row 300 with index 1 reads cell 44 * width + 1 of page 2.
QVariant PluTableModel::stored(int row, int index) const {
  if (row < 0 || row >= rowCount() || index < 0 || !connection_) return {};
  const Page& p = page(row / kPageRows);
  return p.cells[static_cast<size_t>(row % kPageRows) * storedFields().size() + static_cast<size_t>(index)];
}

QVariant PluTableModel::field(int row, const char* name) const { return stored(row, fieldIndex(name)); }

// Reads through the page cache; a missing row gives 0.
std::int64_t PluTableModel::pluNoAt(int row) const { return field(row, "PLUNO").toLongLong(); }

// Returns -1 when the PLU is not listed, for instance when the filter excludes it.
int PluTableModel::rowOfPlu(std::int64_t pluNo) const {
  const auto it = std::find(rowIds_.begin(), rowIds_.end(), pluNo);
  return it == rowIds_.end() ? -1 : static_cast<int>(it - rowIds_.begin());
}

// Fetches every matching PLU number, then walks rowIds_, so the answer is the first match in the
// current sort and filter, or -1 if none is shown.
int PluTableModel::findNamePrefix(const QString& text) const {
  if (!connection_) return -1;
  // LIKE ignores ASCII letter case; the escape keeps % and _ literal.
  QString pattern = text;
  // Backslashes are doubled first so the escapes added for % and _ are not doubled themselves.
  pattern.replace('\\', "\\\\").replace('%', "\\%").replace('_', "\\_");
  SQLite::Statement& query =
      connection_->statement("select PLUNO from XBAS_PLU_MAIN where PLUNAME like ? || '%' escape '\\'");
  query.bind(1, pattern.toStdString());
  std::unordered_set<std::int64_t> matching;
  while (query.executeStep()) matching.insert(query.getColumn(0).getInt64());
  query.reset();
  for (size_t i = 0; i < rowIds_.size(); ++i)
    if (matching.count(rowIds_[i])) return static_cast<int>(i);
  return -1;
}

QVariant PluTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const PluColumn& column = pluColumns()[static_cast<size_t>(index.column())];
  if (role == Qt::BackgroundRole) {
    // Every fifth row (counted from the title row) is silver.
    if ((index.row() + 1) % 5 == 0) return QColor(0xC0, 0xC0, 0xC0);
    return {};
  }
  if (role == Qt::TextAlignmentRole) {
    // Number and both price kinds are right-aligned; names and text are left-aligned.
    const bool number = column.show == PluShow::Number || column.show == PluShow::Price2 || column.show == PluShow::Price4;
    return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const QVariant value = stored(index.row(), index.column());
  switch (column.show) {
    case PluShow::Number:
    case PluShow::Text: return value;
    // Prices pass through double with fixed decimals: 3.5 shows as "3.50", or "3.5000" for Price4.
    case PluShow::Price2: return value.isNull() ? QVariant() : QString::number(value.toDouble(), 'f', 2);
    case PluShow::Price4: return value.isNull() ? QVariant() : QString::number(value.toDouble(), 'f', 4);
    case PluShow::Mark: return nameAt(markNames(), value);
    case PluShow::WeightUnit: return nameAt(weightUnitNames(true), value);
    case PluShow::BarcodeFormat: return nameAt(barcodeFormatNames(), value);
    case PluShow::BarcodeType: return nameAt(barcodeTypeNames(), value);
    case PluShow::Font: return nameAt(fontNames(), value);
  }
  return {};
}

QVariant PluTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers are 1-based row numbers.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  return msg(pluColumns()[static_cast<size_t>(section)].heading);
}

Qt::ItemFlags PluTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  const PluShow show = pluColumns()[static_cast<size_t>(index.column())].show;
  // MARK and the fonts change on the detail page only.
  if (post_ && show != PluShow::Mark && show != PluShow::Font) f |= Qt::ItemIsEditable;
  return f;
}

bool PluTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || !post_) return false;
  const PluColumn& column = pluColumns()[static_cast<size_t>(index.column())];
  QVariant stored = value;
  switch (column.show) {
    case PluShow::BarcodeFormat:
    case PluShow::BarcodeType:
    case PluShow::WeightUnit: {
      // Choice columns turn the shown name back into its index; Mark and Font columns never reach
      // here because flags keeps them read-only.
      const auto number = parseShown(column.show, value.toString());
      if (!number) return false;  // a text naming nothing leaves the value
      stored = *number;
      break;
    }
    default: break;  // numbers and prices as typed: the post parses them
  }
  // post_ gets the PLU number from before the edit, the column name and the value. It returns the
  // number the record has afterwards, or nothing on failure.
  const auto posted = post_(pluNoAt(index.row()), column.field, stored);
  // On failure the row and its cached page stay as they were.
  if (!posted) return false;
  // A renumbered PLU keeps its row until the next reload sorts it.
  rowIds_[static_cast<size_t>(index.row())] = *posted;
  // rowIds_ must already hold the new number, or the refetch of this page would query the old
  // PLUNO and find nothing.
  pages_.erase(index.row() / kPageRows);
  // Every column of the row is reported as changed, since the post may have changed more than the
  // edited cell.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  return true;
}

}  // namespace steelyard::gui
