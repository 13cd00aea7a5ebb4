/*
 * Turns the stored configuration into the settings a job reads, and bounds the settings of runs
 * that have no operator.
 */
#include "core/jobs/station_settings.h"

#include "core/store/station_options.h"

namespace steelyard::jobs {

JobSettings jobSettingsFrom(const store::TXDBConfig& config) {
  JobSettings s;
  s.errorTryInterval = std::chrono::seconds(config.ErrorTryInterval.load());
  s.errorTryCount = config.ErrorTryCount.load();
  s.threadCount = config.ThreadCount.load();
  s.logWithTime = config.LogWithTime.load();
  s.progressBarColumns = config.ProgressBarColumns.load();
  s.batchWriteRecord = config.BatchWriteRecord.load();
  return s;
}

JobSettings unattendedJobSettings(const store::TXDBConfig& config, const store::DataFolder& folder,
                                  std::optional<int> retries, std::optional<int> deadlineSeconds) {
  JobSettings settings = jobSettingsFrom(config);
  // An explicit retries value is used as given, 0 included. Unattended.Retries only replaces a
  // configured 0, so a configured 3 stays 3.
  if (retries)
    settings.errorTryCount = *retries;
  else if (settings.errorTryCount == 0)
    settings.errorTryCount = static_cast<int>(store::readStationNumber(folder, "Unattended.Retries"));
  // Every unattended run gets a deadline, taken from the argument or else from the station.
  settings.runDeadline = std::chrono::seconds(
      deadlineSeconds ? *deadlineSeconds : store::readStationNumber(folder, "Unattended.DeadlineSeconds"));
  return settings;
}

}  // namespace steelyard::jobs
