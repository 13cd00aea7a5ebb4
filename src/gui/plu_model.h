#pragma once
// The PLU list as a table model that fetches on demand: the ordered (and
// filtered) list of PLU numbers is read with one query, rows themselves page by
// page as the view asks for them, so a catalogue of 100,000 PLUs opens,
// scrolls, sorts and jumps without holding every row. Sorting and filtering
// run in SQL; the filter text is a bound parameter.
//
// Edits go through the post hook (the RVER-raising write of the PLU
// content); without one the grid is read-only.
#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/i18n/mainconsts.h"
#include "core/store/connection.h"

namespace steelyard::gui {

enum class PluShow { Number, Text, Price2, Price4, Mark, WeightUnit, BarcodeFormat, BarcodeType, Font };

struct PluColumn {
  const char* field;
  mainconsts::Id heading;
  int width;  // in characters
  PluShow show;
};
// The grid's columns, in order.
const std::vector<PluColumn>& pluColumns();

// Names of the enumerations as the grid shows them.
QStringList markNames();
QStringList weightUnitNames(bool withCurrency);  // "元/Kg" or "Kg"
QStringList barcodeFormatNames();
QStringList barcodeTypeNames();
QStringList fontNames();
// The names a column of choices shows (empty for numbers, prices and texts).
QStringList choiceNames(PluShow show);
// A typed or picked text -> the stored number; nullopt when it names nothing.
std::optional<int> parseShown(PluShow show, const QString& text);

class PluTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // (PLUNO, field, new value): writes one field of one PLU; the PLU's number
  // after the post, nullopt when the value was refused (the hook has said
  // why) and nothing was written.
  using PostHook = std::function<std::optional<std::int64_t>(std::int64_t pluNo, const char* field,
                                                             const QVariant& value)>;

  explicit PluTableModel(QObject* parent = nullptr);

  // Opens on a connection (nullptr: closed, no rows).
  void open(store::Connection* connection);
  // Reads the row list again, keeping order and filter; drops the cache.
  void reload();
  void setPostHook(PostHook hook) { post_ = std::move(hook); }

  // nullopt: no filter. Rows whose ITEMCODE starts with the text or whose
  // PLUNAME contains it.
  void setFilter(std::optional<QString> text);
  bool filtered() const { return filter_.has_value(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  std::int64_t pluNoAt(int row) const;
  // A field of a row as stored (any column of XBAS_PLU_MAIN).
  QVariant field(int row, const char* name) const;
  int rowOfPlu(std::int64_t pluNo) const;  // -1 when not listed
  // The first row (in list order) whose name starts with text, ignoring
  // letter case; -1 when none.
  int findNamePrefix(const QString& text) const;

 private:
  struct Page {
    std::vector<QVariant> cells;  // row after row, every stored field
  };
  const Page& page(int pageNo) const;
  QVariant stored(int row, int fieldIndex) const;

  store::Connection* connection_ = nullptr;
  std::optional<QString> filter_;
  int sortColumn_ = -1;  // -1: by PLUNO
  std::vector<std::int64_t> rowIds_;  // PLUNO of each row (a post replaces the row, so never its rowid)
  mutable std::unordered_map<int, Page> pages_;
  PostHook post_;
};

}  // namespace steelyard::gui
