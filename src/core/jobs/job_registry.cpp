/*
 * Keeps a list of job entries keyed by name and fills the process-wide one with the generic jobs.
 * Each entry pairs a job class with the inputs a command must supply. It also holds a binder that
 * turns those inputs and the scale number into the constructor's ScaleNo, Data and Param. Commands
 * look an entry up by name with find.
 */
#include "core/jobs/job_registry.h"

#include <algorithm>
#include <mutex>

#include "core/jobs/chunked_file_jobs.h"
#include "core/jobs/delete_jobs.h"
#include "core/jobs/file_name_jobs.h"
#include "core/jobs/log_file_jobs.h"
#include "core/jobs/mac_job.h"
#include "core/jobs/upload_jobs.h"

namespace steelyard::jobs {

void JobRegistry::add(RegisteredJob job) {
  // A name already present is overwritten in place, so adding it twice keeps one entry with the
  // latest content at the earlier position.
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const RegisteredJob& j) { return j.name == job.name; });
  if (it != jobs_.end()) {
    *it = std::move(job);
  } else {
    jobs_.push_back(std::move(job));
  }
}

// Linear search by exact name; nullptr when no entry has it.
const RegisteredJob* JobRegistry::find(const std::string& name) const {
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const RegisteredJob& j) { return j.name == name; });
  return it == jobs_.end() ? nullptr : &*it;
}

namespace {

// Binders: how the inputs fill the constructor's slots.
JobLaunch byScale(int scaleNo, const JobInputs&) { return {scaleNo, {}, {}}; }
JobLaunch sourceFile(int scaleNo, const JobInputs& in) { return {scaleNo, in.sourcePath, {}}; }
// These put the file number in the scale-number slot and drop the scale number passed in; for
// example, recv-record with file 37, record 5 and target t gives {37, 5, t}.
JobLaunch fileIntoTarget(int, const JobInputs& in) { return {in.fileNo, in.target, {}}; }
JobLaunch recordIntoTarget(int, const JobInputs& in) { return {in.fileNo, in.recordNo, in.target}; }
// Passes 0 in that slot and the target path as Data.
JobLaunch logIntoTarget(int, const JobInputs& in) { return {0, in.target, {}}; }
JobLaunch deleteFile(int scaleNo, const JobInputs& in) { return {scaleNo, in.fileNo, {}}; }
// Deletes keep the scale number and carry the file and record as Data and Param.
JobLaunch deleteRecord(int scaleNo, const JobInputs& in) { return {scaleNo, in.fileNo, in.recordNo}; }

// jobClass<Job> supplies the caption from Job::JobCaption and a factory that calls Job's
// four-argument constructor.
template <typename Job>
RegisteredJob entry(std::string name, std::string summary, unsigned inputs,
                    JobLaunch (*bind)(int, const JobInputs&)) {
  return RegisteredJob{std::move(name), std::move(summary), jobClass<Job>(), inputs, bind};
}

}  // namespace

// Each entry's input flags must match what its binder reads: send-plu-file needs only a source
// file, and sourceFile puts that path in Data, where the file-name job reads it as SourceFileName.
void addGenericJobs(JobRegistry& r) {
  r.add(entry<TUploadFileToStreamThread>("recv-file", "receive a whole file into a PC file (file image)",
                                         NeedsFileNo | NeedsTargetFile, fileIntoTarget));
  r.add(entry<TUploadRecordToStreamThread>("recv-record", "receive one record into a PC file (record image)",
                                           NeedsFileNo | NeedsRecordNo | NeedsTargetFile, recordIntoTarget));
  r.add(entry<TUploadSYSLOGThread>("recv-syslog", "receive the system log (file 144)", NeedsTargetFile,
                                   logIntoTarget));
  r.add(entry<TUploadLANGUAGEThread>("recv-language", "receive the language pack (file 1)", NeedsTargetFile,
                                     logIntoTarget));
  r.add(entry<TUploadUPGRADELOGThread>("recv-upgradelog", "receive the upgrade log (file 145)", NeedsTargetFile,
                                       logIntoTarget));
  r.add(entry<TUploadDEMARCATELOGThread>("recv-calibrationlog", "receive the calibration log (file 146)",
                                         NeedsTargetFile, logIntoTarget));
  r.add(entry<TUploadMainDataThread>("recv-maindata", "receive the scale's system database (file 147)",
                                     NeedsTargetFile, logIntoTarget));
  r.add(entry<TDeleteFileThread>("delete-file", "delete a whole file", NeedsFileNo, deleteFile));
  // NeedsNothing goes with byScale, which passes only the scale number and leaves Data and Param
  // empty.
  r.add(entry<TDeletePLUFileThread>("delete-plu-file", "delete the PLU file (37)", NeedsNothing, byScale));
  r.add(entry<TDeletePLUMMXFileThread>("delete-promotion-file", "delete the promotions file (80)", NeedsNothing,
                                       byScale));
  r.add(entry<TDeleteRecordThread>("delete-record", "delete one record", NeedsFileNo | NeedsRecordNo,
                                   deleteRecord));
  r.add(entry<TDownloadPLUFileNameThread>("send-plu-file", "send a PLU file image (file 37) from a PC file",
                                          NeedsSourceFile, sourceFile));
  r.add(entry<TDownloadSHOPFileNameThread>("send-shopname-file",
                                           "send a shop-name file image (file 49) from a PC file", NeedsSourceFile,
                                           sourceFile));
  r.add(entry<TDownloadTEXTFileNameThread>("send-text-file", "send a text file image (file 50) from a PC file",
                                           NeedsSourceFile, sourceFile));
  r.add(entry<TDownloadPLUKEYSETFileNameThread>("send-keyset-file",
                                                "send a preset-key file image (file 51) from a PC file",
                                                NeedsSourceFile, sourceFile));
  // The chunked senders bind the same way, with the package path as Data.
  r.add(entry<TDownloadFileNameFireWareThread>("send-firmware", "send a firmware package in chunks (file 3)",
                                               NeedsSourceFile, sourceFile));
  r.add(entry<TDownloadPICTThread>("send-pictures", "send an advertising picture package in chunks (file 128)",
                                   NeedsSourceFile, sourceFile));
  r.add(entry<TDownloadMPEGThread>("send-videos", "send an advertising video package in chunks (file 129)",
                                   NeedsSourceFile, sourceFile));
  r.add(entry<TDownloadMACThread>("create-mac", "give the scale a new MAC address (file 21, record 2)",
                                  NeedsNothing, byScale));
}

// The static is built once, and call_once fills it exactly once even when several threads ask
// first; a later add under a generic job's name replaces that entry.
JobRegistry& jobRegistry() {
  static JobRegistry registry;
  static std::once_flag filled;
  std::call_once(filled, [] { addGenericJobs(registry); });
  return registry;
}

}  // namespace steelyard::jobs
