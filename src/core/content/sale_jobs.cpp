#include "core/content/sale_jobs.h"

#include "core/content/sale_writer.h"

#include <SQLiteCpp/Database.h>

#include <utility>

#include <fmt/format.h>

#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"
#include "core/store/database_errors.h"
#include "core/store/transaction_guard.h"

namespace steelyard::content {

using mainconsts::Id;

// ---- TUploadSaleDataThread -------------------------------------------------------

TUploadSaleDataThread::TUploadSaleDataThread(std::string IP, int ScaleNo, jobs::JobValue Data,
                                             jobs::JobValue Param)
    : TUploadFileDocumentThread(std::move(IP), link::kFileSales, std::move(Data), std::move(Param)) {
  setScaleNo(ScaleNo);
  Database = this->data().object<store::Database>();
}

std::string TUploadSaleDataThread::JobCaption() {
  return std::string(mainconsts::text(Id::str_threadcaption_uploadsaledata));
}

void TUploadSaleDataThread::BeforeRun() {
  if (!Database) throw Exception::fromCatalog(Id::err_sales_no_database);
  connection_ = Database->openConnection();
  // A burst lost to a power cut is collected again on the next pass (the
  // scale keeps its sales), so the bursts need not wait for the disk.
  connection_.db().exec("PRAGMA synchronous = NORMAL");
  // Each burst inserts all over the sales tables' indexes: a cache that
  // holds their pages spares reading them back every burst, and a longer
  // log between checkpoints spares copying the same pages to the file (and
  // syncing it) over and over. Both grow only as far as the collection
  // needs them.
  connection_.db().exec(fmt::format("PRAGMA cache_size = -{}", kCacheKiB));
  connection_.db().exec(fmt::format("PRAGMA wal_autocheckpoint = {}", kCheckpointPages));
}

void TUploadSaleDataThread::AfterRun() { connection_.close(); }

void TUploadSaleDataThread::Work() {
  stored_ = 0;
  writer_ = std::make_unique<jobs::BurstWriter<Burst>>([this](Burst& b) { writeBurst(b); },
                                                       [this](Burst& b) { takeResults(b); });
  // Transactions already received are whole: they are kept even when the
  // pass ends early (stop, lost connection, a file cut short), and the log
  // says how many before the failure does.
  try {
    TUploadFileDocumentThread::Work();
  } catch (...) {
    writer_->finish();
    postMessage(Exception::formatCatalog(Id::str_sales_collected, stored_, skippedCount()));
    throw;
  }
  writer_->finish();
  postMessage(Exception::formatCatalog(Id::str_sales_collected, stored_, skippedCount()));
}

void TUploadSaleDataThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                          bool& Continue) {
  Continue = true;
  TUploadFileDocumentThread::ReceiveRecord(recordNo, image, Continue);
  Burst& burst = writer_->filling();
  if (burst.count == burst.sales.size()) burst.sales.emplace_back();
  try {
    // A cut record is named as such, not by the bare stream read error.
    if (!link::decodeRecord(link::kFileSales, recordNo, [&] {
          return decodeSale(recordNo, image.subspan(link::kRecordHeadSize), ProtocolVersion(),
                            burst.sales[burst.count]);
        }))
      return;
  } catch (const std::exception& e) {
    skip(recordNo, e.what());
    return;
  }
  if (burst.count++ == 0) batchStart_ = std::chrono::steady_clock::now();
  // A writer with nothing to do takes what came so far (the first burst of
  // a pass, or from a scale slower than the database); a busy one gets up
  // to kBatchSize at once.
  if (burst.count >= kBatchSize || (burst.count % kEagerBatchSize == 0 && writer_->idle()) ||
      std::chrono::steady_clock::now() - batchStart_ >= kBatchTime)
    writer_->flush();
}

void TUploadSaleDataThread::writeBurst(Burst& burst) {
  if (burst.count == 0) return;
  store::TransactionGuard transaction(connection_);
  SaleWriter writer(connection_);
  for (std::size_t i = 0; i < burst.count; ++i) {
    try {
      writer.store(burst.sales[i]);
      ++burst.stored;
    } catch (const std::exception& e) {
      // A fault of the database file ends the burst; only a refused sale is skipped.
      if (auto fault = store::databaseFault(e, connection_.path())) throw *std::move(fault);
      burst.failures.push_back({burst.sales[i].serialNo, e.what()});
    }
  }
  transaction.commit();
}

void TUploadSaleDataThread::takeResults(Burst& burst) {
  stored_ += std::exchange(burst.stored, 0);
  for (const Failure& f : burst.failures) skip(f.recordNo, f.reason);
  burst.failures.clear();
  burst.count = 0;
}

void TUploadSaleDataThread::skip(std::uint32_t recordNo, std::string_view reason) {
  noteSkipped();
  HandleError(std::make_exception_ptr(
      Exception::fromCatalog(Id::err_sales_record_skipped, static_cast<int>(recordNo), std::string(reason))));
}

// ---- TUploadSaleDataCYCLEThread --------------------------------------------------

bool TUploadSaleDataCYCLEThread::ShouldRetry(int /*stage*/) {
  client().Close();
  return sleepUnlessTerminated(kCyclePause);
}

// ---- re-upload ---------------------------------------------------------------------

void encodeReUploadRequest(const ReUploadRequest& request, link::MemoryStream& body) {
  link::WriteByte(body, request.customerNo, "customer");
  link::WriteByte(body, request.mode, "mode");
  if (request.mode == ReUploadRequest::BySerialNo) {
    link::WriteBCD(body, 4, request.serialNo, "SNO");
  } else if (request.mode == ReUploadRequest::ByTimeRange) {
    link::WriteBCDDateTime(body, request.begin, "BDAT");
    link::WriteBCDDateTime(body, request.end, "EDAT");
  }
}

namespace {
ReUploadRequest requestOf(const jobs::JobValue& data) {
  const auto request = data.object<ReUploadRequest>();
  return request ? *request : ReUploadRequest{};
}
}  // namespace

TReUploadSaleDataThread::TReUploadSaleDataThread(std::string IP, int ScaleNo, jobs::JobValue Data,
                                                 jobs::JobValue Param)
    : TUploadSaleDataThread(std::move(IP), ScaleNo, jobs::JobValue(requestOf(Data).database),
                            std::move(Param)),
      request_(requestOf(Data)) {}

std::string TReUploadSaleDataThread::JobCaption() {
  return std::string(mainconsts::text(Id::str_threadcaption_reuploadsaledata));
}

void TReUploadSaleDataThread::Work() {
  workStream().clear();
  encodeReUploadRequest(request_, workStream());
  link::ScaleWriteRecord(client(), link::kFileResendSales, 1, link::kStationProtocolVersion,
                         workStream().bytes());
  TUploadSaleDataThread::Work();
}

}  // namespace steelyard::content
