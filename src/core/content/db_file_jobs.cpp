/*
 * Database-backed bases for sending query rows to a scale and storing a received scale file in a
 * table. A download opens its connection and prepares the subclass's query in BeforeRun on the
 * job's thread; NextRecord steps that query, has EncodeRow fill one record, then hands it to the
 * base class, and AfterRun frees the statement before closing the connection. An upload opens its
 * connection, builds a delete statement from the subclass's table and key, and in Work wraps the
 * whole transfer in one transaction. Received record images collect in a BurstWriter buffer, and
 * storeImages deletes and re-inserts each record's rows.
 */
#include "core/content/db_file_jobs.h"

#include <SQLiteCpp/Column.h>

#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/transaction_guard.h"

namespace steelyard::content {

using mainconsts::Id;

std::shared_ptr<store::Database> databaseOf(const jobs::JobValue& data) {
  auto database = data.object<store::Database>();
  // An empty object in Data is reported as a closed connection.
  if (!database) throw Exception::fromCatalog(Id::err_store_connection_closed);
  return database;
}

// ---- TDownloadDBFileThread -------------------------------------------------------

void TDownloadDBFileThread::BeforeRun() {
  // An open connection from an earlier attempt is kept.
  if (!Conn.isOpen()) Conn = databaseOf(data())->openConnection();
  Query = std::make_unique<SQLite::Statement>(Conn.db(), QueryText());
}

void TDownloadDBFileThread::AfterRun() {
  // The statement is freed first because it refers to the connection.
  Query.reset();
  Conn.close();
}

int TDownloadDBFileThread::RecordCount() {
  // Counts with a separate statement over the query as a subquery, so Query's position is left
  // untouched.
  SQLite::Statement count(Conn.db(), "select count(*) from (" + QueryText() + ")");
  count.executeStep();
  return count.getColumn(0).getInt();
}

void TDownloadDBFileThread::rewind() { Query->reset(); }

void TDownloadDBFileThread::raiseRowError(const Exception& e, std::int64_t key) {
  throw Exception::fromCatalog(Id::err_value_in_row, e.what(), std::string(RowTable()), std::string(RowKey()),
                               static_cast<long long>(key));
}

void TDownloadDBFileThread::NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo,
                                       std::size_t& bodyLength) {
  if (!Query->executeStep()) return;
  try {
    EncodeRow(stream, recordNo, bodyLength);
  } catch (const Exception& e) {
    // The key is read by column name from the row that failed, so the query must select the RowKey
    // column.
    raiseRowError(e, Query->getColumn(std::string(RowKey()).c_str()).getInt64());
  }
  TDownloadFileDocumentThread::NextRecord(stream, recordNo, bodyLength);
}

void TDownloadDBFileThread::Work() {
  // The rewind happens only when batchWrite() is false.
  if (!batchWrite()) rewind();
  TDownloadFileDocumentThread::Work();
}

// ---- TUploadFileToDatabaseThread -------------------------------------------------

void TUploadFileToDatabaseThread::BeforeRun() {
  Conn = databaseOf(data())->openConnection();
  GetTableAndKey(Table, Key);
  deleteSql_ = "delete from " + Table + " where " + Key + " = ?";
}

void TUploadFileToDatabaseThread::AfterRun() { Conn.close(); }

void TUploadFileToDatabaseThread::Work() {
  // The transaction spans every record, so a failure anywhere leaves the table as it was before
  // the run.
  store::TransactionGuard tx(Conn);
  writer_ = std::make_unique<jobs::BurstWriter<link::MemoryStream>>(
      [this](link::MemoryStream& images) { storeImages(images); },
      [](link::MemoryStream& images) { images.clear(); });
  try {
    TUploadFileDocumentThread::Work();
    writer_->finish();
    BeforeCommit();
  } catch (...) {
    // The writer lets go of the connection before the transaction rolls back.
    writer_.reset();
    throw;
  }
  tx.commit();
}

void TUploadFileToDatabaseThread::ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image,
                                                bool& Continue) {
  Continue = true;
  TUploadFileDocumentThread::ReceiveRecord(recordNo, image, Continue);
  link::MemoryStream& images = writer_->filling();
  images.write(image);
  // A buffer of at least kBurstBytes (65536) is handed to the writer thread, and filling continues
  // in the next buffer.
  if (images.size() >= kBurstBytes) writer_->flush();
}

void TUploadFileToDatabaseThread::storeImages(link::MemoryStream& images) {
  link::ByteReader r(images.bytes());
  auto& del = Conn.statement(deleteSql_);
  while (!r.atEnd()) {
    const link::RecordImageView record = link::ReadRecordImage(r);
    // One prepared delete is reused: it is reset and rebound for each record.
    del.tryReset();
    del.bind(1, static_cast<std::int64_t>(record.recordNo));
    del.exec();
    // Errors from StoreRecord pass through decodeRecord with the file and record number.
    link::decodeRecord(FileNo, record.recordNo, [&] { StoreRecord(record.recordNo, record.body); });
  }
}

}  // namespace steelyard::content
