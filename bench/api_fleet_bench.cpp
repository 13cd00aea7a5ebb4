// The fleet's endpoints under load, over real HTTP on loopback:
// - SalesFeed: GET /api/v1/sales of a journal of 1,000,000 lines in one
//   answer, streamed; lines/s and the process's peak memory while it runs
//   (target: 100,000 lines/s or more, memory bounded);
// - ScalesPolling: 100 clients polling GET /api/v1/scales at once while a
//   download to every simulated scale runs again and again; the 99th
//   percentile of their latencies (target: under 50 ms). Each client asks
//   every 250 ms (a dashboard's pace, 400 requests/s in all), and in a
//   second run as fast as it can (the service's ceiling on two cores).
//   The clients connect first (their first answers are connect_max_ms)
//   and poll from one instant once the download runs.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "core/api/service.h"
#include "core/api/tokens.h"
#include "core/content/plu_defaults.h"
#include "core/content/plu_post.h"
#include "core/content/sale_writer.h"
#include "core/store/audit_trail.h"
#include "core/store/scale_table.h"
#include "core/store/station_options.h"
#include "core/store/transaction_guard.h"
#include "core/store/xdb_config.h"
#include "sim/simulator.h"

namespace {

using namespace steelyard;
using Clock = std::chrono::steady_clock;

constexpr int kLinesPerSale = 5;
constexpr int kSaleLines = 1'000'000;
constexpr int kPollers = 100;
constexpr int kScales = 20;

// The process's resident memory in kB: now, and its peak since the last reset.
long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
  return 0;
}
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The service over a bench station, on an ephemeral loopback port.
struct ServedStation {
  explicit ServedStation(const std::string& stem) : station(stem) {}
  void start() {
    api::ServiceOptions options;
    options.port = 0;  // any free one
    service = std::make_unique<api::Service>(station.folder, *station.database, options);
    port = service->bind();
    thread = std::thread([this] { service->run(); });
  }
  ~ServedStation() {
    if (!service) return;
    service->stop();
    thread.join();
  }
  bench::BenchStation station;
  std::unique_ptr<api::Service> service;
  std::thread thread;
  int port = 0;
};

