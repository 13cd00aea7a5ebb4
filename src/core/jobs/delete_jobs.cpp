/*
 * Builds the delete jobs: a whole-file delete whose file number comes from Data, two variants that
 * ignore Data and fix the file number to the PLU or promotions file, and a single-record delete
 * that takes the file number from Data and the record number from Param. Each Work sends one
 * delete request with the generic selector over the base class's client and then sets progress to
 * 100, which lets the base class's retry loop treat it like any other transfer.
 */
#include "core/jobs/delete_jobs.h"

#include <stdexcept>

#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"

namespace steelyard::jobs {

namespace {
// A value that is not a number counts as 0 (refused by the operation).
std::int64_t numberOr0(const JobValue& value) {
  // toInt throws std::invalid_argument for text that is not a number, so a value such as "abc"
  // becomes 0 here rather than failing the constructor.
  try {
    return value.toInt();
  } catch (const std::invalid_argument&) {
    return 0;
  }
}
std::string catalogText(mainconsts::Id id) { return std::string(mainconsts::text(id)); }
}  // namespace

TDeleteFileThread::TDeleteFileThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param)
    : TDownloadThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)),
      FileNo(static_cast<std::uint8_t>(numberOr0(this->data()))) {}

std::string TDeleteFileThread::JobCaption() { return catalogText(mainconsts::Id::str_threadcaption_deletefile); }

void TDeleteFileThread::Work() {
  link::ScaleDeleteFile(client(), FileNo, link::kSelectorGeneric);
  SetProgress(100);
}

// Data is ignored: the PLU file number is passed in its place, so TDeleteFileThread reads it back
// through numberOr0 like any caller-supplied file number.
TDeletePLUFileThread::TDeletePLUFileThread(std::string IP, int ScaleNo, JobValue /*Data*/, JobValue Param)
    : TDeleteFileThread(std::move(IP), ScaleNo, link::kFilePLU, std::move(Param)) {}

std::string TDeletePLUFileThread::JobCaption() {
  return catalogText(mainconsts::Id::str_threadcaption_deletefile_plu);
}

TDeletePLUMMXFileThread::TDeletePLUMMXFileThread(std::string IP, int ScaleNo, JobValue /*Data*/, JobValue Param)
    : TDeleteFileThread(std::move(IP), ScaleNo, link::kFilePromotion, std::move(Param)) {}

std::string TDeletePLUMMXFileThread::JobCaption() {
  return catalogText(mainconsts::Id::str_threadcaption_deleteplummx);
}

// RecordNo stays 64-bit until Work narrows it, so Prepare validates the value exactly as it was
// given, before any cut to 32 bits.
TDeleteRecordThread::TDeleteRecordThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param)
    : TDownloadThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)),
      FileNo(static_cast<std::uint8_t>(numberOr0(this->data()))),
      RecordNo(numberOr0(this->param())) {}

std::string TDeleteRecordThread::JobCaption() {
  return catalogText(mainconsts::Id::str_threadcaption_deleterecord);
}

// Prepare runs once in Execute before the retry loop; a throw here goes to HandleError, and no
// connection or attempt is made.
void TDeleteRecordThread::Prepare() {
  // Refused once, before any attempt: a retry would not make it valid.
  link::requireValidRecordNo(RecordNo);
}

void TDeleteRecordThread::Work() {
  link::ScaleDeleteRecord(client(), FileNo, link::kSelectorGeneric, static_cast<std::uint32_t>(RecordNo));
  SetProgress(100);
}

}  // namespace steelyard::jobs
