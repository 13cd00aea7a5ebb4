#pragma once
// TUploadFilePLUToDatabaseThread: reads file 37 of one scale into
// XBAS_PLU_MAIN and XBAS_PLU_BCD. Each received PLU replaces its row and its
// barcode rows as a whole; PLUs the scale does not hold stay as they are.
// Received rows get RVER 0 (the incremental download does not send them
// back until they are edited). The run leaves one audit row, linked to each
// PLU received, in its transaction. Data: std::shared_ptr<store::Database>.
#include <string>

#include "core/content/db_file_jobs.h"
#include "core/content/plu_audit.h"
#include "core/jobs/fixed_file_job.h"
#include "core/link/scale_files.h"

namespace steelyard::content {

class TUploadFilePLUToDatabaseThread
    : public jobs::TFixedUploadFileJob<TUploadFileToDatabaseThread, link::kFilePLU,
                                       mainconsts::Id::str_threadcaption_uploadplu_todatabase> {
 public:
  // The file-number slot is ignored.
  using TFixedUploadFileJob::TFixedUploadFileJob;

 protected:
  void GetTableAndKey(std::string& Table, std::string& Key) override;
  void StoreRecord(std::uint32_t recordNo, std::span<const std::uint8_t> body) override;
  void BeforeCommit() override;

 private:
  PluBatchAudit trail_;
};

}  // namespace steelyard::content
