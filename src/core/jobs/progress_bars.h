#pragma once
// The progress bars of running jobs as plain data: the desktop draws them as
// widgets, the command line as text lines. Owned by the job runner and
// changed on the main thread only (under the runner's lock).
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace steelyard::jobs {

class TDownloadThread;

// The caption colour: waiting (black), testing (blue, OnBegin), normal
// (green, OnConnected), error (red, OnFailed).
enum class BarState { Waiting, Testing, Normal, Error };
std::string_view barStateName(BarState state);  // the legend's caption in the current language

struct ProgressBar {
  int id = 0;              // unique for the life of the model
  std::string title;       // the scale number as text (empty for a modal run)
  std::string caption;     // the job's title
  std::string hint;        // a copy of the caption
  std::string address;     // the scale's address
  BarState state = BarState::Waiting;
  int percent = 0;         // 0..100
  int retry = 0;           // the attempt's retry number (0: the first attempt)
  int retryLimit = 0;      // the most retries the job makes (0: no limit)
  const TDownloadThread* job = nullptr;  // cleared when the job ends
};

enum class BarChange {
  Added,    // bar: the new bar
  Updated,  // bar: its state or percent changed
  Ended,    // bar: its job ended (job reference cleared)
  Removed,  // bar: an ended job's bar, about to go
  Cleared,  // all bars removed; bar is null
  Batch,    // a bulk update ended; bar is null
};

class ProgressBarModel {
 public:
  using Listener = std::function<void(BarChange change, const ProgressBar* bar)>;

  // Bars keep their place: references stay valid until the bar is removed.
  const std::list<ProgressBar>& bars() const { return bars_; }
  int columns() const { return columns_; }
  void setColumns(int columns) { columns_ = columns < 1 ? 1 : columns; }

  // Listeners run on the main thread; they must not call the runner back.
  void addListener(Listener listener) { listeners_.push_back(std::move(listener)); }

  void beginUpdate() { ++updateDepth_; }
  void endUpdate();

  ProgressBar& add(std::string title, std::string caption, const TDownloadThread* job,
                   std::string address = {});
  // The bar of a job, or nullptr (a job whose bar is gone is ignored).
  ProgressBar* find(const TDownloadThread* job);
  void setState(ProgressBar& bar, BarState state);
  void setPercent(ProgressBar& bar, int percent);  // clamped to 0..100
  void setRetry(ProgressBar& bar, int retry, int limit);
  void clearJob(ProgressBar& bar);
  // Removes the bar with that id once its job has ended; a running job's
  // bar, or an id already gone, is left alone.
  void remove(int id);
  void clear();

 private:
  void notify(BarChange change, const ProgressBar* bar);

  std::list<ProgressBar> bars_;
  std::unordered_map<const TDownloadThread*, ProgressBar*> byJob_;
  std::vector<Listener> listeners_;
  int columns_ = 2;
  int updateDepth_ = 0;
  int nextId_ = 1;
};

}  // namespace steelyard::jobs
