#pragma once
// A token bucket per client (a token's name, or the address of a request
// without a valid token): each holds up to `burst` requests and refills at
// `perSecond`. Thread-safe. Buckets that are full again are forgotten once
// many clients were seen, so a flood from many addresses cannot grow it
// without bound.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace steelyard::api {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // perSecond 0: no limit.
  RateLimiter(std::int64_t perSecond, std::int64_t burst);

  // 0 when the client may go on (its request is counted), else the whole
  // seconds until it may (for Retry-After).
  int take(const std::string& client, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double level;
    Clock::time_point at;
  };
  double levelAt(const Bucket& b, Clock::time_point now) const;

  double perSecond_;
  double burst_;
  std::mutex lock_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace steelyard::api
