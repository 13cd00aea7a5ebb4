/*
 * Keeps the bars in a list plus a map from job to bar, and tells every listener of each change as
 * it happens. Setters notify only when a value really changes. beginUpdate and endUpdate nest, and
 * the outermost endUpdate adds one Batch notice, while each change inside still sends its own. A
 * bar stays linked to its job until clearJob drops the link from both bar and map, and only after
 * that will remove take the bar.
 */
#include "core/jobs/progress_bars.h"

#include <algorithm>

#include "core/i18n/mainconsts.h"

namespace steelyard::jobs {

std::string_view barStateName(BarState state) {
  switch (state) {
    case BarState::Waiting: return mainconsts::text(mainconsts::Id::str_barstate_waiting);
    case BarState::Testing: return mainconsts::text(mainconsts::Id::str_barstate_testing);
    case BarState::Normal: return mainconsts::text(mainconsts::Id::str_barstate_normal);
    case BarState::Error: return mainconsts::text(mainconsts::Id::str_barstate_error);
  }
  // An enum value outside the four cases gives an empty view.
  return {};
}

void ProgressBarModel::notify(BarChange change, const ProgressBar* bar) {
  for (const auto& listener : listeners_) listener(change, bar);
}

void ProgressBarModel::endUpdate() {
  // An endUpdate without a matching beginUpdate leaves the depth at 0 and sends nothing.
  if (updateDepth_ > 0 && --updateDepth_ == 0) notify(BarChange::Batch, nullptr);
}

ProgressBar& ProgressBarModel::add(std::string title, std::string caption, const TDownloadThread* job,
                                   std::string address) {
  ProgressBar bar;
  bar.id = nextId_++;
  bar.title = std::move(title);
  // The hint is copied before the caption is moved, or it would come out empty.
  bar.hint = caption;
  bar.caption = std::move(caption);
  bar.job = job;
  bar.address = std::move(address);
  bars_.push_back(std::move(bar));
  // std::list keeps each element in place, so this stored pointer stays valid while other bars
  // come and go.
  if (job) byJob_[job] = &bars_.back();
  notify(BarChange::Added, &bars_.back());
  return bars_.back();
}

ProgressBar* ProgressBarModel::find(const TDownloadThread* job) {
  auto it = byJob_.find(job);
  return it == byJob_.end() ? nullptr : it->second;
}

void ProgressBarModel::setState(ProgressBar& bar, BarState state) {
  if (bar.state == state) return;
  bar.state = state;
  notify(BarChange::Updated, &bar);
}

void ProgressBarModel::setPercent(ProgressBar& bar, int percent) {
  // For example, 150 becomes 100 and -5 becomes 0; a clamped value equal to the current one sends
  // no notice.
  percent = std::clamp(percent, 0, 100);
  if (bar.percent == percent) return;
  bar.percent = percent;
  notify(BarChange::Updated, &bar);
}

void ProgressBarModel::setRetry(ProgressBar& bar, int retry, int limit) {
  if (bar.retry == retry && bar.retryLimit == limit) return;
  bar.retry = retry;
  bar.retryLimit = limit;
  notify(BarChange::Updated, &bar);
}

void ProgressBarModel::clearJob(ProgressBar& bar) {
  if (bar.job) byJob_.erase(bar.job);
  bar.job = nullptr;
  notify(BarChange::Ended, &bar);
}

void ProgressBarModel::remove(int id) {
  const auto it = std::find_if(bars_.begin(), bars_.end(), [id](const ProgressBar& bar) { return bar.id == id; });
  if (it == bars_.end() || it->job) return;
  // Listeners hear of the removal while the bar still exists, so they can still read it.
  notify(BarChange::Removed, &*it);
  bars_.erase(it);
}

void ProgressBarModel::clear() {
  bars_.clear();
  byJob_.clear();
  notify(BarChange::Cleared, nullptr);
}

}  // namespace steelyard::jobs
