#pragma once
// The database-backed job bases of the content families.
//
// TDownloadDBFileThread sends the rows of an SQL query as a scale file, one
// record per row. Data: std::shared_ptr<store::Database>; the job opens its
// own connection on its thread (BeforeRun) and its own query. Every attempt
// starts again from the first row. A row whose value does not fit its field
// stops the job with the link's error extended by the table and key of the
// row, and is not retried (the same row would fail again).
//
// TUploadFileToDatabaseThread reads a scale file into a table: for each
// record the rows with its key are deleted, then the subclass inserts what
// the record holds. All of one run is one transaction (BEGIN IMMEDIATE):
// committed when the whole file arrived, rolled back on any failure. The
// records are stored in bursts on a second thread while the next ones are
// read. Data: std::shared_ptr<store::Database>. Uploads do not retry.
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/jobs/burst_writer.h"
#include "core/jobs/download_file_document.h"
#include "core/jobs/upload_jobs.h"
#include "core/link/memory_stream.h"
#include "core/store/connection.h"
#include "core/store/database.h"

namespace steelyard::content {

// The database a job's Data holds; raises when there is none.
std::shared_ptr<store::Database> databaseOf(const jobs::JobValue& data);

class TDownloadDBFileThread : public jobs::TDownloadFileDocumentThread {
 public:
  using TDownloadFileDocumentThread::TDownloadFileDocumentThread;

 protected:
  // The subclass's SQL text, already formatted.
  virtual std::string QueryText() = 0;
  // Encodes the row under Query into stream; sets recordNo and bodyLength.
  virtual void EncodeRow(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) = 0;
  // The table and key named when a row's value does not fit.
  virtual std::string_view RowTable() const = 0;
  virtual std::string_view RowKey() const = 0;

  void BeforeRun() override;
  void AfterRun() override;
  int RecordCount() override;
  // Steps the query; at its end leaves recordNo 0.
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
  void Work() override;

  // Back to the first row (before each record-by-record attempt).
  virtual void rewind();
  // The error of a row whose value does not fit: e's text with the table
  // and key (a local refusal: no retry).
  [[noreturn]] void raiseRowError(const Exception& e, std::int64_t key);

  store::Connection Conn;
  std::unique_ptr<SQLite::Statement> Query;
};

class TUploadFileToDatabaseThread : public jobs::TUploadFileDocumentThread {
 public:
  using TUploadFileDocumentThread::TUploadFileDocumentThread;

 protected:
  virtual void GetTableAndKey(std::string& Table, std::string& Key) = 0;
  // Inserts the rows of one record (its key rows are already deleted).
  virtual void StoreRecord(std::uint32_t recordNo, std::span<const std::uint8_t> body) = 0;
  // After the last record, inside the run's transaction.
  virtual void BeforeCommit() {}

  void BeforeRun() override;
  void AfterRun() override;
  void Work() override;
  void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue) override;

  store::Connection Conn;
  std::string Table, Key;

 private:
  // Records go to the database in bursts of about this many bytes, stored
  // on a second thread while the next burst is read.
  static constexpr std::size_t kBurstBytes = 64 * 1024;

  void storeImages(link::MemoryStream& images);  // on the writer's thread

  std::string deleteSql_;
  std::unique_ptr<jobs::BurstWriter<link::MemoryStream>> writer_;
};

}  // namespace steelyard::content
