#pragma once
// A job class as a value: its title and its constructor
// Create(IP, ScaleNo, Data, Param). The runner and the registry take these,
// so commands pick jobs without a switch.
#include <functional>
#include <memory>
#include <string>

#include "core/jobs/download_thread.h"

namespace steelyard::jobs {

struct JobClass {
  std::function<std::string()> JobCaption;
  std::function<std::unique_ptr<TDownloadThread>(const std::string& IP, int ScaleNo, const JobValue& Data,
                                                 const JobValue& Param)>
      Create;
};

template <typename Job>
JobClass jobClass() {
  return JobClass{
      [] { return Job::JobCaption(); },
      [](const std::string& ip, int scaleNo, const JobValue& data, const JobValue& param) {
        return std::unique_ptr<TDownloadThread>(std::make_unique<Job>(ip, scaleNo, data, param));
      }};
}

}  // namespace steelyard::jobs