void SalesFeed(benchmark::State& state) {
  ServedStation served("sy-api-sales-bench");
  {
    store::Connection& c = served.station.database->mainConnection();
    store::TransactionGuard tx(c);
    content::SaleWriter writer(c);
    for (unsigned n = 0; n < kSaleLines / kLinesPerSale; ++n) {
      content::SaleRecord sale;
      sale.serialNo = n + 1;
      sale.machineNo = 1;
      sale.when = {{2026, 1 + n / 200'000 % 12, 1 + n / 10'000 % 28}, {n / 3600 % 24, n / 60 % 60, n % 60}};
      sale.memberName = "会员";
      for (int line = 1; line <= kLinesPerSale; ++line) {
        content::SaleItem item;
        item.lineNo = line;
        item.pluNo = 1000 + line;
        item.pluName = "苹果 " + std::to_string(line);
        item.quantity = link::Amount::fromUnits(12'345);
        item.unitPrice = link::Amount::fromUnits(59'900);
        item.netAmount = link::Amount::fromUnits(73'946);
        sale.items.push_back(item);
      }
      content::SalePayment pay;
      pay.lineNo = 1;
      pay.amount = link::Amount::fromUnits(369'730);
      sale.payments.push_back(pay);
      writer.store(sale);
    }
    tx.commit();
  }
  const std::string token = api::addToken(served.station.database->mainConnection(), "bench", api::kSalesRead);
  served.start();
  std::size_t bytes = 0;
  long peakKb = 0, beforeKb = 0;
  for (auto _ : state) {
    beforeKb = statusKb("VmRSS:");
    resetPeakMemory();
    httplib::Client client("127.0.0.1", served.port);
    client.set_read_timeout(600);
    bytes = 0;
    const auto r = client.Get("/api/v1/sales?after=0&limit=1000000", {{"Authorization", "Bearer " + token}},
                              [&](const char*, std::size_t size) {
                                bytes += size;
                                return true;
                              });
    if (!r || r->status != 200) state.SkipWithError("the sales feed failed");
    peakKb = statusKb("VmHWM:");
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(kSaleLines) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
  state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["rss_before_MB"] = static_cast<double>(beforeKb) / 1024;
  state.counters["rss_peak_MB"] = static_cast<double>(peakKb) / 1024;
}
BENCHMARK(SalesFeed)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void ScalesPolling(benchmark::State& state) {
  ServedStation served("sy-api-poll-bench");
  std::vector<std::string> addresses;
  for (int i = 1; i <= kScales; ++i) addresses.push_back("127.0.40." + std::to_string(i));
  sim::SimulatorOptions options;
  options.addresses = addresses;
  options.port = 0;
  options.root = served.station.root / "sim";
  sim::Simulator simulator(options);
  simulator.start();
  {
    store::Connection& c = served.station.database->mainConnection();
    for (int i = 0; i < kScales; ++i) {
      store::ScaleRecord scale;
      scale.scaleNo = i + 1;
      scale.address = addresses[i] + ":" + std::to_string(simulator.port(addresses[i]));
      store::addScale(c, scale);
    }
    store::TXDBConfig config;
    for (int no = 1; no <= 2000; ++no) {
      content::PluRecord p = content::newPluRecord(config);
      p.PLUNO = no;
      p.PLUNAME = "PLU " + std::to_string(no);
      content::postPlu(c, served.station.folder.configFile(), p, content::PluPost::Insert);
    }
  }
  const std::string token =
      api::addToken(served.station.database->mainConnection(), "bench", api::kFleetRead | api::kJobsWrite);
  // One token for every poller: no rate limit (0), and a worker per client
  // (a kept-alive connection holds its worker).
  store::writeStationOption(served.station.folder, "Api.RequestsPerSecond", "0");
  store::writeStationOption(served.station.folder, "Api.Threads", "128");
  served.start();
  const httplib::Headers auth{{"Authorization", "Bearer " + token}};

  // The fleet download, again and again while the clients poll.
  std::atomic<bool> polling{true};
  std::atomic<int> runs{0};
  std::atomic<bool> started{false}, refused{false};
  std::thread downloads([&] {
    httplib::Client client("127.0.0.1", served.port);
    while (polling) {
      const auto r = client.Post("/api/v1/downloads", auth, R"({"scales": "all", "mode": "all"})", "application/json");
      if (!r || r->status != 202) {
        refused = true;
        started = true;
        break;
      }
      const std::string job = "/api/v1/jobs/" + std::to_string(nlohmann::json::parse(r->body)["job"].get<int>());
      started = true;
      while (polling) {
        const auto run = client.Get(job, auth);
        if (!run || nlohmann::json::parse(run->body)["state"] != "running") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ++runs;
    }
  });

  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::chrono::milliseconds period(state.range(0));
  std::vector<double> latencies;
  double connectMax = 0;
  std::atomic<int> failures{0};
  for (auto _ : state) {
    std::vector<std::vector<double>> each(kPollers);
    std::vector<double> connects(kPollers);
    std::vector<std::thread> clients;
    // Every client connects and asks once; then all poll from one instant,
    // as a crowd of dashboards already open does.
    std::atomic<int> connected{0};
    for (int i = 0; i < kPollers; ++i)
      clients.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", served.port);
        client.set_read_timeout(30);
        auto ask = [&] {
          const auto began = Clock::now();
          const auto r = client.Get("/api/v1/scales", auth);
          if (!r || r->status != 200) ++failures;
          return std::pair(began, std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        };
        connects[i] = ask().second;
        ++connected;
        while (connected < kPollers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
          const auto [began, ms] = ask();
          each[i].push_back(ms);
          if (period.count()) std::this_thread::sleep_until(began + period);
        }
      });
    for (auto& t : clients) t.join();
    for (const auto& l : each) latencies.insert(latencies.end(), l.begin(), l.end());
    connectMax = std::max(connectMax, *std::max_element(connects.begin(), connects.end()));
  }
  polling = false;
  downloads.join();
  if (refused) state.SkipWithError("the fleet download was refused");
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) { return latencies.empty() ? 0 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]; };
  state.counters["requests"] = static_cast<double>(latencies.size());
  state.counters["failures"] = failures.load();
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = at(1.0);
  state.counters["connect_max_ms"] = connectMax;
  state.counters["download_runs"] = runs.load();
  simulator.stop();
}
BENCHMARK(ScalesPolling)->Arg(250)->Arg(0)->ArgName("period_ms")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
