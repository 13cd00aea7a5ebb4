#pragma once
// The network test: exercises the link to a scale by reading the same small
// record (record 1 of file 19) a hundred times.
#include <string>

#include "core/jobs/download_thread.h"
#include "core/jobs/job_registry.h"

namespace steelyard::jobs {

// Takes nothing in Data and Param. Any failing read ends the attempt; the
// usual retry rule applies.
class TNetworkTestThread : public TDownloadThread {
 public:
  static constexpr int kReads = 100;

  TNetworkTestThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param);
  static std::string JobCaption();
  std::string caption() const override { return JobCaption(); }

 protected:
  // Read i (1..100) sets the progress to i first.
  void Work() override;
};

// Adds "network-test" to a job catalog. (The scale search takes a network
// prefix, which the catalog has no input for: it has a command of its own.)
void addDiscoveryJobs(JobRegistry& registry);

}  // namespace steelyard::jobs
