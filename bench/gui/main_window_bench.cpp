// The main window on a database of 100,000 PLUs, offscreen: from creating
// the window to the first painted grid, a sort by name (title click to
// repainted grid) and a jump to the last row. Goals on a small machine:
// under 2 s, 0.5 s and 0.1 s. And the progress area of a fleet: 1,000 bars
// each moving through 20 percent steps, painted as they go, and 1,000 bars
// of finished jobs leaving one at a time in a random order.
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "../bench_support.h"
#include "core/jobs/progress_bars.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/transaction_guard.h"
#include "gui/main_frame.h"
#include "gui/plu_model.h"
#include "gui/plu_panel.h"
#include "gui/station.h"

namespace {

using namespace steelyard;

// Rows written into XBAS_PLU_MAIN, with PLUNO running from 1 to kPlus; the open benchmark checks
// the model's row count against it.
constexpr int kPlus = 100000;

// One data folder with the catalogue, made once for all benchmarks.
struct Catalogue : bench::BenchStation {
  // All kPlus rows go through one prepared statement, and commit is called only after the last
  // row, so the whole catalogue is written as a single transaction.
  Catalogue() : BenchStation("sy-bench-window") {
    auto& c = database->mainConnection();
    store::TransactionGuard guard(c);
    SQLite::Statement& insert = c.statement(
        "insert into XBAS_PLU_MAIN(PLUNO, ITEMCODE, PLUNAME, SLPRC, GRPNO) values(?, ?, ?, ?, ?)");
    // The fixed seed gives the same names on every run, so sort timings from different runs are
    // over the same data.
    std::mt19937 random(7);
    for (int n = 1; n <= kPlus; ++n) {
      insert.bind(1, n);
      insert.bind(2, std::to_string(100000 + n));
      // The random suffix (0 to 999,999) keeps name order unrelated to PLUNO order, so a sort by
      // name really reorders the rows; duplicate names are possible.
      insert.bind(3, "商品" + std::to_string(random() % 1000000));
      // Prices cycle through 0.00 to 49.99; for example, n = 12345 gives 2345 / 100.0 = 23.45.
      insert.bind(4, (n % 5000) / 100.0);
      insert.bind(5, n % 50);
      insert.exec();
      // The statement must be reset before the next row's values are bound and executed.
      insert.reset();
    }
    guard.commit();
  }
};

// A function-local static, so the catalogue is built once, on the first call. Each benchmark calls
// this before its timed loop, so the build is never timed.
Catalogue& catalogue() {
  static Catalogue c;
  return c;
}

// repaint() paints at once instead of queueing an update, so the painting falls inside the
// measured time.
void paintGrid(gui::Tfrm_MainFrame& window) { window.pluPanel()->grid()->viewport()->repaint(); }

// Each iteration times building a fresh Station and window, showing it and painting the grid once.
// Both are destroyed at the end of the iteration, after the time has been recorded.
void BM_OpenToFirstPaintedGrid(benchmark::State& state) {
  Catalogue& c = catalogue();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto station = std::make_unique<gui::Station>(c.folder, c.database);
    auto window = std::make_unique<gui::Tfrm_MainFrame>(*station);
    window->show();
    paintGrid(*window);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    // The check runs after the time is recorded, so it is not counted; a short model marks the
    // benchmark as failed.
    if (window->pluPanel()->model()->rowCount() != kPlus) state.SkipWithError("rows missing");
  }
}
BENCHMARK(BM_OpenToFirstPaintedGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SortByName(benchmark::State& state) {
  Catalogue& c = catalogue();
  gui::Station station(c.folder, c.database);
  gui::Tfrm_MainFrame window(station);
  window.show();
  QTableView* grid = window.pluPanel()->grid();
  // Depends on the model's column order.
  const int nameColumn = 4;  // PLUNAME
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // Emitting the header's signal directly runs whatever is connected to a title click, without a
    // mouse event.
    emit grid->horizontalHeader()->sectionClicked(nameColumn);
    paintGrid(window);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    state.PauseTiming();
    // Restoring the PLUNO order outside the timing lets every iteration sort from the same
    // starting order.
    emit grid->horizontalHeader()->sectionClicked(1);  // back to PLUNO order
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SortByName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JumpToLastRow(benchmark::State& state) {
  Catalogue& c = catalogue();
  gui::Station station(c.folder, c.database);
  gui::Tfrm_MainFrame window(station);
  window.show();
  gui::PluPanel* panel = window.pluPanel();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // This is row 99,999 with the full catalogue. Moving back to row 0 afterwards, untimed, lets
    // each iteration jump the same distance.
    panel->setCurrentRow(panel->model()->rowCount() - 1);
    paintGrid(window);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    panel->setCurrentRow(0);
    paintGrid(window);
  }
}
BENCHMARK(BM_JumpToLastRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ThousandBarsUpdated(benchmark::State& state) {
  constexpr int kBars = 1000, kSteps = 20;
  Catalogue& c = catalogue();
  gui::Station station(c.folder, c.database);
  gui::Tfrm_MainFrame window(station);
  window.show();
  for (auto _ : state) {
    // A fresh model for each iteration. The bar pointers point into it and are used only within
    // this iteration.
    jobs::ProgressBarModel model;
    std::vector<jobs::ProgressBar*> bars;
    for (int i = 0; i < kBars; ++i) bars.push_back(&model.add(std::to_string(i + 1), "PLU", nullptr));
    QElapsedTimer timer;
    timer.start();
    for (const auto* bar : bars) emit station.barChanged(jobs::BarChange::Added, bar);
    for (int step = 1; step <= kSteps; ++step) {
      for (auto* bar : bars) {
        // Step 1..20 gives 5, 10, ..., 100 percent. That is 20,000 Updated signals per iteration,
        // plus the 1,000 Added ones.
        model.setPercent(*bar, step * 100 / kSteps);
        emit station.barChanged(jobs::BarChange::Updated, bar);
      }
      // One event-loop turn per step lets each of the 20 states be painted inside the timing.
      QCoreApplication::processEvents();
    }
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    // Sent after the time is recorded, so clearing the window's bars is not counted. It runs
    // before the model that holds the bars goes out of scope.
    emit station.barChanged(jobs::BarChange::Cleared, nullptr);
  }
}
BENCHMARK(BM_ThousandBarsUpdated)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ThousandBarsLeaveOneByOne(benchmark::State& state) {
  constexpr int kBars = 1000, kPaintEvery = 50;
  Catalogue& c = catalogue();
  gui::Station station(c.folder, c.database);
  gui::Tfrm_MainFrame window(station);
  window.show();
  // Seeded once outside the loop, so each iteration removes bars in a different order, but the run
  // as a whole repeats exactly.
  std::mt19937 random(7);
  for (auto _ : state) {
    jobs::ProgressBarModel model;
    std::vector<jobs::ProgressBar*> bars;
    for (int i = 0; i < kBars; ++i) bars.push_back(&model.add(std::to_string(i + 1), "PLU", nullptr));
    for (const auto* bar : bars) emit station.barChanged(jobs::BarChange::Added, bar);
    QCoreApplication::processEvents();
    std::shuffle(bars.begin(), bars.end(), random);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kBars; ++i) {
      emit station.barChanged(jobs::BarChange::Removed, bars[static_cast<std::size_t>(i)]);
      // This turns the event loop at i = 0, 50, ..., 950, which is 20 times during the removals.
      if (i % kPaintEvery == 0) QCoreApplication::processEvents();
    }
    // Paints the removals after the last turn (i = 951 to 999) inside the timing.
    QCoreApplication::processEvents();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_ThousandBarsLeaveOneByOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The platform must be chosen before QApplication is created. QApplication takes its own
  // arguments from argc/argv first, and benchmark::Initialize parses what remains.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
