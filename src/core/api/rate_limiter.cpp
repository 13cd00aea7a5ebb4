/*
 * This keeps a token bucket per client. levelAt refills a bucket lazily from the elapsed time,
 * capped at burst, and take spends one token or says how long to wait.
 */
#include "core/api/rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace steelyard::api {

namespace {
constexpr std::size_t kForgetAbove = 4096;
}

// A burst below 1 is raised to 1, so every client gets at least one request.
RateLimiter::RateLimiter(std::int64_t perSecond, std::int64_t burst)
    : perSecond_(static_cast<double>(perSecond)),
      burst_(static_cast<double>(std::max<std::int64_t>(burst, 1))) {}

double RateLimiter::levelAt(const Bucket& b, Clock::time_point now) const {
  return std::min(burst_, b.level + std::chrono::duration<double>(now - b.at).count() * perSecond_);
}

int RateLimiter::take(const std::string& client, Clock::time_point now) {
  if (perSecond_ <= 0) return 0;
  std::lock_guard guard(lock_);
  if (buckets_.size() > kForgetAbove && !buckets_.contains(client))
    std::erase_if(buckets_, [&](const auto& entry) { return levelAt(entry.second, now) >= burst_; });
  auto [it, added] = buckets_.try_emplace(client, Bucket{burst_, now});
  Bucket& b = it->second;
  b.level = levelAt(b, now);
  b.at = now;
  if (b.level >= 1) {
    b.level -= 1;
    return 0;
  }
  // A refused request takes no token. For example, at perSecond 2 and level 0.3, the wait is
  // ceil(0.7 / 2) = 1 second.
  return std::max(1, static_cast<int>(std::ceil((1 - b.level) / perSecond_)));
}

}  // namespace steelyard::api
