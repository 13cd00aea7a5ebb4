// 10,000 PLUs with two barcodes each between the database and one simulated
// scale (in-process, loopback): the PLU download in record mode and in block
// mode and the PLU receive into a database, each beside the plain link
// writing or reading records of the very same sizes.
// Each iteration is one round: the reference and the job back to back,
// taking turns at going first, each on a thread of its own; the counters
// are the medians over the rounds of the job's records per second, the
// reference's, and their ratio.
//
// Goals: record mode >= 0.9 of the plain link, block mode >= 3 x record
// mode, receive >= 0.8 of the plain link's read.
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/content/plu_codec.h"
#include "core/content/plu_jobs.h"
#include "core/content/plu_receive.h"
#include "core/content/plu_table.h"
#include "core/content/station_config.h"
#include "core/jobs/main_thread_dispatcher.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"
#include "core/link/tcp_client.h"
#include "core/store/transaction_guard.h"
#include "sim/simulator.h"

namespace {

using namespace steelyard;

constexpr int kPlus = 10000;
constexpr const char* kScale = "127.0.4.1";

class Bench {
 public:
  Bench() {
    content::setStationConfig(std::make_shared<store::TXDBConfig>());
    fillPlus();
    sim::SimulatorOptions o;
    o.addresses = {kScale};
    o.port = 0;
    o.root = station.root / "sim";
    sim_ = std::make_unique<sim::Simulator>(o);
    sim_->start();
  }
  ~Bench() { sim_->stop(); }

  std::string address() const { return std::string(kScale) + ":" + std::to_string(sim_->port(kScale)); }
  std::uint16_t port() const { return sim_->port(kScale); }
  sim::Scale& scale() { return sim_->scale(kScale); }

  // The station that sends, and a second one that receives.
  bench::BenchStation station{"sy-plu-bench"}, receiving{"sy-plu-bench-received"};
  std::vector<std::vector<std::uint8_t>> bodies;  // the encoded records, for the plain link

 private:
  void fillPlus() {
    store::Connection& c = station.database->mainConnection();
    store::TransactionGuard tx(c);
    content::PluRecord p;
    p.F1F2 = "02";
    p.INGRE = "水, 糖, 盐";
    const content::PluWireFormats formats;
    for (int n = 1; n <= kPlus; ++n) {
      p.PLUNO = n;
      p.ITEMCODE = std::to_string(100000 + n);
      p.PLUNAME = "商品 " + std::to_string(n);
      p.SLPRC = link::Amount::fromUnits(12345 + n);
      p.CSPRC = link::Amount::fromUnits(9876 + n);
      p.barcodes = {"69" + std::to_string(10000000000 + n), "29" + std::to_string(10000000000 + n)};
      content::replacePlu(c, p);
      link::MemoryStream body;
      content::encodePlu(p, link::kStationProtocolVersion, formats, body);
      bodies.push_back(body.release());
    }
    tx.commit();
  }

  std::unique_ptr<sim::Simulator> sim_;
};

Bench& bench() {
  static Bench b;
  return b;
}

double runJob(jobs::TDownloadThread& job, bool blocks) {
  static jobs::DirectDispatcher direct;
  jobs::JobSettings settings;
  settings.errorTryCount = 1;
  settings.batchWriteRecord = blocks;
  job.setDispatcher(&direct);
  job.setSettings(std::make_shared<const jobs::JobSettings>(settings));
  const auto start = std::chrono::steady_clock::now();
  job.start();
  job.waitFor();
  if (!job.succeeded()) throw std::runtime_error(job.errorMessage());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::unique_ptr<link::TTCPClient> connected() {
  auto client = std::make_unique<link::TTCPClient>();
  client->SetRemote(kScale, bench().port());
  client->Connect();
  return client;
}

// The plain link runs on a thread of its own and is timed from the connect
// to the close, as a job is: where the scheduler puts a new thread against
// the scale's moves the round trip as much as anything the job does.
double onOwnThread(double (*link)()) {
  double seconds = 0;
  std::exception_ptr failure;
  std::thread([&] {
    try {
      seconds = link();
    } catch (...) {
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
  return seconds;
}

double plainWriteLink() {
  Bench& b = bench();
  const auto start = std::chrono::steady_clock::now();
  auto client = connected();
  std::size_t next = 0;
  link::ScaleWriteFile(*client, link::kFilePLU, link::kStationProtocolVersion,
                       [&](link::MemoryStream& s, std::uint32_t& recordNo, std::size_t& length) {
                         if (next == b.bodies.size()) return;
                         s.write(b.bodies[next].data(), b.bodies[next].size());
                         recordNo = static_cast<std::uint32_t>(++next);
                         length = s.position();
                       });
  client.reset();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double plainReadLink() {
  const auto start = std::chrono::steady_clock::now();
  auto client = connected();
  std::size_t records = 0;
  link::ScaleReadFile(
      *client, link::kFilePLU, link::kSelectorGeneric, link::kStationProtocolVersion,
      [&](std::uint32_t, std::span<const std::uint8_t> image, bool&) { records += image.empty() ? 0 : 1; });
  client.reset();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (records != kPlus) throw std::runtime_error("the scale does not hold the PLUs");
  return seconds;
}

double plainWrite() { return onOwnThread(plainWriteLink); }
double plainRead() { return onOwnThread(plainReadLink); }

double recordMode() {
  Bench& b = bench();
  content::TDownloadPLUAllThread job(b.address(), 1, jobs::JobValue(b.station.database), {});
  return runJob(job, false);
}

double blockMode() {
  Bench& b = bench();
  content::TDownloadPLUAllThread job(b.address(), 1, jobs::JobValue(b.station.database), {});
  return runJob(job, true);
}

double receive() {
  Bench& b = bench();
  content::TUploadFilePLUToDatabaseThread job(b.address(), 0, jobs::JobValue(b.receiving.database), {});
  return runJob(job, false);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One round per iteration: the reference and the measured side back to
// back, so that both meet the same load, taking turns at going first; the
// counters are the medians over the rounds (the machine is shared: one
// disturbed round moves no median).
void comparePair(benchmark::State& state, double (*reference)(), double (*measured)()) {
  std::vector<double> referenceRates, rates, ratios;
  bool referenceFirst = true;
  for (auto _ : state) {
    double r = 0;
    if (referenceFirst) r = kPlus / reference();
    const double seconds = measured();
    if (!referenceFirst) r = kPlus / reference();
    referenceFirst = !referenceFirst;
    state.SetIterationTime(seconds);
    referenceRates.push_back(r);
    rates.push_back(kPlus / seconds);
    ratios.push_back(rates.back() / r);
  }
  state.counters["records_per_s"] = median(rates);
  state.counters["reference_per_s"] = median(referenceRates);
  state.counters["ratio"] = median(ratios);
}

// Record mode against the plain link writing the same bodies.
void BM_PluDownloadRecordMode(benchmark::State& state) { comparePair(state, plainWrite, recordMode); }
// Block mode against record mode.
void BM_PluDownloadBlockMode(benchmark::State& state) { comparePair(state, recordMode, blockMode); }
// The receive into a database against the plain link reading the same file
// (the downloads above left it on the scale).
void BM_PluReceive(benchmark::State& state) { comparePair(state, plainRead, receive); }

constexpr int kRounds = 11;
BENCHMARK(BM_PluDownloadRecordMode)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluDownloadBlockMode)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluReceive)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
