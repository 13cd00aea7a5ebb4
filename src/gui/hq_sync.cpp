/*
 * Runs head office sync rounds on a worker thread and shows their outcome in a status bar label. A
 * timer and a single shot five seconds after construction call runRound; busy_ allows one round at
 * a time and is cleared in the queued completion on the window's thread, which also sets the
 * label, rereads the interval and emits pulledChanges.
 */
#include "gui/hq_sync.h"

#include <QDateTime>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <chrono>

#include "core/hq/station_link.h"
#include "core/store/station_options.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

HeadOfficeSync::HeadOfficeSync(store::DataFolder folder, QStatusBar* bar)
    : QObject(bar), folder_(std::move(folder)), label_(new QLabel(bar)), timer_(new QTimer(this)) {
  label_->setObjectName("lbl_HeadOffice");
  timer_->setObjectName("tmr_HeadOffice");
  bar->addPermanentWidget(label_);
  label_->hide();
  timer_->setInterval(std::chrono::minutes(5));  // the option's default, until Station.ini is read
  followInterval();
  connect(timer_, &QTimer::timeout, this, &HeadOfficeSync::runRound);
  timer_->start();
  QTimer::singleShot(5000, this, &HeadOfficeSync::runRound);
}

HeadOfficeSync::~HeadOfficeSync() {
  if (round_.joinable()) round_.join();
}

void HeadOfficeSync::followInterval() {
  // An unreadable Station.ini keeps the interval as it was.
  try {
    timer_->setInterval(std::chrono::minutes(store::readStationNumber(folder_, "HeadOffice.SyncMinutes")));
  } catch (const std::exception&) {
  }
}

void HeadOfficeSync::runRound() {
  // exchange returns the previous value, so a call while a round is outstanding returns at once.
  if (busy_.exchange(true)) return;
  bool configured = false;
  try {
    configured = !store::readStationOption(folder_, "HeadOffice.URL").empty();
  } catch (const std::exception&) {
  }
  // Without a URL, or when the options cannot be read, the round is skipped and busy_ released at
  // once.
  if (!configured) {
    busy_ = false;
    return;
  }
  // busy_ is false only after the previous thread has posted its result, so this join waits at
  // most for that thread to return.
  if (round_.joinable()) round_.join();
  round_ = std::thread([this] {
    QString text;
    bool changed = false;
    try {
      const hq::SyncRound round = hq::syncRound(folder_);
      text = Exception::formatCatalog(Id::str_hq_status_ok, round.outcome).c_str();
      changed = round.pulledChanges;
    } catch (const std::exception& e) {
      text = Exception::formatCatalog(Id::str_hq_status_failed, std::string(e.what())).c_str();
    }
    text = QDateTime::currentDateTime().toString("HH:mm ") + text;
    // The label belongs to the window's thread; the call is dropped when
    // this object is gone first.
    QMetaObject::invokeMethod(
        this,
        [this, text, changed] {
          label_->setText(text);
          label_->show();
          followInterval();
          busy_ = false;
          if (changed) emit pulledChanges();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace steelyard::gui
