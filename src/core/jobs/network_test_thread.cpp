/*
 * Tests the link to a scale by reading one fixed record of the system info file repeatedly, and
 * registers that job in a catalog under "network-test".
 */
#include "core/jobs/network_test_thread.h"

#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"

namespace steelyard::jobs {

namespace {
constexpr std::uint32_t kProtocolVersionRecord = 1;
// Version 0 in the request: the record is read the same way whatever the
// scale's protocol version is.
constexpr std::uint32_t kAnyVersion = 0;
}  // namespace

TNetworkTestThread::TNetworkTestThread(std::string IP, int ScaleNo, JobValue Data, JobValue Param)
    : TDownloadThread(std::move(IP), ScaleNo, std::move(Data), std::move(Param)) {}

std::string TNetworkTestThread::JobCaption() {
  return std::string(mainconsts::text(mainconsts::Id::str_threadcaption_networktest));
}

void TNetworkTestThread::Work() {
  for (int i = 1; i <= kReads; ++i) {
    SetProgress(i);
    // The stream is emptied before each read, so it never holds more than the one record.
    workStream().clear();
    link::ScaleReadRecord(client(), link::kFileSystemInfo, link::kSelectorSpecific, kAnyVersion,
                          kProtocolVersionRecord, workStream());
  }
}

void addDiscoveryJobs(JobRegistry& registry) {
  registry.add(RegisteredJob{"network-test", "read record 1 of file 19 a hundred times (link test)",
                             jobClass<TNetworkTestThread>(), NeedsNothing,
                             [](int scaleNo, const JobInputs&) { return JobLaunch{scaleNo, {}, {}}; }});
}

}  // namespace steelyard::jobs
