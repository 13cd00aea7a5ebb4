#include "core/jobs/job_share.h"

namespace steelyard::jobs {

std::shared_ptr<const void> JobShare::obtainAny(const std::string& key,
                                                const std::function<std::shared_ptr<const void>()>& make) {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto it = values_.find(key);
    if (it == values_.end()) break;
    if (it->second) return it->second;
    made_.wait(lock);
  }
  values_.emplace(key, nullptr);
  lock.unlock();
  std::shared_ptr<const void> value;
  try {
    value = make();
  } catch (...) {
    lock.lock();
    values_.erase(key);
    made_.notify_all();
    throw;
  }
  lock.lock();
  if (value) {
    values_[key] = value;
  } else {
    values_.erase(key);
  }
  made_.notify_all();
  return value;
}

}  // namespace steelyard::jobs
