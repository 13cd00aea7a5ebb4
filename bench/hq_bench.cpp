// Head office sync against a real PostgreSQL server started here (as the
// tests start it): a push of 1,000,000 sale lines (250,000 transactions of
// four lines) from one station, as the store's role (row-level security
// on); a pull of 100,000 PLU changes with the chain's departments, groups
// and tax rates and 20,000 zone promotions into a station without PLUs; a
// pull of 10,000 PLU deletes; an empty pull and push round against a zone
// of 100,000 PLUs; and head office's import of a 20,000-PLU file into a
// zone beside the station's own import of the same file. Each runs once per
// repetition on fresh data (the round: many times on the same data).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "../tests/hq/pg_server.h"
#include "bench_support.h"
#include "core/content/sale_writer.h"
#include "core/exchange/plu_import.h"
#include "core/hq/head_office.h"
#include "core/hq/station_sync.h"
#include "core/store/transaction_guard.h"

using namespace steelyard;

namespace {

// 250,000 transactions × 4 lines = 1,000,000 sale lines per push.
constexpr int kTransactions = 250000;
constexpr int kLinesPerTransaction = 4;
constexpr int kPluChanges = 100000;
// Promotions go on PLU 5n for n = 1..20,000, that is PLUs 5 to 100,000, every fifth one.
constexpr int kPromotions = 20000;
// The PLUs marked deleted are 1 to 10,000, as selected by pluno <= kDeletes.
constexpr int kDeletes = 10000;
constexpr int kImportPlus = 20000;

// The server starts on the first call. The static initializer runs initSchema exactly once, on
// that same first call, and later calls return the running server.
testing::PgServer& server() {
  static testing::PgServer s;
  static const bool ready = [] {
    hq::PgConnection pg(s.url());
    hq::initSchema(pg);
    return true;
  }();
  (void)ready;
  return s;
}

// Store 1's connection, as its station logs in with the store's code.
hq::PgConnection storeConnection() {
  // The store is added once per process, and its returned code is reused for every connection.
  static const std::string code = [] {
    hq::PgConnection pg(server().url());
    return hq::addStore(pg, 1, 1, "bench");
  }();
  // Each call opens a new connection under store 1's role, logging in with its code.
  return hq::PgConnection(server().url(), hq::storeRole(1), code);
}

// Writes all kTransactions sales in one transaction. The time of transaction i is hour 8 + i % 12,
// minute i % 60 and second i % 59; for example, i = 61 gives 09:01:02. Machines cycle 1..20 and
// PLUs 1 + (i × line) % 20,000.
void fillSales(store::Connection& c) {
  content::SaleWriter writer(c);
  store::TransactionGuard tx(c);
  for (int i = 1; i <= kTransactions; ++i) {
    content::SaleRecord s;
    s.serialNo = static_cast<std::uint32_t>(i);
    s.type = content::kSaleTypeSale;
    const auto u = static_cast<unsigned>(i);
    s.when = {{2026, 12, 13}, {8 + u % 12, u % 60, u % 59}};
    s.machineNo = 1 + i % 20;
    for (int line = 1; line <= kLinesPerTransaction; ++line) {
      content::SaleItem item;
      item.lineNo = line;
      item.pluNo = 1 + (i * line) % 20000;
      item.pluName = "PLU";
      item.unitPrice = link::Amount::fromUnits(25900);
      item.quantity = link::Amount::fromUnits(5120);
      item.netAmount = link::Amount::fromUnits(13261);
      s.items.push_back(item);
    }
    writer.store(s);
  }
  tx.commit();
}

// Emptying the server's sale tables, building and filling a fresh local station and preparing its
// sync tables all run paused. Only pushSales is timed.
void BM_PushSaleLines(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    hq::PgConnection(server().url()).exec("truncate sy_sale_head, sy_sale_line, sy_sale_pay");
    hq::PgConnection pg = storeConnection();
    bench::BenchStation station("sy-hq-push");
    store::Connection& local = station.database->mainConnection();
    fillSales(local);
    hq::ensureSyncTables(local);
    state.ResumeTiming();
    const hq::PushResult r = hq::pushSales(pg, local, 1);
    if (r.sent != kTransactions) state.SkipWithError("not every transaction was sent");
  }
  // kIsRate divides by the measured time, which excludes paused time. With one iteration,
  // 1,000,000 lines over the push's seconds gives lines per second.
  state.counters["lines/s"] = benchmark::Counter(
      double(kTransactions) * kLinesPerTransaction * state.iterations(), benchmark::Counter::kIsRate);
}

