#pragma once
// The jobs of the promotions (file 80) and of the three function switches
// of the parameter file (file 17, records 43, 44, 45).
//
// TDownloadPLUMMXThread encodes one record per PLU with all its PLU
// promotions (MMXTYP 0) in ROWID order before it connects; then each
// attempt deletes file 80 on the scale and writes those records, record by
// record. A row whose date or time does not parse, or whose value does not
// fit, stops the job naming its PLU before the scale's file is deleted, and
// is not retried. Data: std::shared_ptr<store::Database>.
//
// TUploadFilePLUMMXToDatabaseThread reads file 80 of one scale: each record
// replaces every XBAS_PLU_MMX row of its PLU (of any MMXTYP) in one
// transaction for the whole file. Data: std::shared_ptr<store::Database>.
//
// The switch jobs write one parameter record (a yes/no item without name
// and option text) with protocol version 20160909, whatever the scale's.
// Data: above 0 switches the function on, anything else off.
#include <cstdint>
#include <string>

#include "core/content/db_file_jobs.h"
#include "core/content/promotions.h"
#include "core/jobs/delete_jobs.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"

namespace steelyard::content {

class TDownloadPLUMMXThread
    : public jobs::TCaptionedJob<TDownloadDBFileThread, mainconsts::Id::str_threadcaption_downloadplummx> {
 public:
  using TCaptionedJob::TCaptionedJob;

 protected:
  std::uint8_t FileNo() override { return link::kFilePromotion; }
  std::string QueryText() override;
  std::string_view RowTable() const override { return "XBAS_PLU_MMX"; }
  std::string_view RowKey() const override { return "PLUNO"; }
  // The number of PLUs with promotions.
  int RecordCount() override;
  void BeforeRun() override;
  // One record per PLU: the rows of one PLU are read ahead until the next.
  void NextRecord(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
  void EncodeRow(link::MemoryStream& stream, std::uint32_t& recordNo, std::size_t& bodyLength) override;
  void rewind() override;
  bool EncodeFirst() override { return true; }
  void Work() override;

 private:
  bool onRow_ = false;  // Query stands on a row not yet encoded
  int pluColumn_ = -1;
  PromotionRecord record_;
};

class TUploadFilePLUMMXToDatabaseThread
    : public jobs::TFixedUploadFileJob<TUploadFileToDatabaseThread, link::kFilePromotion,
                                       mainconsts::Id::str_threadcaption_uploadplummx_todatabase> {
 public:
  using TFixedUploadFileJob::TFixedUploadFileJob;

 protected:
  void GetTableAndKey(std::string& Table, std::string& Key) override;
  void StoreRecord(std::uint32_t recordNo, std::span<const std::uint8_t> body) override;
};

using jobs::TDeletePLUMMXFileThread;

// Switches the promotion function (record 43).
class TEnablePLUMMXFuncThread : public jobs::TDownloadThread {
 public:
  TEnablePLUMMXFuncThread(std::string IP, int ScaleNo, jobs::JobValue Data, jobs::JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

 protected:
  virtual std::uint32_t SwitchRecord() const { return 43; }
  void Work() override;

  bool On;
};

// Allowances (record 44).
class TEnableDISCAMTFuncThread
    : public jobs::TCaptionedJob<TEnablePLUMMXFuncThread, mainconsts::Id::str_threadcaption_enablediscamt> {
 public:
  using TCaptionedJob::TCaptionedJob;

 protected:
  std::uint32_t SwitchRecord() const override { return 44; }
};

// Discounts (record 45).
class TEnableDISCRATFuncThread
    : public jobs::TCaptionedJob<TEnablePLUMMXFuncThread, mainconsts::Id::str_threadcaption_enablediscrat> {
 public:
  using TCaptionedJob::TCaptionedJob;

 protected:
  std::uint32_t SwitchRecord() const override { return 45; }
};

// The body of a switch record: 00 01 01 00 (on) or 00 01 00 00 (off).
std::vector<std::uint8_t> functionSwitchBody(bool on);

}  // namespace steelyard::content
