/*
 * Runs one sales report per request on the worker's own thread. open resets the cursor and opens
 * the connection once, installing the progress handler on it. It then builds a cursor and hands
 * the first rows to deliver, and fetch hands further rows of the same generation to deliver.
 * supersede can be called from any thread and raises latest_. stale() compares latest_ with
 * running_, so the progress handler, and each step before an emit, can abandon work for an older
 * request.
 */
#include "gui/sales/sales_query_worker.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <exception>

namespace steelyard::gui {

namespace {
// Virtual machine steps between two looks at the generation.
constexpr int kCheckEvery = 10000;
}  // namespace

SalesQueryWorker::SalesQueryWorker(std::shared_ptr<store::Database> database)
    : database_(std::move(database)) {
  qRegisterMetaType<SalesBatch>();
}

SalesQueryWorker::~SalesQueryWorker() = default;

void SalesQueryWorker::supersede(quint64 generation) {
  // Only raises latest_: with latest_ at 5, supersede(3) leaves it at 5. A failed
  // compare_exchange_weak reloads seen, so the loop retries until it stores the value or finds a
  // newer generation already stored.
  quint64 seen = latest_.load();
  while (seen < generation && !latest_.compare_exchange_weak(seen, generation)) {
  }
}

int SalesQueryWorker::progressCheck(void* self) {
  // A nonzero return makes SQLite interrupt the statement running on this connection.
  return static_cast<SalesQueryWorker*>(self)->stale() ? 1 : 0;
}

void SalesQueryWorker::open(quint64 generation, const SalesRequest& request, int rows) {
  running_ = generation;
  cursor_.reset();
  if (stale()) return;
  try {
    if (!connection_.isOpen()) {
      connection_ = database_->openConnection();
      sqlite3_progress_handler(connection_.db().getHandle(), kCheckEvery, &SalesQueryWorker::progressCheck,
                               this);
    }
    const bool detail = request.report == exchange::SalesReport::JournalLines ||
                        request.report == exchange::SalesReport::JournalPayments;
    cursor_ = detail ? std::make_unique<exchange::ReportCursor>(connection_, request.report, request.uid)
                     : std::make_unique<exchange::ReportCursor>(connection_, request.report, request.filter);
  } catch (const std::exception& e) {
    if (!stale()) emit failed(generation, QString::fromUtf8(e.what()));
    return;
  }
  deliver(generation, rows);
}

void SalesQueryWorker::fetch(quint64 generation, int rows) {
  // Drops fetches for a request that was replaced, failed or already reached its end.
  if (generation != running_ || !cursor_) return;
  deliver(generation, rows);
}

void SalesQueryWorker::deliver(quint64 generation, int rows) {
  auto cells = std::make_shared<SalesCells>();
  bool more = false;
  try {
    more = cursor_->fetch(static_cast<std::size_t>(rows), [&](exchange::ReportRow row) {
      for (const auto& value : row)
        cells->push_back(value ? std::optional<std::string>(*value) : std::nullopt);
    });
  } catch (const std::exception& e) {
    cursor_.reset();
    if (!stale()) emit failed(generation, QString::fromUtf8(e.what()));
    return;
  }
  if (stale()) return;
  if (!more) cursor_.reset();  // ends the read transaction at once
  emit delivered(generation, std::move(cells), !more);
}

void SalesQueryWorker::shutDown() {
  cursor_.reset();
  connection_.close();
}

}  // namespace steelyard::gui