// Zone 1 afresh: the PLUs, every fifth promoted, and the chain's tables.
void fillZone(hq::PgConnection& pg) {
  // Truncating first lets every call leave the same rows, since fillZone runs once per iteration.
  pg.exec("truncate sy_plu, sy_promo, sy_dept, sy_group, sy_tax");
  // The count is passed as text and cast with ::int. As an example of the price, n = 12345 gives
  // 3345 / 100.0 + 0.5 = 33.95; the barcode is 2000000 + n as text.
  pg.exec(
      "insert into sy_plu(zone_no, pluno, pluname, itemcode, grpno, slprc, barcodes) "
      "select 1, n, 'PLU ' || n, n::text, n % 50, (n % 9000) / 100.0 + 0.5, array[(2000000 + n)::text] "
      "from generate_series(1, $1::int) n",
      {std::to_string(kPluChanges)});
  pg.exec(
      "insert into sy_promo(zone_no, pluno, subtype, discrat, mmxprc, bdat, edat, btime, etime) "
      "select 1, 5 * n, n % 2, 10, 1 + n % 50, '2026-12-01', '2026-12-31', '00:00:00', '23:59:59' "
      "from generate_series(1, $1::int) n",
      {std::to_string(kPromotions)});
  // The 50 departments, 500 groups and 10 tax rates match the {50, 500, 10} the pull benchmark
  // expects in tableRows.
  pg.exec("insert into sy_dept(dptno, name) select n, 'Dept ' || n from generate_series(1, 50) n");
  pg.exec(
      "insert into sy_group(grpno, name, dptno) select n, 'Group ' || n, 1 + n % 50 from generate_series(1, "
      "500) n");
  pg.exec("insert into sy_tax(taxno, taxrate, taxtype) select n, n, n % 2 from generate_series(1, 10) n");
}

// Zone filling and a station with no PLUs are set up untimed. The timed pull uses a plain server
// connection, not the store's role.
void BM_PullPluChanges(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    hq::PgConnection pg(server().url());
    fillZone(pg);
    bench::BenchStation station("sy-hq-pull");
    state.ResumeTiming();
    const hq::PullResult r =
        hq::pullChanges(pg, station.database->mainConnection(), station.folder.configFile(), 1);
    if (r.updated != kPluChanges || r.promotions != kPromotions || r.tableRows != std::vector{50, 500, 10})
      state.SkipWithError("not every row was pulled");
  }
  state.counters["PLUs/s"] =
      benchmark::Counter(double(kPluChanges) * state.iterations(), benchmark::Counter::kIsRate);
}

// The untimed part fills the zone, pulls it all once and marks PLUs 1..10,000 deleted. The timed
// second pull should then report exactly those 10,000 as deleted.
void BM_PullPluDeletes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    hq::PgConnection pg(server().url());
    fillZone(pg);
    bench::BenchStation station("sy-hq-delete");
    store::Connection& local = station.database->mainConnection();
    hq::pullChanges(pg, local, station.folder.configFile(), 1);
    pg.exec("update sy_plu set deleted = true where pluno <= $1", {std::to_string(kDeletes)});
    state.ResumeTiming();
    const hq::PullResult r = hq::pullChanges(pg, local, station.folder.configFile(), 1);
    if (r.deleted.size() != kDeletes) state.SkipWithError("not every delete was pulled");
  }
  state.counters["PLUs/s"] =
      benchmark::Counter(double(kDeletes) * state.iterations(), benchmark::Counter::kIsRate);
}

