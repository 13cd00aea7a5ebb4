#pragma once
// The desktop's main-thread dispatcher: a job's hand-over is a blocking
// queued call into the Qt event loop of the thread that created this object
// (the GUI thread); waiting on the main thread keeps the window alive by
// processing Qt events. Must outlive every job thread that may hand over.
#include <QObject>

#include "core/jobs/main_thread_dispatcher.h"

namespace steelyard::gui {

class QtDispatcher final : public QObject, public jobs::MainThreadDispatcher {
  Q_OBJECT
 public:
  explicit QtDispatcher(QObject* parent = nullptr);

  void invokeAndWait(const std::function<void()>& fn) override;
  // Queued on this object like the waited hand-overs, so a job's last
  // progress still runs before its end.
  void post(std::function<void()> fn) override;
  // Processes pending window events (and so hand-overs); sleeps briefly
  // when there were none, at most maxWait.
  void processEvents(std::chrono::milliseconds maxWait) override;
};

}  // namespace steelyard::gui
