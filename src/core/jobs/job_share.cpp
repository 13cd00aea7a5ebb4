/*
 * Backs JobShare with two mechanisms. Values are built once per key: the first asker builds
 * outside the lock while the others wait on made_. Writes are committed as a group: each one
 * queues, and whichever job finds no commit in progress runs every queued write in one transaction
 * on its own connection.
 */
#include "core/jobs/job_share.h"

#include "core/store/transaction_guard.h"

namespace steelyard::jobs {

std::shared_ptr<const void> JobShare::obtainAny(const std::string& key,
                                                const std::function<std::shared_ptr<const void>()>& make) {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto it = values_.find(key);
    if (it == values_.end()) break;
    // A null entry means another job is still making the value, so this one waits.
    if (it->second) return it->second;
    made_.wait(lock);
  }
  // The null placeholder claims the key before make runs unlocked, so other keys are not held up.
  values_.emplace(key, nullptr);
  lock.unlock();
  std::shared_ptr<const void> value;
  try {
    value = make();
  } catch (...) {
    lock.lock();
    // Erasing the key and waking the waiters lets one of them make it again.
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

void JobShare::commitTogether(store::Connection& own, const std::function<void(store::Connection&)>& write) {
  // mine lives on this stack; its address stays valid in queued_ because the call does not return
  // before done is set.
  Write mine{&write, false, nullptr};
  std::unique_lock lock(writeMutex_);
  queued_.push_back(&mine);
  while (!mine.done) {
    if (committing_) {
      committed_.wait(lock);
      continue;
    }
    // Nobody commits: this job commits everything queued so far.
    committing_ = true;
    std::vector<Write*> batch;
    // The swap takes every write queued so far, this one included; writes that arrive during the
    // commit wait for the next round.
    batch.swap(queued_);
    lock.unlock();
    std::exception_ptr failure;
    try {
      store::TransactionGuard tx(own);
      for (Write* w : batch) (*w->write)(own);
      tx.commit();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // One failure marks every write of the batch, since the whole transaction rolled back.
    for (Write* w : batch) {
      w->failure = failure;
      w->done = true;
    }
    committing_ = false;
    committed_.notify_all();
  }
  if (mine.failure) std::rethrow_exception(mine.failure);
}

}  // namespace steelyard::jobs
