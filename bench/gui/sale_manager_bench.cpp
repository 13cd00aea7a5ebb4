// The sales manager over a journal of 1,000,000 lines (250,000
// transactions of four lines over 100 days, 20 scales, 10 clerks),
// offscreen: a filter of the whole range to the first rows on screen, the
// summary by PLU over every line, and the longest time the window's event
// loop went without a turn meanwhile (the stall the operator would feel);
// each chart of the chart page over every line, queried and drawn.
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>
#include <random>

#include "../bench_support.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/transaction_guard.h"
#include "gui/sales/sale_manager.h"
#include "gui/sales/sales_table_model.h"
#include "gui/station.h"

namespace {

using namespace steelyard;
using Page = gui::Tfrm_SaleManager::Page;

constexpr int kTransactions = 250000;
constexpr int kLinesEach = 4;
constexpr int kDays = 100;

struct Journal : bench::BenchStation {
  Journal() : BenchStation("sy-bench-sales") {
    auto& c = database->mainConnection();
    store::TransactionGuard guard(c);
    SQLite::Statement& head =
        c.statement("insert into POS_HEAD(UID, SNO, DAT, SID, PID, CID, SIGN) values(?, ?, ?, 'A', ?, ?, ?)");
    SQLite::Statement& line = c.statement(
        "insert into POS_DETAIL(UID, ID, PLUNO, PLUNAME, SLPRC, QTY, NETAMT, DISAMT, STATUS, GRPNO, DPTNO) "
        "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement& pay = c.statement("insert into POS_PAY(UID, ID, PMID, PMAMT) values(?, 1, 1, ?)");
    std::mt19937 random(7);
    for (int t = 0; t < kTransactions; ++t) {
      const int day = t * kDays / kTransactions;
      const int second = (t % (kTransactions / kDays)) * 86399 / (kTransactions / kDays);
      const int pid = 1 + t % 20;
      const std::string dat = fmt::format("2024-{:02}-{:02} {:02}:{:02}:{:02}", 1 + day / 28, 1 + day % 28,
                                          second / 3600, second / 60 % 60, second % 60);
      const std::string uid = fmt::format("{}-{}-{}", pid, dat, t);
      head.bind(1, uid);
      head.bind(2, t);
      head.bind(3, dat);
      head.bind(4, pid);
      head.bind(5, 1 + t % 10);
      head.bind(6, t % 50 == 0 ? 8 : 1);
      head.exec();
      head.reset();
      double total = 0;
      for (int l = 1; l <= kLinesEach; ++l) {
        const int plu = 1 + static_cast<int>(random() % 5000);
        const bool weighed = plu % 2 == 0;
        const double qty = weighed ? 0.25 + (random() % 2000) / 1000.0 : 1 + random() % 3;
        const double amount = qty * (plu % 50 + 1);
        line.bind(1, uid);
        line.bind(2, l);
        line.bind(3, plu);
        line.bind(4, "商品" + std::to_string(plu));
        line.bind(5, static_cast<double>(plu % 50 + 1));
        line.bind(6, qty);
        line.bind(7, amount);
        line.bind(8, 0.0);
        line.bind(9, weighed ? 2 : 0);
        line.bind(10, plu % 30);
        line.bind(11, plu % 5);
        line.exec();
        line.reset();
        total += amount;
      }
      pay.bind(1, uid);
      pay.bind(2, total);
      pay.exec();
      pay.reset();
    }
    guard.commit();
  }
};

Journal& journal() {
  static Journal j;
  return j;
}

// Waits for the model's first rows while a 1 ms timer measures the longest
// gap between two turns of the event loop; returns that gap in ms.
double waitLoaded(gui::SalesTableModel* model) {
  QElapsedTimer gap;
  gap.start();
  qint64 longest = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, gap.nsecsElapsed());
    gap.restart();
  });
  tick.start(1);
  while (model->loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  longest = std::max(longest, gap.nsecsElapsed());
  return static_cast<double>(longest) / 1e6;
}

// The sales manager over the whole journal, its range set to the year.
struct OpenManager {
  gui::Station station{journal().folder, journal().database};
  gui::Tfrm_SaleManager window{station};

  OpenManager() {
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    waitLoaded(window.model(Page::Journal));
    window.edt_BDAT->setText("01-01-24 00:00:00");
    window.edt_EDAT->setText("12-31-24 23:59:59");
  }
};

void run(benchmark::State& state, Page page) {
  OpenManager open;
  gui::Tfrm_SaleManager& window = open.window;
  window.page_Main->setCurrentIndex(page);
  waitLoaded(window.model(page));
  double stall = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(window.btn_Refresh[page], Qt::LeftButton);
    stall = std::max(stall, waitLoaded(window.model(page)));
    window.grid(page)->viewport()->repaint();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  state.counters["longest_stall_ms"] = stall;
  state.counters["rows_shown"] = window.model(page)->rowCount();
}

void BM_FilterJournalToFirstRows(benchmark::State& state) { run(state, Page::Journal); }
BENCHMARK(BM_FilterJournalToFirstRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SummaryByPluOverEveryLine(benchmark::State& state) { run(state, Page::ByPlu); }
BENCHMARK(BM_SummaryByPluOverEveryLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SummaryByScaleOverEveryLine(benchmark::State& state) { run(state, Page::ByScale); }
BENCHMARK(BM_SummaryByScaleOverEveryLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The chart of kind state.range(0) (as the page lists them) over the whole
// range: the figure's query and the view drawn with it.
void BM_ChartOverEveryLine(benchmark::State& state) {
  OpenManager open;
  gui::Tfrm_SaleManager& window = open.window;
  {
    const QSignalBlocker quiet(window.cbx_ChartKind);  // the page draws on its first show
    window.cbx_ChartKind->setCurrentIndex(static_cast<int>(state.range(0)));
  }
  window.page_Main->setCurrentIndex(gui::Tfrm_SaleManager::kChartPage);
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    window.refreshChart();
    window.img_Chart->viewport()->repaint();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  state.SetLabel(exchange::kChartKinds[state.range(0)].name);
  state.counters["bars"] = static_cast<double>(window.chartFigure().bars.size());
}
BENCHMARK(BM_ChartOverEveryLine)
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
