#pragma once
// The upload bases (scale -> station): a whole file pushed record by record
// to the subclass, a whole file kept as a file image in a stream, and one
// record. Uploads report a failure once and do not retry; their events carry
// scale number 0 (the constructor's scale-number slot holds the file number).
#include <cstdint>
#include <span>
#include <string>

#include "core/jobs/download_thread.h"
#include "core/jobs/stream_target.h"
#include "core/link/codec.h"

namespace steelyard::jobs {

class TUploadFileDocumentThread : public TDownloadThread {
 public:
  // fileNo takes the scale-number slot; ScaleNo stays 0.
  TUploadFileDocumentThread(std::string IP, int fileNo, JobValue Data, JobValue Param);

 protected:
  virtual std::uint32_t ProtocolVersion() { return scaleVersion(); }
  virtual std::uint8_t Selector() { return link::kSelectorGeneric; }
  // Handles one received record image (6 + L bytes), then calls this base to
  // step the progress; clearing Continue stops the file.
  virtual void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue);

  void Work() override;
  bool ShouldRetry(int stage) override;

  std::uint8_t FileNo;
  int RecordIndex = 0;
  int RecordTotal = 0;
};

// Receives a file into Target as a file image (Data: the target stream).
class TUploadFileToStreamThread : public TUploadFileDocumentThread {
 public:
  TUploadFileToStreamThread(std::string IP, int fileNo, JobValue Data, JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

 protected:
  void BeforeRun() override;
  void ReceiveRecord(std::uint32_t recordNo, std::span<const std::uint8_t> image, bool& Continue) override;

  StreamTarget Target;
};

// Receives a file into the job's own WorkStream; subclasses decode it.
class TUploadFileToMemoThread : public TUploadFileToStreamThread {
 public:
  using TUploadFileToStreamThread::TUploadFileToStreamThread;

 protected:
  void BeforeRun() override {}
  void Work() override;
};

// Reads one record (Data: the record number).
class TUploadRecordThread : public TDownloadThread {
 public:
  TUploadRecordThread(std::string IP, int fileNo, JobValue Data, JobValue Param);

 protected:
  virtual std::uint32_t ProtocolVersion() { return scaleVersion(); }
  virtual std::uint8_t Selector() { return link::kSelectorGeneric; }
  virtual void RecordReceived(std::uint32_t /*recordNo*/, std::span<const std::uint8_t> /*image*/) {}

  void Prepare() override;
  void Work() override;
  bool ShouldRetry(int stage) override;

  std::uint8_t FileNo;
  std::int64_t RecordNo;
};

// Receives one record image into Target (Data: record number, Param: target).
class TUploadRecordToStreamThread : public TUploadRecordThread {
 public:
  TUploadRecordToStreamThread(std::string IP, int fileNo, JobValue Data, JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

 protected:
  void BeforeRun() override;
  void RecordReceived(std::uint32_t recordNo, std::span<const std::uint8_t> image) override;

  StreamTarget Target;
};

}  // namespace steelyard::jobs
