#pragma once
// SalesQueryWorker: runs one grid's sales report on a thread of its own with
// a connection of its own, a batch of rows at a time, so that a journal of a
// million lines opens and filters while the window stays responsive.
//
// Every request carries a generation; a newer request makes the older ones
// stale, and a stale query still running is interrupted (SQLite's progress
// handler), so a second refresh never waits behind the first.
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/exchange/sales_queries.h"
#include "core/store/database.h"

namespace steelyard::gui {

// Rows of a report, row after row, every column of the query (NULL: nullopt).
using SalesCells = std::vector<std::optional<std::string>>;
using SalesBatch = std::shared_ptr<const SalesCells>;

// What to open: a report over a filter, or the lines or payments of one
// transaction (uid).
struct SalesRequest {
  exchange::SalesReport report = exchange::SalesReport::Journal;
  exchange::SalesFilter filter;
  std::string uid;
};

class SalesQueryWorker : public QObject {
  Q_OBJECT
 public:
  explicit SalesQueryWorker(std::shared_ptr<store::Database> database);
  ~SalesQueryWorker() override;

  // Any thread: marks every request older than `generation` stale.
  void supersede(quint64 generation);

  // The worker's thread (queued): opens the request and delivers its first
  // `rows` rows; fetch delivers the next rows of the open request.
  void open(quint64 generation, const SalesRequest& request, int rows);
  void fetch(quint64 generation, int rows);
  // Drops the open query and the connection (before the thread ends).
  void shutDown();

 signals:
  // A batch of the request of `generation`; atEnd: the result has no more rows.
  void delivered(quint64 generation, steelyard::gui::SalesBatch rows, bool atEnd);
  void failed(quint64 generation, const QString& message);

 private:
  void deliver(quint64 generation, int rows);
  bool stale() const { return running_ != latest_.load(); }
  static int progressCheck(void* self);

  std::shared_ptr<store::Database> database_;
  store::Connection connection_;
  std::unique_ptr<exchange::ReportCursor> cursor_;
  std::atomic<quint64> latest_{0};
  quint64 running_ = 0;
};

}  // namespace steelyard::gui

Q_DECLARE_METATYPE(steelyard::gui::SalesBatch)
