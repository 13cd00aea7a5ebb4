#pragma once
// Runs the due scheduled PLU changes while the main window is open: every
// "Schedule.IntervalMinutes" minutes a worker applies them on a connection
// of its own (one transaction); back on the main thread the run log shows
// what it applied, the PLU list is read again and each enabled scale behind
// the rows it carries (a changed PLU, or a change it missed while off) gets
// an incremental download through the runner, with its bar in the progress
// area, unless a job of the runner still serves it.
#include <QObject>
#include <thread>

class QTimer;

namespace steelyard::gui {

class Station;
struct ScheduleOutcome;

class ScheduleTimer : public QObject {
  Q_OBJECT
 public:
  explicit ScheduleTimer(Station& station, QObject* parent = nullptr);
  // Waits for a run in progress.
  ~ScheduleTimer() override;

  // One run now (what the timer does); nothing while one is running.
  void runDue();
  bool running() const { return worker_.joinable(); }
  QTimer* timer() const { return tmr_Schedule; }

 signals:
  // A run ended and its outcome has been shown (and its jobs handed over).
  void finished();

 private:
  void finish(const ScheduleOutcome& outcome);
  void followInterval();

  Station& station_;
  QTimer* tmr_Schedule;
  std::thread worker_;
};

}  // namespace steelyard::gui
