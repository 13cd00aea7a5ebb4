// 1,000 due scheduled price changes applied by one run, beside the PLU
// import of the same 1,000 prices (a merge), each in a catalogue of 1,000
// and of 100,000 PLUs, with the audit trail on as stations run. The goal:
// the run takes at most three times the import.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/content/plu_schedule.h"
#include "core/exchange/plu_import.h"
#include "core/exchange/schedule_import.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"

using namespace steelyard;

namespace {

constexpr int kChanges = 1000;

struct Station {
  explicit Station(int plus)
      : folder(std::filesystem::temp_directory_path() /
                   ("sy-bench-schedule-" + std::to_string(std::random_device{}())),
               store::DataFolder::Origin::Explicit) {
    folder.ensureFolders();
    database = std::make_unique<store::Database>(folder.databaseFile());
    database->CreateDatabaseIfMissing();
    settings.ImportConfig.FileName = (folder.root() / "plu.txt").string();
    const std::pair<const char*, int> columns[] = {{"PLU", 0}, {"PLUNAME", 1}, {"PRICE", 2}};
    for (const auto& [item, sequence] : columns) {
      settings.ImportConfig.Item(item)->SetEnabled(true);
      settings.ImportConfig.Item(item)->Sequence = sequence;
    }
    writeImport(plus, 1);
    exchange::RunPLUImport(conn(), folder.configFile(), settings, exchange::PluImportKind::ReplaceAll);
  }
  ~Station() {
    database.reset();
    std::filesystem::remove_all(folder.root());
  }
  store::Connection& conn() { return database->mainConnection(); }

  // PLUs 1..count (every step-th of the catalogue, so the changed rows are
  // spread over it), a price that differs from round to round.
  void writeImport(int count, int step, int round = 0) {
    std::ofstream file(settings.ImportConfig.FileName, std::ios::binary);
    for (int i = 1; i <= count; ++i)
      file << i * step << ",Article " << i * step << ',' << (i % 997 + round) / 10.0 << "\r\n";
  }
  // The same PLUs and prices as scheduled changes, due long ago.
  void schedule(int step, int round) {
    const auto file = folder.root() / "schedule.txt";
    {
      std::ofstream out(file, std::ios::binary);
      for (int i = 1; i <= kChanges; ++i)
        out << i * step << ",2020-01-01 06:00,SLPRC=" << (i % 997 + round) / 10.0 << "\n";
    }
    exchange::importScheduledChanges(conn(), folder.configFile(), file.string());
  }

  store::DataFolder folder;
  std::unique_ptr<store::Database> database;
  store::TXDBConfig settings;
};

void BM_ApplyDueChanges1000(benchmark::State& state) {
  const int plus = static_cast<int>(state.range(0));
  Station station(plus);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    station.schedule(plus / kChanges, ++round);
    state.ResumeTiming();
    const auto run = content::applyDueChanges(station.conn(), station.folder.configFile(), "2026-01-01 00:00");
    benchmark::DoNotOptimize(run);
  }
  state.SetItemsProcessed(state.iterations() * kChanges);
}

void BM_ImportSamePrices1000(benchmark::State& state) {
  const int plus = static_cast<int>(state.range(0));
  Station station(plus);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    station.writeImport(kChanges, plus / kChanges, ++round);
    state.ResumeTiming();
    const auto n = exchange::RunPLUImport(station.conn(), station.folder.configFile(), station.settings,
                                          exchange::PluImportKind::Merge);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kChanges);
}

}  // namespace

BENCHMARK(BM_ApplyDueChanges1000)->ArgName("plus")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportSamePrices1000)->ArgName("plus")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
