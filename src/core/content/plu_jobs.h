#pragma once
// The jobs that send PLUs (file 37) to scales. Data:
// std::shared_ptr<store::Database>. Rows: the PLUs of group 0 and of the
// groups XBAS_SCALE_GROUP gives the job's scale, ascending by PLUNO.
//
// Watermarks: a successful all-PLU, merge or incremental download moves the
// scale's watermark (store/scale_watermark.h) to the highest RVER it sent; a
// failed or stopped job moves nothing. The incremental download sends the
// rows above the scale's watermark, and every row the scale carries to a
// scale without one (new, readdressed, or never successfully downloaded):
// versions other scales moved past say nothing of what this one holds.
//
// Shared images: the jobs of one run whose scales get the same rows (the
// same kind of job, main groups, watermark and protocol version) send one
// file image, encoded by the first of them (as a block, or record by record
// from it); each moves its own scale's watermark.
#include <cstdint>
#include <optional>
#include <string>

#include "core/content/db_file_jobs.h"
#include "core/content/plu_codec.h"
#include "core/content/plu_table.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"

namespace steelyard::content {

class TDownloadPLUThread : public TDownloadDBFileThread {
 public:
  using TDownloadDBFileThread::TDownloadDBFileThread;

 protected:
  std::uint8_t FileNo() override { return link::kFilePLU; }
  // Block writes from protocol version 20150302 (read first when unknown).
  bool CanBatchWrite() override;
  void BeforeRun() override;
  void AfterRun() override;
  void EncodeRow(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
  std::string_view RowTable() const override { return "XBAS_PLU_MAIN"; }
  std::string_view RowKey() const override { return "PLUNO"; }
  void Work() override;
  std::shared_ptr<const link::MemoryStream> BuildImage() override;
  int RecordCount() override;
  void rewind() override;
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;

  // Whether the file may go out from an image encoded first, which the jobs
  // of a run that get the same rows share.
  virtual bool SharesImage() const { return true; }
  // The watermark above which rows are sent; none: all rows.
  virtual std::optional<std::int64_t> RVerThreshold() const { return std::nullopt; }
  // Whether a success moves the scale's watermark.
  virtual bool MovesWatermark() const { return true; }
  // Sends the file (the all-PLU way by default).
  virtual void Transfer() { TDownloadDBFileThread::Work(); }

  std::unique_ptr<SQLite::Statement> BarcodeQuery;
  std::optional<std::int64_t> HighestRVer;  // of the rows encoded this pass

 private:
  // An encoded file with what the jobs sending it note of it.
  struct Image;
  // Encodes the rows, noting their record numbers as they go.
  std::shared_ptr<const Image> buildImage();
  // What the scale's rows depend on besides the database.
  std::string imageKey();
  // row_'s barcodes, from the scan of BarcodeQuery.
  void readBarcodes();
  // Whether this pass sends an image: shared with the run's other jobs, or
  // a block.
  bool sendsImage();

  std::optional<PluRows> rows_;
  PluRecord row_;
  PluWireFormats formats_;
  std::optional<std::int64_t> barcodesFrom_;        // the PLU the scan last served
  bool barcodeRow_ = false;                         // the scan is on a row
  std::vector<std::int64_t>* noting_ = nullptr;     // where the record numbers encoded go
  std::shared_ptr<const std::vector<std::int64_t>> imageRecordNos_;  // of the image sent
};

class TDownloadPLUAllThread
    : public jobs::TCaptionedJob<TDownloadPLUThread, mainconsts::Id::str_threadcaption_downloadplu_all> {
 public:
  using TCaptionedJob::TCaptionedJob;

 protected:
  std::string QueryText() override;
};

class TDownloadPLUSelectedThread
    : public jobs::TCaptionedJob<TDownloadPLUThread, mainconsts::Id::str_threadcaption_downloadplu_selected> {
 public:
  using TCaptionedJob::TCaptionedJob;

 protected:
  std::string QueryText() override;
  bool MovesWatermark() const override { return false; }
};

// Param is not used.
class TDownloadPLUUpdateThread : public TDownloadPLUThread {
 public:
  using TDownloadPLUThread::TDownloadPLUThread;
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

 protected:
  void BeforeRun() override;
  std::string QueryText() override;
  std::optional<std::int64_t> RVerThreshold() const override { return RVer; }

  std::optional<std::int64_t> RVer;  // the scale's watermark
};

// Every row is offered; the scale asks for the bodies it wants.
class TDownloadPLUMergeThread
    : public jobs::TCaptionedJob<TDownloadPLUAllThread, mainconsts::Id::str_threadcaption_downloadplu_merge> {
 public:
  using TCaptionedJob::TCaptionedJob;

 protected:
  bool CanBatchWrite() override { return false; }
  void Transfer() override;
};

// The all-PLU download again and again, successful or not, until stopped.
class TDownloadPLUAllTestThread : public TDownloadPLUAllThread {
 public:
  using TDownloadPLUAllThread::TDownloadPLUAllThread;

 protected:
  bool MovesWatermark() const override { return false; }
  bool SharesImage() const override { return false; }
  bool ShouldRetry(int stage) override;
};

}  // namespace steelyard::content
