#include "core/jobs/station_settings.h"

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

}  // namespace steelyard::jobs
