#pragma once
// The settings object the content jobs send from and receive into: the
// station's one (the desktop sets it at start-up, the command line the one
// it loaded for the run). Download jobs read it on their threads without a
// lock; receive jobs write into it while whoever started them waits.
#include <memory>

#include "core/jobs/job_value.h"
#include "core/store/logo_config.h"
#include "core/store/xdb_config.h"

namespace steelyard::content {

void setStationConfig(std::shared_ptr<store::TXDBConfig> config);
// The object set last; raises "没有可用的设置对象" when none is set, so a job
// never sends defaults it was not given.
std::shared_ptr<store::TXDBConfig> stationConfig();

// The logo settings (logocfg.dat), held the same way.
void setStationLogos(std::shared_ptr<store::TLOGOConfig> logos);
std::shared_ptr<store::TLOGOConfig> stationLogos();

// What a job sends from or receives into: the object its Data holds (a
// settings window's snapshot, or a private copy merged after the job), else
// the station's.
std::shared_ptr<store::TXDBConfig> jobConfig(const jobs::JobValue& data);
std::shared_ptr<store::TLOGOConfig> jobLogos(const jobs::JobValue& data);

}  // namespace steelyard::content
