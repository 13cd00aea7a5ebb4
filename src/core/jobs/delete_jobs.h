#pragma once
// Deleting a whole scale file or one record (selector 0xFF). Both retry per
// ErrorTryCount like every download job.
#include <cstdint>

#include "core/jobs/download_thread.h"

namespace steelyard::jobs {

// Data: the file number.
class TDeleteFileThread : public TDownloadThread {
 public:
  TDeleteFileThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

 protected:
  void Work() override;
  std::uint8_t FileNo;
};

// The PLU file (37).
class TDeletePLUFileThread : public TDeleteFileThread {
 public:
  TDeletePLUFileThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }
};

// The promotions file (80).
class TDeletePLUMMXFileThread : public TDeleteFileThread {
 public:
  TDeletePLUMMXFileThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }
};

// Data: the file number; Param: the record number.
class TDeleteRecordThread : public TDownloadThread {
 public:
  TDeleteRecordThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

 protected:
  void Prepare() override;
  void Work() override;
  std::uint8_t FileNo;
  std::int64_t RecordNo;
};

}  // namespace steelyard::jobs
