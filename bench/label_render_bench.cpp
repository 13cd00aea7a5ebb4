// Drawing a full PLU label: every item the designer offers placed on a
// 56 x 37 mm label (texts, a rotated text, the barcode, the logos, the
// static texts, the frames), rendered as the designer repaints it. Reports
// renders per second on one thread and on two (one renderer per thread).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>

#include "core/labels/print_label.h"
#include "core/link/codec.h"
#include "render/label_renderer.h"

namespace {

using namespace steelyard::labels;

std::unique_ptr<TPrintLabel> fullLabel() {
  auto label = std::make_unique<TPrintLabel>();
  int n = 0;
  for (int i = 0; i < label->Count(); ++i) {
    TLabelItem& item = label->Items(i);
    if (!label->IsDesignable(item, steelyard::link::kStationProtocolVersion)) continue;
    item.setStatus(kPrintAlways);
    item.ResetDefaults();
    item.setLeft(static_cast<std::uint16_t>((n % 3) * 140));
    item.setTop(static_cast<std::uint16_t>((n / 3) * 9 % 260));
    if (item.kind() == ItemKind::T8Text) item.setAsString("保质期 7 天");
    if (n % 7 == 3) item.setAngle(TXAngle::xa090);
    ++n;
  }
  return label;
}

void BM_RenderFullPluLabel(benchmark::State& state) {
  const auto label = fullLabel();
  steelyard::render::LabelRenderer renderer;
  QImage image(label->XLength(), label->YLength(), QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&image);
    renderer.paintPanel(p, *label);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["renders_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFullPluLabel)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
