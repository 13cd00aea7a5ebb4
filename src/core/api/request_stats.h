#pragma once
// Counts of the service's requests by route, method and status, and a
// latency histogram per route, for GET /metrics. Routes are the patterns the
// handlers were added with (bounded), never raw paths; a request that matched
// none counts under "other". Thread-safe: every worker records into it.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

namespace steelyard::api {

class RequestStats {
 public:
  // Upper bounds of the latency buckets, in seconds (Prometheus' defaults).
  static constexpr std::array<double, 11> kBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

  void record(const std::string& method, const std::string& route, int status,
              std::chrono::nanoseconds latency);

  // Appends steelyard_api_requests_total and
  // steelyard_api_request_duration_seconds in Prometheus' text format.
  void writePrometheus(std::string& out) const;

 private:
  struct Latency {
    std::array<std::uint64_t, kBuckets.size()> buckets{};  // not cumulative
    std::uint64_t count = 0;
    double sum = 0;
  };
  mutable std::mutex lock_;
  std::map<std::tuple<std::string, std::string, int>, std::uint64_t> counts_;  // method, route, status
  std::map<std::pair<std::string, std::string>, Latency> latencies_;           // method, route
};

// A label value in Prometheus' text format: backslash, quote and newline escaped.
std::string prometheusLabel(std::string_view text);

}  // namespace steelyard::api
