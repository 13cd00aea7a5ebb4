#pragma once
// What the jobs of one run make once and share: a file image that many
// scales receive alike is encoded by the first job that needs it, and the
// others wait for it rather than encode it again. The runner gives one
// share to all the jobs it launches together; it lives as long as they do.
//
// The small writes the jobs make as they end (a scale's watermark with the
// transfer's audit row) are committed together: a thousand jobs committing
// one each would wait for a thousand syncs of the database file, one after
// the other, and for one another's write locks.
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/store/connection.h"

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

  // Runs `write` in a transaction shared with the writes other jobs hand in
  // meanwhile, and returns once that transaction committed. The first job
  // to arrive commits on its own connection whatever has queued up by then;
  // the others wait for it. A failure of the transaction fails every write
  // of it (none of them is kept).
  void commitTogether(store::Connection& own, const std::function<void(store::Connection&)>& write);

 private:
  struct Write {
    const std::function<void(store::Connection&)>* write = nullptr;
    bool done = false;
    std::exception_ptr failure;
  };

  std::shared_ptr<const void> obtainAny(const std::string& key,
                                        const std::function<std::shared_ptr<const void>()>& make);

  std::mutex mutex_;
  std::condition_variable made_;
  std::map<std::string, std::shared_ptr<const void>> values_;  // null while being made

  std::mutex writeMutex_;
  std::condition_variable committed_;
  std::vector<Write*> queued_;
  bool committing_ = false;
};

}  // namespace steelyard::jobs
