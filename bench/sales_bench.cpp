// Sales collection from one simulated scale (in-process, loopback) holding
// 100,000 transactions of 3 lines and 1 payment, into a fresh database,
// against two references measured in the same run: the plain link reading
// the same file (no decoding, no database) and the database floor (the same
// rows inserted with prepared statements in one transaction). Then the
// summary by PLU and the journal XML export over 1,000,000 stored lines.
//
// The summary lines printed at the end give collection as a share of the
// plain link's rate and of the database floor's (goal: >= 0.9 of the floor).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "core/content/sale_jobs.h"
#include "core/content/sale_record.h"
#include "core/exchange/sales_export.h"
#include "core/exchange/sales_queries.h"
#include "core/jobs/main_thread_dispatcher.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"
#include "core/store/database.h"
#include "sim/simulator.h"

using namespace steelyard;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Number of sales records placed in the scale's file; collection and the plain link are each
// checked against it.
constexpr std::uint32_t kTransactions = 100000;
constexpr int kLinesPerTransaction = 3;
constexpr std::int64_t kSummaryLines = 1000000;
// PLU numbers run 1..kPlus. Since 7 and 2000 share no factor, over enough transactions every
// number occurs, and the summary expects exactly kPlus rows.
constexpr int kPlus = 2000;
constexpr const char* kAddress = "127.0.0.2";

// Multiplies by 100 before fromUnits, so money(250) passes 25,000 units.
link::Amount money(std::int64_t cents) { return link::Amount::fromUnits(cents * 100); }

// Transaction n: machine 2, one per minute from 2024-01-01, three lines of
// PLUs spread over kPlus numbers (the second weighed), one cash payment.
content::SaleRecord transaction(std::uint32_t n) {
  content::SaleRecord s;
  s.serialNo = n;
  s.type = content::kSaleTypeSale;
  const std::uint32_t minutes = n;
  // Transaction n falls on minute n: months advance every 28 × 1440 minutes and wrap after 12,
  // days cycle within 28, and the second repeats the minute. n = 100,000 gives 2024-03-14
  // 10:40:40. Every date stays inside 2024 and within wholeYear().
  s.when = {{2024, 1 + (minutes / (28 * 1440)) % 12, 1 + (minutes / 1440) % 28},
            {(minutes / 60) % 24, minutes % 60, n % 60}};
  s.stall = "A1";
  s.machineNo = 2;
  s.clerkNo = 1 + n % 7;
  s.invoiceNo = 240000 + n;
  s.memberNo = "M" + std::to_string(n % 1000);
  s.memberName = "王芳";
  std::int64_t total = 0;
  for (int line = 1; line <= kLinesPerTransaction; ++line) {
    content::SaleItem i;
    i.lineNo = line;
    i.status = line == 2 ? content::kLineWeighed : 0;
    i.pluNo = 1 + (n * 7 + static_cast<std::uint32_t>(line) * 131) % kPlus;
    i.departmentNo = 1 + i.pluNo % 9;
    i.groupNo = 1 + i.pluNo % 17;
    i.unitPrice = money(100 + i.pluNo % 900);
    i.quantity = line == 2 ? link::Amount::fromUnits(12350) : link::Amount::fromWhole(line);
    // Line amounts are 250, 500 and 750, so total is 1,500 and the single cash payment equals
    // their sum.
    i.netAmount = money(250 * line);
    // n*10 + line gives each line its own sales number, since a transaction has only 3 lines.
    i.salesNo = n * 10 + static_cast<std::uint32_t>(line);
    i.pluName = "商品 " + std::to_string(i.pluNo);
    // For PLU 139 this gives "2100013905".
    i.barcode = "2" + std::to_string(1000000 + i.pluNo) + "05";
    i.referenceCode = "R" + std::to_string(i.pluNo);
    total += 250 * line;
    s.items.push_back(std::move(i));
  }
  content::SalePayment p;
  p.lineNo = 1;
  p.method = 1;
  p.amount = money(total);
  s.payments.push_back(p);
  return s;
}

