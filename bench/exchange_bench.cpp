// The PLU import of 100,000 delimited lines (with the audit trail on, as
// stations run, and off, to show what the trail costs; from a file sorted by
// PLU and from a shuffled one, whose PLUs the trail links one by one), the
// import of 100,000 lines that changes every PLU's price (the trail keeps
// each old -> new price; goal: at most 15 % above the run without it) and
// the CSV export of 100,000 PLUs, each into / from a real database file in a
// temporary data folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include "bench_support.h"
#include "core/exchange/plu_export.h"
#include "core/exchange/plu_import.h"
#include "core/store/audit_trail.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"

using namespace steelyard;

namespace {

constexpr int kPlus = 100000;

// The bench station with a delimited file of kPlus PLUs to import.
struct Station : bench::BenchStation {
  explicit Station(bool sorted = true, int priceShift = 0) : BenchStation("sy-bench") {
    settings.ImportConfig.FileName = (folder.root() / "plu.txt").string();
    bench::enableImportColumns(settings);
    std::vector<int> order(kPlus);
    std::iota(order.begin(), order.end(), 1);
    if (!sorted) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::ofstream file(settings.ImportConfig.FileName, std::ios::binary);
    for (const int i : order)
      file << i << ",Article " << i << " 苹果," << i % 3 << ',' << (i % 997 + priceShift) / 10.0
           << ",salt;water;sugar," << 2000000 + i << "\r\n";
  }
  store::TXDBConfig settings;
};

void BM_ImportDelimited100k(benchmark::State& state) {
  Station station(state.range(1) != 0);
  store::setAuditRecordingForBench(state.range(0) != 0);
  for (auto _ : state) {
    const auto n = exchange::RunPLUImport(station.database->mainConnection(), station.folder.configFile(),
                                          station.settings, exchange::PluImportKind::ReplaceAll);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kPlus);
  store::setAuditRecordingForBench(true);
}

// Each iteration imports the other of two files that differ in every price.
void BM_ImportPriceChange100k(benchmark::State& state) {
  Station station;
  const std::filesystem::path files[] = {station.settings.ImportConfig.FileName,
                                         station.folder.root() / "plu-changed.txt"};
  {
    Station changed(true, 1);
    std::filesystem::copy_file(changed.settings.ImportConfig.FileName, files[1]);
  }
  exchange::RunPLUImport(station.database->mainConnection(), station.folder.configFile(), station.settings);
  store::setAuditRecordingForBench(state.range(0) != 0);
  int next = 1;
  for (auto _ : state) {
    station.settings.ImportConfig.FileName = files[next].string();
    next = 1 - next;
    const auto n = exchange::RunPLUImport(station.database->mainConnection(), station.folder.configFile(),
                                          station.settings, exchange::PluImportKind::Merge);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kPlus);
  store::setAuditRecordingForBench(true);
}

void BM_ExportCsv100k(benchmark::State& state) {
  Station station;
  exchange::RunPLUImport(station.database->mainConnection(), station.folder.configFile(), station.settings);
  const std::string file = (station.folder.root() / "plu.csv").string();
  for (auto _ : state) {
    const auto n =
        exchange::ExportPLUList(station.database->mainConnection(), file, exchange::ExportFormat::Csv);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kPlus);
}

}  // namespace

BENCHMARK(BM_ImportDelimited100k)
    ->ArgNames({"trail", "sorted"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ImportPriceChange100k)
    ->ArgName("trail")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_ExportCsv100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
