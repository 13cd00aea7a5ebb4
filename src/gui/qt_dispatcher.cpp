/*
 * Hands functions to the thread that owns this object: on that thread they run at once, from
 * others they are queued into its event loop, waited for or not; all run through runGuarded.
 */
#include "gui/qt_dispatcher.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace steelyard::gui {

QtDispatcher::QtDispatcher(QObject* parent) : QObject(parent) {}

void QtDispatcher::invokeAndWait(const std::function<void()>& fn) {
  // A blocking queued call from the owning thread would wait on itself forever, so it runs
  // directly.
  if (QThread::currentThread() == thread()) {
    runGuarded(fn);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, &fn] { runGuarded(fn); }, Qt::BlockingQueuedConnection);
}

void QtDispatcher::post(std::function<void()> fn) {
  if (QThread::currentThread() == thread()) {
    runGuarded(fn);
    return;
  }
  QMetaObject::invokeMethod(
      this, [this, fn = std::move(fn)] { runGuarded(fn); }, Qt::QueuedConnection);
}

void QtDispatcher::processEvents(std::chrono::milliseconds maxWait) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Yield the processor between polls; a hand-over posted meanwhile waits
  // at most this long.
  QThread::msleep(static_cast<unsigned long>(std::clamp<long long>(maxWait.count(), 0, 2)));
}

}  // namespace steelyard::gui
