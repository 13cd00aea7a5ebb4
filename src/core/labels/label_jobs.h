#pragma once
// The four label jobs. Data is the layout, as std::shared_ptr<TPrintLabelBasic>.
//
// Download jobs copy the layout when they are created, so each scale's job
// sends its own copy whatever the caller does meanwhile. Upload jobs read
// into a copy of their own and hand the result to the caller's layout (on
// the main thread, through Assign) only when the whole transfer succeeded;
// a failed upload leaves the caller's layout as it was.
#include <cstdint>
#include <memory>
#include <string>

#include "core/jobs/download_thread.h"
#include "core/jobs/fixed_file_job.h"
#include "core/jobs/job_registry.h"
#include "core/labels/print_label.h"

namespace steelyard::labels {

// The checks the designer makes before starting a label job: "标签类型错误"
// for a content job on a layout that is not a PLU label, "[标签号]不能是0"
// for a PLU label whose LabelNo is 0.
void requireLabelJobAllowed(const TPrintLabelBasic& label, bool contentJob);

// The content jobs send and receive the shop name (file 49 record 1) and
// texts 1..32 (file 50) of a PLU label.
inline constexpr std::uint32_t kTextRecords = 32;

class TPrintLabelJob : public jobs::TDownloadThread {
 public:
  TPrintLabelJob(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param, bool content);

 protected:
  void Prepare() override;
  // The label record of `label` as record LabelNo of its file.
  void writeLabel(const TPrintLabelBasic& label);
  void readLabel(TPrintLabelBasic& label);
  // Record `recordNo` of `file`, its body only.
  link::ByteReader readBody(std::uint8_t file, std::uint32_t recordNo);

  std::shared_ptr<TPrintLabelBasic> Given;  // the caller's layout
  std::unique_ptr<TPrintLabelBasic> Copy;   // what this job sends or reads into
  bool Content;
};

class TDownloadPrintLabelThread
    : public jobs::TCaptionedJob<TPrintLabelJob, mainconsts::Id::str_threadcaption_downloadprintlabel> {
 public:
  TDownloadPrintLabelThread(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param);

 protected:
  void Work() override;
};

class TUploadPrintLabelThread
    : public jobs::TCaptionedJob<TPrintLabelJob, mainconsts::Id::str_threadcaption_uploadprintlabel> {
 public:
  TUploadPrintLabelThread(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param);

 protected:
  void Work() override;
  bool ShouldRetry(int) override { return false; }
};

class TDownloadPrintLabelContextThread
    : public jobs::TCaptionedJob<TPrintLabelJob,
                                 mainconsts::Id::str_threadcaption_downloadprintlabelcontext> {
 public:
  TDownloadPrintLabelContextThread(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param);

 protected:
  void Work() override;
};

class TUploadPrintLabelContextThread
    : public jobs::TCaptionedJob<TPrintLabelJob, mainconsts::Id::str_threadcaption_uploadprintlabelcontext> {
 public:
  TUploadPrintLabelContextThread(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param);

 protected:
  void Work() override;
  bool ShouldRetry(int) override { return false; }
};

}  // namespace steelyard::labels
