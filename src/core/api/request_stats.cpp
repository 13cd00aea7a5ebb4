/*
 * This counts answered requests by method, route and status, and keeps latency histograms by
 * method and route, both under one lock. writePrometheus renders both in the Prometheus text
 * format, with cumulative buckets plus sum and count.
 */
#include "core/api/request_stats.h"

#include <algorithm>

#include <fmt/format.h>

namespace steelyard::api {

void RequestStats::record(const std::string& method, const std::string& route, int status,
                          std::chrono::nanoseconds latency) {
  const double seconds = std::chrono::duration<double>(latency).count();
  // lower_bound picks the first bound at or above the latency, which matches the "le" meaning. The
  // bucket is computed before the lock is taken.
  const auto bucket = std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) - kBuckets.begin();
  std::lock_guard guard(lock_);
  ++counts_[{method, route, status}];
  auto& l = latencies_[{method, route}];
  // A latency above the last bound goes to no bucket and shows only in count and sum, which is the
  // +Inf line.
  if (bucket < static_cast<std::ptrdiff_t>(kBuckets.size())) ++l.buckets[bucket];
  ++l.count;
  l.sum += seconds;
}

void RequestStats::writePrometheus(std::string& out) const {
  std::lock_guard guard(lock_);
  out += "# HELP steelyard_api_requests_total Requests answered, by method, route and status.\n";
  out += "# TYPE steelyard_api_requests_total counter\n";
  for (const auto& [key, count] : counts_) {
    const auto& [method, route, status] = key;
    out += fmt::format("steelyard_api_requests_total{{method=\"{}\",route=\"{}\",status=\"{}\"}} {}\n",
                       prometheusLabel(method), prometheusLabel(route), status, count);
  }
  out += "# HELP steelyard_api_request_duration_seconds Time from a request's headers to its answer.\n";
  out += "# TYPE steelyard_api_request_duration_seconds histogram\n";
  for (const auto& [key, l] : latencies_) {
    const auto labels =
        fmt::format("method=\"{}\",route=\"{}\"", prometheusLabel(key.first), prometheusLabel(key.second));
    std::uint64_t cumulative = 0;
    // Buckets hold per-bound counts. The running total makes each "le" line cumulative, and the
    // +Inf line uses the full count.
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
      cumulative += l.buckets[i];
      out += fmt::format("steelyard_api_request_duration_seconds_bucket{{{},le=\"{}\"}} {}\n", labels,
                         kBuckets[i], cumulative);
    }
    out +=
        fmt::format("steelyard_api_request_duration_seconds_bucket{{{},le=\"+Inf\"}} {}\n", labels, l.count);
    out += fmt::format("steelyard_api_request_duration_seconds_sum{{{}}} {}\n", labels, l.sum);
    out += fmt::format("steelyard_api_request_duration_seconds_count{{{}}} {}\n", labels, l.count);
  }
}

std::string prometheusLabel(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Backslash and double quote get a backslash before them, and a newline becomes the two
    // characters \n, as Prometheus label values require.
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace steelyard::api
