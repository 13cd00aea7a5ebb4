#pragma once
// A receiving job's second thread: the job fills one batch while the batch
// before it is stored, so that reading from the scale and writing the
// database overlap. At most one batch is in flight; whatever the store step
// writes on (a connection) belongs to the writer while a batch is in flight.
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <utility>

namespace steelyard::jobs {

template <typename Batch>
class BurstWriter {
 public:
  using Step = std::function<void(Batch&)>;

  // store runs on the writer thread; stored runs back on the job's thread
  // after each batch (to take its results and empty it for reuse).
  BurstWriter(Step store, Step stored) : store_(std::move(store)), stored_(std::move(stored)) {}
  BurstWriter(const BurstWriter&) = delete;
  BurstWriter& operator=(const BurstWriter&) = delete;
  ~BurstWriter() {
    if (inflight_.valid()) inflight_.wait();
  }

  Batch& filling() { return batches_[filling_]; }

  // Whether the writer has nothing to store: no batch in flight, or the one
  // in flight stored.
  bool idle() const {
    return !inflight_.valid() || inflight_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // Waits for the batch in flight, then hands the filling one over.
  void flush() {
    await();
    Batch& batch = batches_[filling_];
    filling_ ^= 1;
    inflight_ = std::async(std::launch::async, [this, &batch] {
      store_(batch);
      return &batch;
    });
  }

  // Hands the filling batch over and waits until it is stored.
  void finish() {
    flush();
    await();
  }

  // Waits for the batch in flight; an error of its store step raises here.
  void await() {
    if (!inflight_.valid()) return;
    Batch& batch = *inflight_.get();
    stored_(batch);
  }

 private:
  Step store_;
  Step stored_;
  std::array<Batch, 2> batches_;
  int filling_ = 0;
  std::future<Batch*> inflight_;
};

}  // namespace steelyard::jobs
