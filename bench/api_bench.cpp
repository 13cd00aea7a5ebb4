// The HTTP service. PUT /api/v1/plus of 100,000 PLUs over loopback beside
// `plu import` of the same rows from a delimited file (goal: the PUT within
// twice the import). Each iteration of either writes the other of two
// versions of the rows that differ in every price, so every row is changed
// and gets a row version and its trail line, as a morning's price push does.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bench_support.h"
#include "core/api/routes.h"
#include "core/api/rows.h"
#include "core/api/service.h"
#include "core/api/tokens.h"
#include "core/exchange/plu_import.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"

using namespace steelyard;

namespace {

constexpr int kPlus = 100000;

// The rows, version 0 or 1 of their prices, as a delimited file the import
// settings map and as the JSON body of a PUT.
struct Rows {
  static double price(int i, int version) { return (i % 997 + version * 5) / 10.0 + 0.1; }

  static void writeFile(const std::filesystem::path& path, int version) {
    std::ofstream file(path, std::ios::binary);
    for (int i = 1; i <= kPlus; ++i)
      file << i << ",Article " << i << " 苹果," << i % 3 << ',' << price(i, version) << ",salt;water;sugar,"
           << 2000000 + i << "\r\n";
  }

  static std::string body(int version) {
    api::Json rows = api::Json::array();
    for (int i = 1; i <= kPlus; ++i)
      rows.push_back({{"PLUNO", i},
                      {"PLUNAME", "Article " + std::to_string(i) + " 苹果"},
                      {"MARK", i % 3},
                      {"SLPRC", price(i, version)},
                      {"INGRE", "salt;water;sugar"},
                      {"BARCODES", {std::to_string(2000000 + i)}}});
    return rows.dump();
  }
};

// The bench station with the delimited import's columns of the files below.
struct Station : bench::BenchStation {
  Station() : BenchStation("sy-api-bench") { bench::enableImportColumns(settings); }
  store::TXDBConfig settings;
};

api::ServiceOptions loopbackAnyPort() {
  api::ServiceOptions options;
  options.port = 0;
  return options;
}

void BM_PluImport100k(benchmark::State& state) {
  Station station;
  const std::filesystem::path files[] = {station.folder.root() / "plu0.txt",
                                         station.folder.root() / "plu1.txt"};
  for (int v = 0; v < 2; ++v) Rows::writeFile(files[v], v);
  int next = 0;
  for (auto _ : state) {
    station.settings.ImportConfig.FileName = files[next].string();
    next = 1 - next;
    const auto n = exchange::RunPLUImport(station.database->mainConnection(), station.folder.configFile(),
                                          station.settings, exchange::PluImportKind::Merge);
    if (n != kPlus) state.SkipWithError("the import did not write every row");
  }
  state.SetItemsProcessed(state.iterations() * kPlus);
}

void BM_PutPlus100k(benchmark::State& state) {
  Station station;
  const std::string token = api::addToken(station.database->mainConnection(), "bench", api::kPluWrite);
  api::Service service(station.folder, *station.database, loopbackAnyPort());
  const int port = service.bind();
  std::thread serving([&] { service.run(); });
  const std::string bodies[] = {Rows::body(0), Rows::body(1)};
  httplib::Client client("127.0.0.1", port);
  client.set_bearer_token_auth(token);
  client.set_read_timeout(600, 0);
  int next = 0;
  for (auto _ : state) {
    const auto r = client.Put("/api/v1/plus", bodies[next], "application/json");
    next = 1 - next;
    if (!r || r->status != 200) state.SkipWithError(r ? r->body.c_str() : "no answer");
  }
  state.SetItemsProcessed(state.iterations() * kPlus);
  state.counters["body_MB"] = static_cast<double>(bodies[0].size()) / 1e6;
  service.stop();
  serving.join();
}

}  // namespace

// Wall time: the PUT is written on the service's thread, not the client's.
BENCHMARK(BM_PluImport100k)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_PutPlus100k)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK_MAIN();
