#include "gui/schedule_timer.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>

#include "core/content/plu_jobs.h"
#include "core/content/plu_schedule.h"
#include "core/jobs/job_class.h"
#include "core/store/station_options.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

struct ScheduleOutcome {
  content::ScheduleRun run;
  store::ScaleList scales;     // behind what they carry, after the run
  std::size_t behindBefore = 0;  // of them, behind before it
  std::string error;           // the run applied nothing
};

ScheduleTimer::ScheduleTimer(Station& station, QObject* parent) : QObject(parent), station_(station) {
  tmr_Schedule = new QTimer(this);
  tmr_Schedule->setObjectName("tmr_Schedule");
  connect(tmr_Schedule, &QTimer::timeout, this, &ScheduleTimer::runDue);
  followInterval();
  tmr_Schedule->start();
}

ScheduleTimer::~ScheduleTimer() {
  if (worker_.joinable()) worker_.join();
}

void ScheduleTimer::followInterval() {
  // Read at every run, so a changed setting takes effect without a restart;
  // an unreadable Station.ini leaves the interval as it was.
  try {
    const auto minutes = store::readStationNumber(station_.folder(), "Schedule.IntervalMinutes");
    tmr_Schedule->setInterval(std::chrono::minutes(minutes));
  } catch (const std::exception& e) {
    station_.AddLogLine(trf(Id::str_schedule_run_failed, std::string(e.what())));
  }
}

void ScheduleTimer::runDue() {
  if (worker_.joinable()) return;
  worker_ =
      std::thread([this, database = station_.sharedDatabase(), config = station_.folder().configFile()] {
        ScheduleOutcome outcome;
        try {
          store::Connection c = database->openConnection();
          outcome.behindBefore = content::scalesBehind(c).size();
          outcome.run = content::applyDueChanges(c, config, content::scheduleTimeNow());
          outcome.scales = content::scalesBehind(c);
        } catch (const std::exception& e) {
          outcome.error = e.what();
        }
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)] { finish(outcome); }, Qt::QueuedConnection);
      });
}

void ScheduleTimer::finish(const ScheduleOutcome& outcome) {
  worker_.join();
  const auto& run = outcome.run;
  if (!outcome.error.empty()) station_.AddLogLine(trf(Id::str_schedule_run_failed, outcome.error));
  for (const std::string& line : content::scheduleRunLines(run)) station_.AddLogLine(qs(line));
  if (!run.applied.empty()) station_.ReloadPLUList();
  // A scale still served by a job (one that is off retries for as long as
  // the operator lets it) gets no second one.
  store::ScaleList scales;
  for (const auto& scale : outcome.scales)
    if (!station_.runner().hasJobOn(scale.address)) scales.push_back(scale);
  if (!run.applied.empty() || !scales.empty()) {
    station_.AddLogLine(trf(Id::str_schedule_run_sent, static_cast<long long>(run.changeCount()),
                            static_cast<long long>(scales.size()),
                            static_cast<long long>(std::min(outcome.behindBefore, scales.size()))));
    if (!scales.empty())
      station_.RunJobsOnScales(jobs::jobClass<content::TDownloadPLUUpdateThread>(), scales,
                               station_.sharedDatabase(), {});
  }
  followInterval();
  emit finished();
}

}  // namespace steelyard::gui