// Nothing changed on either side: what every station's timer costs head
// office most of the time.
void BM_EmptyPullPushRound(benchmark::State& state) {
  // Set up once: after the first full pull, and with a station that has no sales, all 200
  // iterations repeat the same round on unchanged data.
  hq::PgConnection admin(server().url());
  fillZone(admin);
  bench::BenchStation station("sy-hq-round");
  store::Connection& local = station.database->mainConnection();
  hq::PgConnection pg = storeConnection();
  hq::pullChanges(pg, local, station.folder.configFile(), 1);
  for (auto _ : state) {
    const hq::PullResult pulled = hq::pullChanges(pg, local, station.folder.configFile(), 1);
    const hq::PushResult pushed = hq::pushSales(pg, local, 1);
    // Any pulled change or sent transaction means the round did work, and the run is marked
    // failed.
    if (pulled.changed() || pushed.sent != 0) state.SkipWithError("the round was not empty");
  }
}

// The station's import settings and a delimited file of kImportPlus PLUs.
struct ImportFile {
  ImportFile() {
    // The file goes into the station's folder. Columns 0 to 4 are enabled in the order each line
    // is written; for example, i = 1234 writes "1234,Article 1234 苹果,1,23.7,2001234".
    settings.ImportConfig.FileName = (station.root / "plu.txt").string();
    const std::pair<const char*, int> columns[] = {{"PLU", 0}, {"PLUNAME", 1}, {"WGHFlag", 2}, {"PRICE", 3},
                                                   {"BCDList", 4}};
    for (const auto& [item, sequence] : columns) {
      settings.ImportConfig.Item(item)->SetEnabled(true);
      settings.ImportConfig.Item(item)->Sequence = sequence;
    }
    // Binary mode writes "\r\n" unchanged.
    std::ofstream file(settings.ImportConfig.FileName, std::ios::binary);
    for (int i = 1; i <= kImportPlus; ++i)
      file << i << ",Article " << i << " 苹果," << i % 3 << ',' << (i % 997) / 10.0 << ',' << 2000000 + i
           << "\r\n";
  }
  // Members are built before the constructor body runs, so station.root is ready when the file
  // name is set.
  bench::BenchStation station{"sy-hq-import"};
  store::TXDBConfig settings;
};

void BM_StationPluImport(benchmark::State& state) {
  const ImportFile file;
  for (auto _ : state) {
    state.PauseTiming();
    // A new, empty station for each import is built untimed, so every import starts from the same
    // state.
    bench::BenchStation station("sy-hq-station-import");
    state.ResumeTiming();
    if (exchange::RunPLUImport(station.database->mainConnection(), station.folder.configFile(), file.settings) !=
        kImportPlus)
      state.SkipWithError("not every PLU was imported");
  }
  state.counters["PLUs/s"] =
      benchmark::Counter(double(kImportPlus) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_HeadOfficePluImport(benchmark::State& state) {
  const ImportFile file;
  hq::PgConnection pg(server().url());
  for (auto _ : state) {
    state.PauseTiming();
    // This truncate empties sy_plu for every zone, not only zone 2, before each untimed reset.
    pg.exec("truncate sy_plu");
    state.ResumeTiming();
    if (hq::importPlus(pg, 2, file.settings) != kImportPlus) state.SkipWithError("not every PLU was imported");
  }
  state.counters["PLUs/s"] =
      benchmark::Counter(double(kImportPlus) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

// Each benchmark runs one wall-clock-timed iteration on fresh data, except the round, which runs
// 200 times on the same data.
BENCHMARK(BM_PushSaleLines)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PullPluChanges)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PullPluDeletes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EmptyPullPushRound)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
BENCHMARK(BM_StationPluImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HeadOfficePluImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  // Checked before any benchmark runs, because server() starts the server lazily on first use.
  if (!testing::PgServer::available()) {
    std::fprintf(stderr, "PostgreSQL 15 server programs are not installed (scripts/setup-deps)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