fs::path scratchFolder(const std::string& stem) {
  std::random_device rd;
  // A random suffix gives each iteration and each run its own folder. create_directories throws if
  // the folder cannot be made.
  const fs::path dir = fs::temp_directory_path() / (stem + "-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

// Each benchmark's transactions and seconds over all its iterations, for
// the summary lines.
struct Totals {
  double transactions = 0;
  double seconds = 0;
  double rate() const { return transactions / seconds; }
};
// Keyed by the label passed to report(); main() prints shares only for labels present here.
std::map<std::string, Totals> g_totals;

double threadLoad() {
  double load = 0;
  // Reads the first field of /proc/loadavg, the system's 1-minute load average. It stays 0 if the
  // file is missing or unreadable.
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

long peakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is the process's high-water mark in kilobytes. It never falls, so later
  // readings can only rise.
  return usage.ru_maxrss;
}

// Unlike the totals, the transactions_per_s counter is this iteration's rate; the totals feed
// main's summary.
void report(benchmark::State& state, const std::string& name, double seconds, double transactions) {
  state.SetIterationTime(seconds);
  Totals& totals = g_totals[name];
  totals.transactions += transactions;
  totals.seconds += seconds;
  state.counters["transactions_per_s"] = transactions / seconds;
  state.counters["loadavg_1min"] = threadLoad();
}

// The scale with its 100,000 transactions, made once.
struct SalesScale {
  // The default member initializer runs before the constructor body, so the folder exists when the
  // simulator's root is set under it.
  fs::path root = scratchFolder("sy-sales-bench");
  std::unique_ptr<sim::Simulator> sim;
  std::size_t imageBytes = 0;
  SalesScale() {
    sim::SimulatorOptions o;
    o.addresses = {kAddress};
    o.port = 0;
    o.root = root / "sim";
    sim = std::make_unique<sim::Simulator>(o);
    sim->start();
    link::MemoryStream image, body;
    for (std::uint32_t n = 1; n <= kTransactions; ++n) {
      // The body is cleared before each encode so no earlier transaction's bytes leak in.
      // WriteRecordImage appends to image, which grows into one file of all transactions numbered
      // 1..kTransactions.
      body.clear();
      content::encodeSale(transaction(n), link::kStationProtocolVersion, body);
      link::WriteRecordImage(image, n, body.bytes());
    }
    imageBytes = image.bytes().size();
    // The whole file goes straight into the scale's sales file. This happens once, outside any
    // timed span, on the first call to salesScale().
    sim->scale(kAddress).putFileImage(link::kFileSales, image.bytes());
  }
  ~SalesScale() {
    sim->stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The jobs take the scale as one "address:port" string.
  std::string address() const { return std::string(kAddress) + ":" + std::to_string(sim->port()); }
};

SalesScale& salesScale() {
  static SalesScale s;
  return s;
}

// The plain link: file 48 read record by record, each record only counted.
void BM_PlainLinkRead(benchmark::State& state) {
  SalesScale& scale = salesScale();
  for (auto _ : state) {
    link::TTCPClient client;
    client.SetRemote(kAddress, scale.sim->port());
    // A new connection per iteration, made before the clock starts, so connecting is left out of
    // the time.
    client.RequireConnected();
    std::uint32_t count = 0;
    const auto start = Clock::now();
    link::ScaleReadFile(client, link::kFileSales, link::kSelectorGeneric, link::kStationProtocolVersion,
                        [&](std::uint32_t, std::span<const std::uint8_t>, bool&) { ++count; });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (count != kTransactions) state.SkipWithError("records missing");
    report(state, "plain link", seconds, count);
  }
  // Average bytes per record image, head included.
  state.counters["record_bytes"] = static_cast<double>(scale.imageBytes) / kTransactions;
}
BENCHMARK(BM_PlainLinkRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The collection job, start to end, into a new database each time.
void BM_CollectSales(benchmark::State& state) {
  SalesScale& scale = salesScale();
  static jobs::DirectDispatcher direct;
  for (auto _ : state) {
    const fs::path dir = scratchFolder("sy-sales-bench-db");
    // A new database per iteration, so each collection inserts into empty tables.
    auto database = std::make_shared<store::Database>(dir / "MainData.db");
    database->CreateDatabaseIfMissing();
    content::TUploadSaleDataThread job(scale.address(), 1, jobs::JobValue(database), jobs::JobValue{});
    job.setDispatcher(&direct);
    // Default settings, unlike the link-only path with its own counting.
    job.setSettings(std::make_shared<const jobs::JobSettings>());
    const auto start = Clock::now();
    job.start();
    job.waitFor();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Fails unless the job succeeded and stored exactly kTransactions; the time is reported either
    // way.
    if (!job.succeeded() || job.storedCount() != static_cast<int>(kTransactions))
      state.SkipWithError("collection incomplete");
    report(state, "collection", seconds, job.storedCount());
    // Connections are closed before the folder is removed so the database files are released
    // first.
    database->closeAllConnections();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}
BENCHMARK(BM_CollectSales)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same rows as the collection stores, with plain prepared inserts in one
// transaction: what the database alone costs.
void BM_DatabaseFloor(benchmark::State& state) {
  std::vector<content::SaleRecord> sales;
  sales.reserve(kTransactions);
  // Records are built before the loop, so the floor times only the inserts.
  for (std::uint32_t n = 1; n <= kTransactions; ++n) sales.push_back(transaction(n));
  for (auto _ : state) {
    const fs::path dir = scratchFolder("sy-sales-bench-floor");
    {
      store::Database database(dir / "MainData.db");
      database.CreateDatabaseIfMissing();
      // store::Database only creates the schema; its connections are closed so the SQLite
      // connection below is the only one writing.
      database.closeAllConnections();
    }
    SQLite::Database db((dir / "MainData.db").string(), SQLite::OPEN_READWRITE);
    db.exec("pragma journal_mode = wal");
    SQLite::Statement head(db,
                           "insert into POS_HEAD(UID, SNO, DAT, VIPNO, VIPNAME, SID, PID, CID, GID, AID, "
                           "INVNO, GNO, SIGN) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement line(
        db,
        "insert into POS_DETAIL(UID, ID, STATUS, PLUNO, PLUNAME, BCD, BLCNO, DPTNO, GRPNO, "
        "SALNO, QTY, SLPRC, NETAMT, DISAMT, TAGNO) "
        "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement pay(db,
                          "insert into POS_PAY(UID, ID, PMID, PMAMT, PMNO, PMSNO, BLCAMT_BFE, BLCAMT_AFT) "
                          "values(?, ?, ?, ?, ?, ?, ?, ?)");
    // The clock starts after the statements are prepared; it covers the transaction up to and
    // including the commit.
    const auto start = Clock::now();
    SQLite::Transaction t(db);
    for (const content::SaleRecord& s : sales) {
      const std::string uid = content::saleKey(s.machineNo, s.when, s.serialNo);
      head.bind(1, uid);
      head.bind(2, static_cast<std::int64_t>(s.serialNo));
      head.bind(3, content::storedSaleTime(s.when));
      head.bind(4, s.memberNo);
      head.bind(5, s.memberName);
      head.bind(6, s.stall);
      head.bind(7, s.machineNo);
      head.bind(8, s.clerkNo);
      head.bind(9, s.gid);
      head.bind(10, s.aid);
      head.bind(11, s.invoiceNo);
      head.bind(12, s.gno);
      head.bind(13, s.type);
      head.exec();
      // reset lets the prepared statement run again. Every parameter is bound afresh for each row,
      // so no value carries over from the last one.
      head.reset();
      for (const content::SaleItem& i : s.items) {
        line.bind(1, uid);
        line.bind(2, i.lineNo);
        line.bind(3, i.status);
        line.bind(4, i.pluNo);
        line.bind(5, i.pluName);
        line.bind(6, i.barcode);
        line.bind(7, i.referenceCode);
        line.bind(8, i.departmentNo);
        line.bind(9, i.groupNo);
        line.bind(10, i.salesNo);
        // Amounts are stored as doubles.
        line.bind(11, i.quantity.toDouble());
        line.bind(12, i.unitPrice.toDouble());
        line.bind(13, i.netAmount.toDouble());
        line.bind(14, i.discount.toDouble());
        line.bind(15, i.featureCode);
        line.exec();
        line.reset();
      }
      for (const content::SalePayment& p : s.payments) {
        pay.bind(1, uid);
        pay.bind(2, p.lineNo);
        pay.bind(3, p.method);
        pay.bind(4, p.amount.toDouble());
        pay.bind(5, p.number);
        pay.bind(6, p.serialNumber);
        pay.bind(7, p.balanceBefore.toDouble());
        pay.bind(8, p.balanceAfter.toDouble());
        pay.exec();
        pay.reset();
      }
    }
    t.commit();
    report(state, "database floor", std::chrono::duration<double>(Clock::now() - start).count(),
           kTransactions);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}
BENCHMARK(BM_DatabaseFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- The summary by PLU over 1,000,000 lines -----------------------------------------

struct SummaryDatabase {
  fs::path dir = scratchFolder("sy-sales-bench-summary");
  std::unique_ptr<store::Database> database;
  SummaryDatabase() {
    database = std::make_unique<store::Database>(dir / "MainData.db");
    database->CreateDatabaseIfMissing();
    SQLite::Database db(database->path().string(), SQLite::OPEN_READWRITE);
    SQLite::Statement head(db,
                           "insert into POS_HEAD(UID, SNO, DAT, PID, CID, SIGN) values(?, ?, ?, ?, ?, ?)");
    SQLite::Statement line(
        db,
        "insert into POS_DETAIL(UID, ID, STATUS, PLUNO, PLUNAME, BLCNO, DPTNO, GRPNO, QTY, "
        "SLPRC, NETAMT, DISAMT) values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Transaction t(db);
    // 1,000,000 / 3 + 1 = 333,334 transactions of 3 lines each, or 1,000,002 lines, so at least
    // kSummaryLines rows are stored.
    const std::uint32_t heads = static_cast<std::uint32_t>(kSummaryLines / kLinesPerTransaction) + 1;
    for (std::uint32_t n = 1; n <= heads; ++n) {
      const content::SaleRecord s = transaction(n);
      // Spreads transactions over machines 1..8, used both in the key and in PID.
      const std::string uid = content::saleKey(1 + n % 8, s.when, n);
      head.bind(1, uid);
      head.bind(2, static_cast<std::int64_t>(n));
      head.bind(3, content::storedSaleTime(s.when));
      head.bind(4, 1 + n % 8);
      head.bind(5, s.clerkNo);
      // Every 50th transaction is marked cancelled, every other 20th a return, and the rest 1. For
      // example, n = 100 is cancelled because the test for 50 comes first.
      head.bind(6, n % 50 == 0 ? content::kSaleTypeCancelled : n % 20 == 0 ? content::kSaleTypeReturn : 1);
      head.exec();
      head.reset();
      for (const content::SaleItem& i : s.items) {
        line.bind(1, uid);
        line.bind(2, i.lineNo);
        // Every 40th transaction has its lines flagged deleted as well as keeping their own status
        // bits.
        line.bind(3, n % 40 == 0 ? i.status | content::kLineDeleted : i.status);
        line.bind(4, i.pluNo);
        line.bind(5, i.pluName);
        line.bind(6, i.referenceCode);
        line.bind(7, i.departmentNo);
        line.bind(8, i.groupNo);
        line.bind(9, i.quantity.toDouble());
        line.bind(10, i.unitPrice.toDouble());
        line.bind(11, i.netAmount.toDouble());
        line.bind(12, 0.1);
        line.exec();
        line.reset();
      }
    }
    t.commit();
    // Refreshes SQLite's planner statistics after the bulk load, so the timed queries plan against
    // the filled tables.
    db.exec("analyze");
  }
  ~SummaryDatabase() {
    // The database object is destroyed before its folder is removed.
    database.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

exchange::SalesFilter wholeYear() {
  exchange::SalesFilter filter;
  filter.begin = "2024-01-01 00:00:00";
  // Covers every date transaction() can produce, so each stored row falls inside the filter.
  filter.end = "2024-12-31 23:59:59";
  return filter;
}

SummaryDatabase& summaryDatabase() {
  static SummaryDatabase data;
  return data;
}

void BM_SummaryByPlu(benchmark::State& state) {
  SummaryDatabase& data = summaryDatabase();
  store::Connection& c = data.database->mainConnection();
  const exchange::SalesFilter filter = wholeYear();
  for (auto _ : state) {
    std::size_t rows = 0;
    const auto start = Clock::now();
    exchange::runReport(c, exchange::SalesReport::ByPlu, filter, [&](exchange::ReportRow) { ++rows; });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    // The report must give one row per PLU number, kPlus in all.
    if (rows != kPlus) state.SkipWithError("rows missing");
  }
  // Reports the configured line count, not the 1,000,002 actually stored.
  state.counters["lines"] = static_cast<double>(kSummaryLines);
  state.counters["loadavg_1min"] = threadLoad();
}
BENCHMARK(BM_SummaryByPlu)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The journal XML export of the same 1,000,000 lines; the counter is how
// far the process's peak memory rose during the export.
void BM_ExportJournalXml(benchmark::State& state) {
  SummaryDatabase& data = summaryDatabase();
  store::Connection& c = data.database->mainConnection();
  const fs::path file = data.dir / "journal.xml";
  for (auto _ : state) {
    // With a single iteration, the rise is measured against the process's peak from everything
    // before it, including the database build. A rise of 0 means the export stayed below that
    // earlier peak.
    const long peakBefore = peakMemoryKiB();
    const auto start = Clock::now();
    const std::size_t written = exchange::exportSalesJournal(c, wholeYear(), file.string());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["peak_rise_MiB"] = static_cast<double>(peakMemoryKiB() - peakBefore) / 1024.0;
    state.counters["transactions"] = static_cast<double>(written);
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
  }
  state.counters["loadavg_1min"] = threadLoad();
}
BENCHMARK(BM_ExportJournalXml)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Unlike the link benchmark, unrecognized arguments are not rejected here.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto share = [](const std::string& of, const std::string& against) {
    if (!g_totals.count(of) || !g_totals.count(against)) return;
    const double rate = g_totals[of].rate(), reference = g_totals[against].rate();
    std::printf("%s at %.0f %% of the %s's rate (%.0f vs %.0f transactions/s)\n", of.c_str(),
                100.0 * rate / reference, against.c_str(), rate, reference);
  };
  share("collection", "plain link");
  share("collection", "database floor");
  return 0;
}
