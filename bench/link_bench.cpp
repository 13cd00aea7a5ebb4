// The scale link on loopback: 10,000 records of 150 bytes written record by
// record to one simulated scale and read back, against the machine's floor
// (plain blocking sockets exchanging the same frames and acknowledgements).
// The simulator runs in-process on its own threads; the station's CPU time
// is that of the client thread alone (CLOCK_THREAD_CPUTIME_ID).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/link/scale_ops.h"
#include "sim/simulator.h"

using namespace steelyard;
using namespace steelyard::link;

namespace {

// Each timed iteration moves this many records. The station read only passes its check when
// exactly this many images of kImageSize arrive.
constexpr std::uint32_t kRecords = 10000;
constexpr std::size_t kBodySize = 150;
// Every station dialogue here uses this file number. After the write benchmark, the simulator's
// record count is checked for this same file.
constexpr std::uint8_t kFile = 0x25;
// A record image is the record head followed by the body. The floor frames are exactly this size,
// so both sides move the same bytes per record, and the station read counts only images of this
// length.
constexpr std::size_t kImageSize = kRecordHeadSize + kBodySize;

using Clock = std::chrono::steady_clock;

// Counts CPU time of the calling thread only, so the simulator's and the minimal servers' threads
// in the same process are left out. The nanoseconds are folded into fractional seconds.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Records and seconds of each benchmark over all iterations, for the summary.
struct Totals {
  double records = 0, seconds = 0, cpu = 0;
  // Wall-clock rate over everything accumulated so far, e.g. 20,000 records over 0.8 s gives
  // 25,000.
  double rate() const { return records / seconds; }
};
// Keyed by the label passed to report(). main() looks up these same strings after all benchmarks
// have run, so a label changed in one place and not the other drops that summary line.
std::map<std::string, Totals> g_totals;

// Adds one iteration to its label's running totals. The counters are then set from those totals
// rather than from this iteration, so after the last iteration they show the whole run. For
// example, iterations of 0.5 s and 0.3 s for 10,000 records each give 25,000 records/s.
void report(benchmark::State& state, const std::string& name, double seconds, double cpuSeconds,
            std::uint64_t records) {
  Totals& t = g_totals[name];
  t.records += static_cast<double>(records);
  t.seconds += seconds;
  t.cpu += cpuSeconds;
  // Plain counters over all iterations so far (the last call leaves the totals).
  state.counters["records_per_s"] = t.rate();
  // For example, 0.02 s of client CPU over 10,000 records gives 2 us per record.
  state.counters["client_cpu_us_per_record"] = t.cpu * 1e6 / t.records;
}

// ---- The simulated scale ------------------------------------------------------

struct SimScale {
  std::filesystem::path root;
  std::unique_ptr<sim::Simulator> sim;
  SimScale() {
    // The process id in the folder name keeps concurrent benchmark processes from sharing the
    // simulator's files.
    root = std::filesystem::temp_directory_path() / ("steelyard-link-bench-" + std::to_string(::getpid()));
    sim::SimulatorOptions o;
    o.addresses = {"127.0.0.2"};
    // Port 0 lets the simulator pick its port; port() reads it back after start().
    o.port = 0;
    o.root = root;
    sim = std::make_unique<sim::Simulator>(o);
    sim->start();
  }
  // Stops the simulator before removing its folder. Removal errors go into ec, so the destructor
  // never throws.
  ~SimScale() {
    sim->stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::uint16_t port() const { return sim->port(); }
};

// Built on first use by whichever station benchmark runs first, then shared by both. It is
// destroyed only at process exit, after main has printed the summary.
SimScale& simScale() {
  static SimScale s;
  return s;
}

// Byte i is (no + i) truncated to eight bits, so body(7) runs 7, 8, …, 156.
std::vector<std::uint8_t> body(std::uint32_t no) {
  std::vector<std::uint8_t> b(kBodySize);
  for (std::size_t i = 0; i < kBodySize; ++i) b[i] = static_cast<std::uint8_t>(no + i);
  return b;
}

// One timed write-file dialogue of kRecords records per iteration; the clock
// runs from the first record to the acknowledgement of the last.
void timeStationWrite(benchmark::State& state, TTCPClient& client, const std::string& label) {
  // Every record carries the same body; only the record number changes from one record to the
  // next.
  const std::vector<std::uint8_t> b = body(7);
  for (auto _ : state) {
    std::uint32_t next = 1;
    Clock::time_point start, end;
    double cpuStart = 0, cpuEnd = 0;
    // The callback is asked for one record at a time. The call after record kRecords writes
    // nothing and sets neither number nor length, and that call stops both clocks.
    ScaleWriteFile(client, kFile, kStationProtocolVersion,
                   [&](MemoryStream& s, std::uint32_t& no, std::size_t& len) {
                     // Starting the clocks at the first record request leaves the dialogue's
                     // opening out of the time.
                     if (next == 1) {
                       start = Clock::now();
                       cpuStart = threadCpuSeconds();
                     }
                     if (next > kRecords) {
                       end = Clock::now();
                       cpuEnd = threadCpuSeconds();
                       return;
                     }
                     // The length given to the dialogue is the body's size, not the stream
                     // position.
                     s.write(b);
                     no = next++;
                     len = b.size();
                   });
    const double seconds = std::chrono::duration<double>(end - start).count();
    // The benchmarks use manual time, so this measured span, not the loop's own timing, is what
    // the library reports.
    state.SetIterationTime(seconds);
    report(state, label, seconds, cpuEnd - cpuStart, kRecords);
  }
}

// One timed read-file dialogue per iteration.
void timeStationRead(benchmark::State& state, TTCPClient& client, const std::string& label) {
  for (auto _ : state) {
    std::uint32_t count = 0;
    const auto start = Clock::now();
    // Unlike the write, both clocks here cover the whole dialogue, including its opening and
    // close.
    const double cpuStart = threadCpuSeconds();
    ScaleReadFile(client, kFile, kSelectorGeneric, kStationProtocolVersion,
                  [&](std::uint32_t, std::span<const std::uint8_t> image, bool&) {
                    // Only images of exactly kImageSize count, so a record of any other length
                    // makes the check below fail.
                    count += image.size() == kImageSize;
                  });
    const double cpu = threadCpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The check runs on each iteration, against the total the file should hold.
    if (count != kRecords) state.SkipWithError("records missing");
    state.SetIterationTime(seconds);
    report(state, label, seconds, cpu, kRecords);
  }
}

void BM_StationWriteFile(benchmark::State& state) {
  SimScale& scale = simScale();
  // One connection serves all five iterations.
  TTCPClient client;
  client.SetRemote("127.0.0.2", scale.port());
  client.RequireConnected();
  timeStationWrite(state, client, "station write");
  // Checked once, after all iterations, against the simulated scale's own record count for kFile.
  if (scale.sim->scale("127.0.0.2").recordCount(kFile) != kRecords) state.SkipWithError("records missing");
}
BENCHMARK(BM_StationWriteFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_StationReadFile(benchmark::State& state) {
  SimScale& scale = simScale();
  {
    // The file is put straight into the simulator, with numbers 1..kRecords and a body pattern per
    // record, so this benchmark does not depend on the write benchmark having run.
    MemoryStream image;
    for (std::uint32_t no = 1; no <= kRecords; ++no) WriteRecordImage(image, no, body(no));
    scale.sim->scale("127.0.0.2").putFileImage(kFile, image.bytes());
  }
  TTCPClient client;
  client.SetRemote("127.0.0.2", scale.port());
  client.RequireConnected();
  timeStationRead(state, client, "station read");
}
BENCHMARK(BM_StationReadFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- The floor: plain blocking sockets -------------------------------------------

bool readExact(int fd, std::uint8_t* p, std::size_t n) {
  // recv may return fewer bytes than asked, so the loop continues until n bytes have arrived. A
  // closed peer (0) or an error (-1) returns false and leaves the buffer partly filled. n == 0
  // returns true at once.
  while (n) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// A loopback server on its own thread that serves one connection with
// plain blocking sockets, TCP_NODELAY on.
struct MinimalServer {
  int listenFd = -1;
  std::uint16_t port = 0;
  std::thread thread;
  template <typename Serve>
  explicit MinimalServer(Serve serve) {
    // Port 0 on the loopback address lets the kernel choose; getsockname reads the chosen port
    // back into a.
    listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd, 1);
    socklen_t len = sizeof a;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // The thread captures this, so the object must stay where it was built until the thread is
    // joined. accept runs on the thread, so the constructor returns before any client connects;
    // the backlog of 1 holds the single connection until then.
    thread = std::thread([this, serve] {
      const int fd = ::accept(listenFd, nullptr, nullptr);
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      serve(fd);
      ::close(fd);
    });
  }
  // Blocks until serve returns, which happens only once the peer closes or an I/O call fails. The
  // client side must therefore be closed before this runs.
  ~MinimalServer() {
    thread.join();
    ::close(listenFd);
  }
};

// The floor: that server and a plain blocking client.
struct FloorPair {
  MinimalServer server;
  int client = -1;
  template <typename Serve>
  explicit FloorPair(Serve serve) : server(serve) {
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.port);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // This body runs before the member server's destructor. Shutting the client down lets the
  // server's reads see end of stream, so its serve loop returns and the join can finish.
  ~FloorPair() {
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }
};

void BM_FloorWrite(benchmark::State& state) {
  // The server reads each frame and answers one byte, as a scale acknowledges.
  FloorPair pair([](int fd) {
    std::uint8_t frame[kImageSize];
    const std::uint8_t ack = 0x06;
    while (readExact(fd, frame, kImageSize))
      if (::send(fd, &ack, 1, 0) != 1) break;
  });
  // The frame's contents are irrelevant; the server only counts bytes.
  std::uint8_t frame[kImageSize] = {};
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    std::uint8_t ack = 0;
    // One full frame out and one acknowledgement byte back per record; the return values are not
    // checked.
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      ::send(pair.client, frame, kImageSize, 0);
      ::recv(pair.client, &ack, 1, 0);
    }
    const double cpu = threadCpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    report(state, "floor write", seconds, cpu, kRecords);
  }
}
BENCHMARK(BM_FloorWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FloorRead(benchmark::State& state) {
  // The server sends a record image and waits for the 4-byte acknowledgement.
  FloorPair pair([](int fd) {
    // Only the leading bytes are set and the rest are zero. MSG_NOSIGNAL makes a send to a closed
    // client return an error instead of raising SIGPIPE, which would end the process.
    std::uint8_t image[kImageSize] = {0x00, 0x00, 0x00, 0x01, kBodySize, 0};
    std::uint8_t ack[4];
    // The server sends the next image only after the 4-byte acknowledgement for the previous one,
    // so each record is a full round trip.
    while (::send(fd, image, kImageSize, MSG_NOSIGNAL) == static_cast<ssize_t>(kImageSize))
      if (!readExact(fd, ack, 4)) break;
  });
  std::uint8_t image[kImageSize];
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = threadCpuSeconds();
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      // The client echoes the image's first 4 bytes as the acknowledgement; the server reads them
      // but never inspects them.
      readExact(pair.client, image, kImageSize);
      ::send(pair.client, image, 4, 0);
    }
    const double cpu = threadCpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    report(state, "floor read", seconds, cpu, kRecords);
  }
}
BENCHMARK(BM_FloorRead)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- The station against the floor's minimal server --------------------------------
// The same station operations against a server that does no more than the
// floor's: separates the station's own cost from the simulator's.

void BM_StationWriteMinimalServer(benchmark::State& state) {
  MinimalServer server([](int fd) {
    std::uint8_t frame[kImageSize];
    const std::uint8_t ack = 0x06;
    for (;;) {  // one write-file dialogue per iteration
      // Per dialogue the server expects 6 opening bytes, then kRecords frames each answered with
      // one byte, then 4 bytes. It keeps no state beyond these counts, so any other framing from
      // the client would leave it reading out of step.
      if (!readExact(fd, frame, 6)) return;
      for (std::uint32_t i = 0; i < kRecords; ++i)
        if (!readExact(fd, frame, kImageSize) || ::send(fd, &ack, 1, 0) != 1) return;
      if (!readExact(fd, frame, 4)) return;  // end marker
    }
  });
  // Declared after the server, so it is destroyed first, before the server's destructor waits for
  // its thread.
  TTCPClient client;
  client.SetRemote("127.0.0.1", server.port);
  client.RequireConnected();
  timeStationWrite(state, client, "station write (minimal server)");
}
BENCHMARK(BM_StationWriteMinimalServer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_StationReadMinimalServer(benchmark::State& state) {
  MinimalServer server([](int fd) {
    std::uint8_t request[11];
    std::uint8_t image[kImageSize] = {0x00, 0x00, 0x00, 0x01, kBodySize, 0};
    std::uint8_t ack[4];
    const std::uint8_t end = 0xE0;
    // Each 11-byte request starts a new dialogue on the same connection, one per iteration. After
    // kRecords acknowledged images the server sends a single end byte.
    while (readExact(fd, request, 11)) {
      for (std::uint32_t i = 0; i < kRecords; ++i) {
        if (::send(fd, image, kImageSize, MSG_NOSIGNAL) != static_cast<ssize_t>(kImageSize)) return;
        if (!readExact(fd, ack, 4)) return;
      }
      if (::send(fd, &end, 1, MSG_NOSIGNAL) != 1) return;
    }
  });
  TTCPClient client;
  client.SetRemote("127.0.0.1", server.port);
  client.RequireConnected();
  timeStationRead(state, client, "station read (minimal server)");
}
BENCHMARK(BM_StationReadMinimalServer)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Returns 1 if arguments remain that the library did not consume.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto share = [](const char* station, const char* floor) {
    // A filtered run can lack either label; that pair is then skipped rather than creating an
    // empty entry.
    if (!g_totals.count(station) || !g_totals.count(floor)) return;
    const Totals& s = g_totals[station];
    const Totals& f = g_totals[floor];
    // For example, a station rate of 8,000 against a floor of 20,000 prints 40.0%.
    std::printf("%-31s %8.0f records/s = %5.1f%% of the floor (%8.0f round trips/s); client CPU %.2f us/record "
                "(floor %.2f)\n",
                station, s.rate(), 100.0 * s.rate() / f.rate(), f.rate(), s.cpu * 1e6 / s.records,
                f.cpu * 1e6 / f.records);
  };
  share("station write", "floor write");
  share("station read", "floor read");
  // Both minimal-server rows are set against the same floor totals as the simulator rows.
  share("station write (minimal server)", "floor write");
  share("station read (minimal server)", "floor read");
  return 0;
}
