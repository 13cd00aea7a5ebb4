/*
 * Presents one report as a table filled on demand, whose query runs on a SalesQueryWorker moved to
 * the model's own thread. open, openDetail and close reset the rows and raise generation_, which
 * makes older requests stale in the worker. Requests are queued to the worker, and its delivered
 * and failed signals come back queued as received and refused, which drop anything not of the
 * current generation. The view's fetchMore queues further batches one at a time, and the
 * destructor interrupts the query, queues shutDown and waits for the thread.
 */
#include "gui/sales/sales_table_model.h"

#include <QColor>
#include <algorithm>
#include <limits>

#include "core/exchange/sales_display.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

constexpr int kFirstRows = 256;  // a screenful and more
constexpr int kMoreRows = 1024;

bool centred(std::string_view field) { return field == "SIGN" || field == "STATUS" || field == "PMID"; }

}  // namespace

SalesTableModel::SalesTableModel(std::shared_ptr<store::Database> database, exchange::SalesReport report,
                                 QObject* parent)
    : QAbstractTableModel(parent), worker_(new SalesQueryWorker(std::move(database))) {
  request_.report = report;
  const auto columns = exchange::reportColumns(report);
  columns_.assign(columns.begin(), columns.end());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (!columns_[i].shown) continue;
    // shownAt_ maps a view column to its index among all query columns, which is also its offset
    // inside a row of cells_.
    shownAt_.push_back(static_cast<int>(i));
  }
  worker_->moveToThread(&thread_);
  // The worker is deleted once the thread's event loop has ended, not by the model.
  connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  connect(worker_, &SalesQueryWorker::delivered, this, &SalesTableModel::received);
  connect(worker_, &SalesQueryWorker::failed, this, &SalesTableModel::refused);
  thread_.start();
}

SalesTableModel::~SalesTableModel() {
  // Every request's generation is below the maximum, so stale() turns true for whatever the worker
  // is running.
  worker_->supersede(std::numeric_limits<quint64>::max());  // interrupts a running query
  QMetaObject::invokeMethod(
      worker_, [w = worker_] { w->shutDown(); }, Qt::QueuedConnection);
  thread_.quit();
  thread_.wait();
}

void SalesTableModel::open(const exchange::SalesFilter& filter, int keepRow) {
  request_.filter = filter;
  request_.uid.clear();
  keepRow_ = keepRow;
  // The first batch is large enough to reach the kept row: keepRow 700 asks for 701 rows, keepRow
  // -1 for 256.
  start(std::max(kFirstRows, keepRow + 1));
}

void SalesTableModel::openDetail(const std::string& uid) {
  request_.uid = uid;
  keepRow_ = -1;
  start(kFirstRows);
}

void SalesTableModel::start(int firstRows) {
  beginResetModel();
  cells_.clear();
  rows_ = 0;
  open_ = true;
  loading_ = true;
  atEnd_ = false;
  pending_ = true;
  endResetModel();
  const quint64 generation = ++generation_;
  worker_->supersede(generation);
  // The request is copied into the call, so later changes to request_ do not reach a query already
  // queued.
  QMetaObject::invokeMethod(
      worker_,
      [w = worker_, generation, request = request_, firstRows] { w->open(generation, request, firstRows); },
      Qt::QueuedConnection);
}

void SalesTableModel::close() {
  // A new generation makes any batch still on its way fail the check in received, and it
  // interrupts a running query.
  worker_->supersede(++generation_);
  beginResetModel();
  cells_.clear();
  rows_ = 0;
  open_ = loading_ = pending_ = false;
  atEnd_ = true;
  endResetModel();
}

void SalesTableModel::received(quint64 generation, const SalesBatch& rows, bool atEnd) {
  if (generation != generation_) return;
  const int width = static_cast<int>(columns_.size());
  // The worker sends whole rows, so the cell count divides by the column count: 36 cells over 12
  // columns are 3 rows.
  const int n = static_cast<int>(rows->size()) / width;
  if (n > 0) {
    beginInsertRows({}, rows_, rows_ + n - 1);
    cells_.insert(cells_.end(), rows->begin(), rows->end());
    rows_ += n;
    endInsertRows();
  }
  pending_ = false;
  atEnd_ = atEnd;
  if (loading_) {
    loading_ = false;
    // Emitted only for the first batch of a request; -1 when the kept row is not among the rows
    // received.
    emit loaded(keepRow_ >= 0 && keepRow_ < rows_ ? keepRow_ : -1);
  }
}

void SalesTableModel::refused(quint64 generation, const QString& message) {
  if (generation != generation_) return;
  pending_ = loading_ = false;
  // atEnd_ stops canFetchMore from asking again after a failure.
  atEnd_ = true;
  emit failed(message);
}

std::optional<std::string_view> SalesTableModel::value(int row, std::string_view field) const {
  if (row < 0 || row >= rows_) return std::nullopt;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].field != field) continue;
    // Cells are stored row after row with every query column, hidden ones included.
    const auto& cell = cells_[static_cast<std::size_t>(row) * columns_.size() + i];
    return cell ? std::optional<std::string_view>(*cell) : std::nullopt;
  }
  return std::nullopt;
}

int SalesTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int SalesTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shownAt_.size());
}

QVariant SalesTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() >= columnCount()) return {};
  const exchange::ReportColumn& column = shownColumn(index.column());
  switch (role) {
    case Qt::DisplayRole: {
      const auto& cell = cells_[static_cast<std::size_t>(index.row()) * columns_.size() +
                                static_cast<std::size_t>(shownAt_[static_cast<std::size_t>(index.column())])];
      return qs(exchange::shownSalesValue(column.field,
                                          cell ? std::optional<std::string_view>(*cell) : std::nullopt));
    }
    case Qt::TextAlignmentRole:
      if (centred(column.field)) return int(Qt::AlignCenter);
      return int((column.number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      // Every fifth row (counted from 1) on silver, as the station always shaded.
      if ((index.row() + 1) % 5 == 0) return QColor(0xC0, 0xC0, 0xC0);
      return {};
    default:
      return {};
  }
}

QVariant SalesTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
    return msg(shownColumn(section).title);
  return QAbstractTableModel::headerData(section, orientation, role);
}

bool SalesTableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && open_ && !atEnd_;
}

void SalesTableModel::fetchMore(const QModelIndex& parent) {
  // pending_ allows one fetch in flight. The captured generation lets the worker ignore the fetch
  // if a newer request has opened since.
  if (!canFetchMore(parent) || pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      worker_, [w = worker_, generation = generation_] { w->fetch(generation, kMoreRows); },
      Qt::QueuedConnection);
}

}  // namespace steelyard::gui
