#include "gui/worker_progress.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "gui/texts.h"

namespace steelyard::gui {

namespace {
constexpr int kShowAfterMs = 300;  // quick work never flashes a dialog
constexpr int kRefreshMs = 100;
}  // namespace

void runWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const exchange::ExchangeProgress& progress)>& work,
                     bool cancellable) {
  // The worker only stores numbers; the dialog reads them on a timer, so a
  // report per record costs two atomic stores.
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> total{0};
  std::atomic<bool> cancelled{false};
  const exchange::ExchangeProgress progress = [&](std::size_t d, std::size_t t) {
    done.store(d, std::memory_order_relaxed);
    total.store(t, std::memory_order_relaxed);
    return !cancelled.load(std::memory_order_relaxed);
  };

  QProgressDialog dialog(label, cancellable ? msg(mainconsts::Id::str_caption_btn_cancel) : QString(), 0, 0,
                         parent);
  dialog.setObjectName("dlg_Progress");
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  dialog.setMinimumDuration(kShowAfterMs);
  if (!cancellable) dialog.setCancelButton(nullptr);

  std::exception_ptr failure;
  std::unique_ptr<QThread> thread(QThread::create([&] {
    try {
      work(progress);
    } catch (...) {
      failure = std::current_exception();
    }
  }));
  QEventLoop loop;
  QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
  QTimer refresh;
  refresh.setInterval(kRefreshMs);
  QObject::connect(&refresh, &QTimer::timeout, [&] {
    if (dialog.wasCanceled()) {
      cancelled = true;
      refresh.stop();  // the dialog stays hidden while the work winds down
      return;
    }
    constexpr std::size_t kMax = 1u << 30;  // the dialog counts in int
    const std::size_t t = std::min(total.load(), kMax);
    dialog.setMaximum(static_cast<int>(t));
    dialog.setValue(static_cast<int>(std::min(done.load(), t)));
  });
  thread->start();
  refresh.start();
  loop.exec();
  thread->wait();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace steelyard::gui
