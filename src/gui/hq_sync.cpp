#include "gui/hq_sync.h"

#include <QDateTime>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "core/hq/station_link.h"
#include "core/store/station_options.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

HeadOfficeSync::HeadOfficeSync(store::DataFolder folder, QStatusBar* bar)
    : QObject(bar), folder_(std::move(folder)), label_(new QLabel(bar)), timer_(new QTimer(this)) {
  label_->setObjectName("lbl_HeadOffice");
  bar->addPermanentWidget(label_);
  label_->hide();
  timer_->setInterval(kIntervalMs);
  connect(timer_, &QTimer::timeout, this, &HeadOfficeSync::runRound);
  timer_->start();
  QTimer::singleShot(5000, this, &HeadOfficeSync::runRound);
}

HeadOfficeSync::~HeadOfficeSync() {
  if (round_.joinable()) round_.join();
}

void HeadOfficeSync::runRound() {
  if (busy_.exchange(true)) return;
  bool configured = false;
  try {
    configured = !store::readStationOption(folder_, "HeadOffice.URL").empty();
  } catch (const std::exception&) {
  }
  if (!configured) {
    busy_ = false;
    return;
  }
  if (round_.joinable()) round_.join();
  round_ = std::thread([this] {
    QString text;
    try {
      text = Exception::formatCatalog(Id::str_hq_status_ok, hq::syncRound(folder_)).c_str();
    } catch (const std::exception& e) {
      text = Exception::formatCatalog(Id::str_hq_status_failed, std::string(e.what())).c_str();
    }
    text = QDateTime::currentDateTime().toString("HH:mm ") + text;
    // The label belongs to the window's thread; the call is dropped when
    // this object is gone first.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
          label_->setText(text);
          label_->show();
          busy_ = false;
        },
        Qt::QueuedConnection);
  });
}

}  // namespace steelyard::gui
