#pragma once
// TDownloadFileDocumentThread: sends one scale file record by record (or as
// one block where the job and the settings allow it), pulling the records
// from its subclass through NextRecord.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/jobs/download_thread.h"
#include "core/link/scale_ops.h"

namespace steelyard::jobs {

class TDownloadFileDocumentThread : public TDownloadThread {
 public:
  using TDownloadThread::TDownloadThread;

 protected:
  // ---- virtual operations, in the order of the system ----
  // The number of records NextRecord will produce; called once in Prepare.
  virtual int RecordCount() = 0;
  // The version put into the write request.
  virtual std::uint32_t ProtocolVersion() { return scaleVersion(); }
  // True lets the job send the file as one block when BatchWriteRecord is set.
  virtual bool CanBatchWrite() { return false; }
  // True: every record is encoded in Prepare, before the scale is touched,
  // and sent from that image (record by record unless as a block), so a
  // record that cannot be encoded fails the job with the scale unchanged.
  virtual bool EncodeFirst() { return false; }
  // Writes the next record's body into `stream` (empty, at 0), sets recordNo
  // and bodyLength, then calls this base to step the progress. Leaves
  // recordNo 0 when no record remains.
  virtual void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength);
  virtual std::uint8_t FileNo() = 0;

  void Prepare() override;
  void Work() override;
  void Cleanup() override;

  // The supplier every write goes through: a job told to stop answers record
  // number 0 at once, so the scale gets a proper end marker. Records come
  // from NextRecord, or from `next` stepping the progress as NextRecord does.
  link::RecordSupplier stopAwareSupplier(link::RecordSupplier next = {});

  // True when this job sends its file as one prepared block.
  bool batchWrite();
  // The whole file image from NextRecord (without end marker), or nullptr
  // when a stop request cut it short. Progress does not move meanwhile.
  virtual std::shared_ptr<const link::MemoryStream> BuildImage();

  // ---- fields ----
  int RecordIndex = 0;  // 1-based index of the next record
  int RecordTotal = 0;  // announced by RecordCount
  // The image Work sends (as a block, else record by record); none: records
  // come from NextRecord as they are sent.
  std::shared_ptr<const link::MemoryStream> PreparedImage;
  std::unique_ptr<link::MemoryStream> RecordScratch;

 private:
  bool cutShort_ = false;
};

}  // namespace steelyard::jobs
