#pragma once
// The job catalog: a name for each job the command line (and later the
// desktop) can start, its class, what it needs from the operator and how
// those inputs become the constructor's scale-number slot, Data and Param.
// Commands pick jobs from here instead of switching over names.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/jobs/job_class.h"
#include "core/link/memory_stream.h"

namespace steelyard::jobs {

// What a job needs besides its scales (flags).
enum JobInput : unsigned {
  NeedsNothing = 0,
  NeedsFileNo = 1,      // a file number
  NeedsRecordNo = 2,    // a record number
  NeedsSourceFile = 4,  // a PC file to send
  NeedsTargetFile = 8,  // a PC file to receive into (the job runs on one scale, waited for)
};

struct JobInputs {
  int fileNo = 0;
  std::int64_t recordNo = 0;
  std::string sourcePath;
  std::shared_ptr<link::MemoryStream> target;  // what a receive fills (ReceiveFile::stream)
};

struct JobLaunch {
  int slot = 0;  // the scale-number slot: scale number or file number
  JobValue data;
  JobValue param;
};

struct RegisteredJob {
  std::string name;      // "delete-file"
  std::string summary;   // one line for listings (English)
  JobClass jobClass;
  unsigned inputs = NeedsNothing;
  // (scale number, inputs) -> constructor values.
  std::function<JobLaunch(int scaleNo, const JobInputs& inputs)> bind;

  bool receives() const { return (inputs & NeedsTargetFile) != 0; }
};

class JobRegistry {
 public:
  // Adds or replaces (by name) an entry.
  void add(RegisteredJob job);
  const RegisteredJob* find(const std::string& name) const;
  const std::vector<RegisteredJob>& all() const { return jobs_; }

 private:
  std::vector<RegisteredJob> jobs_;
};

// The generic file and record jobs.
void addGenericJobs(JobRegistry& registry);
// The process-wide catalog, holding the generic jobs; other job families
// add theirs at start-up.
JobRegistry& jobRegistry();

}  // namespace steelyard::jobs
