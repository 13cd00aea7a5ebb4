#pragma once
// SalesTableModel: one grid of the sales manager (the journal's
// transactions, lines or payments, or a summary) as a table model that
// fetches on demand. The query runs on the model's worker thread; rows
// arrive in batches, and the view asks for more (canFetchMore/fetchMore)
// as it scrolls, so only what was looked at is held.
//
// Values are kept as the database gives them; the model shows them with
// the captions and display formats of the sales reports.
#include <QAbstractTableModel>
#include <QThread>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/sales/sales_query_worker.h"

namespace steelyard::gui {

class SalesTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  SalesTableModel(std::shared_ptr<store::Database> database, exchange::SalesReport report,
                  QObject* parent = nullptr);
  ~SalesTableModel() override;

  // Runs the report over `filter`; once `keepRow` (0-based) has arrived the
  // model says so through loaded(keepRow), else loaded(-1).
  void open(const exchange::SalesFilter& filter, int keepRow = -1);
  // The journal's lines or payments of one transaction.
  void openDetail(const std::string& uid);
  // No rows, no query.
  void close();
  bool isOpen() const { return open_; }
  // True until the first batch of the latest request arrived.
  bool loading() const { return loading_; }
  const exchange::SalesFilter& filter() const { return request_.filter; }

  // A stored value of a row by the query's column name; nullopt for NULL
  // or an unknown column.
  std::optional<std::string_view> value(int row, std::string_view field) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 signals:
  // The first batch of a request arrived; keptRow: the row to make current
  // again, or -1.
  void loaded(int keptRow);
  void failed(const QString& message);

 private:
  void start(int firstRows);
  void received(quint64 generation, const SalesBatch& rows, bool atEnd);
  void refused(quint64 generation, const QString& message);
  const exchange::ReportColumn& shownColumn(int column) const {
    return columns_[static_cast<std::size_t>(shownAt_[static_cast<std::size_t>(column)])];
  }

  SalesRequest request_;
  std::vector<exchange::ReportColumn> columns_;  // every column of the query
  std::vector<int> shownAt_;                     // query column of each shown column
  SalesCells cells_;
  int rows_ = 0;
  int keepRow_ = -1;
  bool open_ = false;
  bool loading_ = false;
  bool atEnd_ = true;
  bool pending_ = false;
  quint64 generation_ = 0;
  QThread thread_;
  SalesQueryWorker* worker_;
};

}  // namespace steelyard::gui
