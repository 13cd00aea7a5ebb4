/*
 * Runs `work` on a std::thread while the calling thread spins a local event loop under a
 * window-modal progress dialog. The two threads share only atomics: the worker's progress hook
 * stores done and total and answers whether Cancel was pressed, and a 30 ms timer on the calling
 * thread reads them into the dialog. The worker is joined before any exception it caught is thrown
 * again.
 */
#include "gui/sales/progress_run.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

namespace steelyard::gui {

void runWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const exchange::SalesProgress&)>& work) {
  std::atomic<bool> cancelled{false}, finished{false};
  std::atomic<std::size_t> done{0}, total{0};
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work([&](std::size_t d, std::size_t t) {
        done = d;
        total = t;
        return !cancelled.load();
      });
    } catch (...) {
      error = std::current_exception();
    }
    finished = true;
  });

  QProgressDialog dialog(parent);
  dialog.setLabelText(label);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(400);  // quick work shows no dialog
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  // A range of 0 to 0 shows a busy indicator until the work first reports a nonzero total.
  dialog.setRange(0, 0);
  dialog.setValue(0);
  QObject::connect(&dialog, &QProgressDialog::canceled, [&] { cancelled = true; });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (finished) {
      loop.quit();
      return;
    }
    const std::size_t t = total;
    if (t > 0) {
      dialog.setMaximum(100);
      // A percentage of the reported total: 50 done of 200 shows 25.
      dialog.setValue(static_cast<int>(done * 100 / t));
    }
  });
  poll.start(30);
  if (!finished) loop.exec();
  poll.stop();
  // The worker refers to this function's locals, so it must be joined before they go out of scope
  // or the error is rethrown.
  worker.join();
  dialog.close();
  if (error) std::rethrow_exception(error);
}

}  // namespace steelyard::gui
