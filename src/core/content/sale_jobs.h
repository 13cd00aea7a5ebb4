#pragma once
// The sales collection jobs: file 48 read record by record into the POS
// tables of the station's database.
//
// Data is the database (std::shared_ptr<store::Database>); each job opens
// its own connection. Received transactions are decoded at once and written
// in short bursts (at most kBatchSize transactions or kBatchTime old, and
// handed over every kEagerBatchSize while the writer is idle), each
// burst one BEGIN IMMEDIATE transaction: the write lock is never held while
// the job waits for the scale, so collections from many scales do not wait
// on each other, and each transaction lands whole or not at all
// (sale_writer.h). A burst is written on a helper
// thread while the job reads the next one from the scale (one burst in
// flight), so the database's time overlaps the link's. A record that cannot
// be decoded or stored gets one run-log line naming its number and the
// reason (through HandleError, on the job's thread) and the collection goes
// on.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/sale_record.h"
#include "core/jobs/burst_writer.h"
#include "core/jobs/upload_jobs.h"
#include "core/link/timestamp.h"
#include "core/store/connection.h"
#include "core/store/database.h"

namespace steelyard::content {

class TUploadSaleDataThread : public jobs::TUploadFileDocumentThread {
 public:
  static constexpr std::size_t kBatchSize = 4096;
  static constexpr std::size_t kEagerBatchSize = 256;  // handed over early to an idle writer
  static constexpr std::chrono::milliseconds kBatchTime{1000};
  // The collecting connection's page cache and the log pages between its
  // checkpoints (SQLite's defaults: 2 MiB and 1,000).
  static constexpr int kCacheKiB = 64 * 1024;
  static constexpr int kCheckpointPages = 16384;

  // The job always reads file 48; the scale number only names the job in
  // the run log.
  TUploadSaleDataThread(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

  // Transactions stored by the last pass (skippedCount: those it skipped),
  // readable after the end.
  int storedCount() const { return stored_; }

 protected:
  void BeforeRun() override;
  void AfterRun() override;
  void Work() override;
  void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue) override;

  std::shared_ptr<store::Database> Database;

 private:
  struct Failure {
    std::uint32_t recordNo;
    std::string reason;
  };
  // Transactions decoded in place (the records are reused), then what the
  // writer made of them.
  struct Burst {
    std::vector<SaleRecord> sales;
    std::size_t count = 0;
    int stored = 0;
    std::vector<Failure> failures;
  };

  void writeBurst(Burst& burst);   // on the writer's thread
  void takeResults(Burst& burst);  // back on the job's thread
  void skip(std::uint32_t recordNo, std::string_view reason);

  store::Connection connection_;  // the writer's while a burst is in flight
  std::unique_ptr<jobs::BurstWriter<Burst>> writer_;
  std::chrono::steady_clock::time_point batchStart_;
  int stored_ = 0;
};

// Collects again and again, every 30 s after a pass, until stopped.
class TUploadSaleDataCYCLEThread : public TUploadSaleDataThread {
 public:
  static constexpr std::chrono::milliseconds kCyclePause{30000};
  using TUploadSaleDataThread::TUploadSaleDataThread;

 protected:
  bool ShouldRetry(int stage) override;
};

// What the re-upload asks the scale to offer again.
struct ReUploadRequest {
  enum Mode : int { BySerialNo = 0, ByTimeRange = 1 };
  std::shared_ptr<store::Database> database;
  int customerNo = 0;
  int mode = BySerialNo;
  std::int64_t serialNo = 0;
  link::DateTime begin;
  link::DateTime end;
};

// Body of record 1 of file 54: customer, mode, then the serial number (BCD4)
// or the two times (BCD date-times); other modes add nothing.
void encodeReUploadRequest(const ReUploadRequest& request, link::MemoryStream& body);

// Data: std::shared_ptr<ReUploadRequest>. Writes the request, then collects.
class TReUploadSaleDataThread : public TUploadSaleDataThread {
 public:
  TReUploadSaleDataThread(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

 protected:
  void Work() override;

 private:
  ReUploadRequest request_;
};

}  // namespace steelyard::content
