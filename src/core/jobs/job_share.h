#pragma once
// What the jobs of one run make once and share: a file image that many
// scales receive alike is encoded by the first job that needs it, and the
// others wait for it rather than encode it again. The runner gives one
// share to all the jobs it launches together; it lives as long as they do.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace steelyard::jobs {

class JobShare {
 public:
  // The value made for `key`: made by `make` on the first ask, while later
  // asks for the same key wait for it. A make that answers nullptr (its job
  // was stopped) or raises leaves the key unmade: the next ask makes it.
  template <typename T>
  std::shared_ptr<const T> obtain(const std::string& key,
                                  const std::function<std::shared_ptr<const T>()>& make) {
    return std::static_pointer_cast<const T>(
        obtainAny(key, [&] { return std::shared_ptr<const void>(make()); }));
  }

 private:
  std::shared_ptr<const void> obtainAny(const std::string& key,
                                        const std::function<std::shared_ptr<const void>()>& make);

  std::mutex mutex_;
  std::condition_variable made_;
  std::map<std::string, std::shared_ptr<const void>> values_;  // null while being made
};

}  // namespace steelyard::jobs
