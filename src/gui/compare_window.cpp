/*
 * A dialog that compares one scale's PLUs with the station's and lists the differences. The
 * constructor builds the widgets and queues the first start(false) to run after it returns. start
 * creates the job, gives it a new ScaleComparison it shares with the dialog, wires progress,
 * failure and end callbacks, and runs it. A non-null job_ means a run is in progress. The end
 * callback posts ended() to the dialog's thread, where the outcome is read, job_ is freed and the
 * list is filled. reject and the destructor only terminate a running job, and the destructor also
 * waits for it to finish.
 */
#include "gui/compare_window.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "core/content/plu_jobs.h"
#include "core/jobs/job_class.h"
#include "core/jobs/station_settings.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

Tfrm_CompareScale::Tfrm_CompareScale(Station& station, int scaleNo, std::string address, QWidget* parent)
    : QDialog(parent), station_(station), scaleNo_(scaleNo), address_(std::move(address)) {
  setObjectName("frm_CompareScale");
  // Title reads "caption - scaleNo-address".
  setWindowTitle(QStringLiteral("%1 - %2-%3")
                     .arg(msg(Id::str_threadcaption_comparescale))
                     .arg(scaleNo_)
                     .arg(qs(address_)));
  lst_Differences = new QListWidget(this);
  lst_Differences->setObjectName("lst_Differences");
  pbar_Read = new QProgressBar(this);
  pbar_Read->setObjectName("pbar_Read");
  pbar_Read->setRange(0, 100);
  const auto button = [this](const char* name, Id caption) {
    auto* b = new QPushButton(msg(caption), this);
    b->setObjectName(name);
    // No button becomes the dialog's default, so Enter presses none of them.
    b->setAutoDefault(false);
    return b;
  };
  btn_Compare = button("btn_Compare", Id::str_compare_btn_compare);
  btn_Send = button("btn_Send", Id::str_compare_btn_send);
  btn_Cancel = button("btn_Cancel", Id::str_caption_btn_cancel);
  btn_Close = button("btn_Close", Id::str_caption_btn_close);
  connect(btn_Compare, &QPushButton::clicked, this, [this] { start(false); });
  connect(btn_Send, &QPushButton::clicked, this, [this] { start(true); });
  connect(btn_Cancel, &QPushButton::clicked, this, [this] {
    // Only asks the job to stop. The buttons and list change later, in ended().
    if (job_) job_->terminate();
  });
  // Close goes through the overridden reject below, as Escape does.
  connect(btn_Close, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btn_Compare);
  buttons->addWidget(btn_Send);
  buttons->addStretch();
  buttons->addWidget(btn_Cancel);
  buttons->addWidget(btn_Close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lst_Differences);
  layout->addWidget(pbar_Read);
  layout->addLayout(buttons);
  resize(560, 380);
  // Deferred to the event loop so the dialog is fully built before the first run.
  QTimer::singleShot(0, this, [this] { start(false); });
}

Tfrm_CompareScale::~Tfrm_CompareScale() {
  // Nothing is running, so there is nothing to stop or wait for.
  if (!job_) return;
  // Its hand-overs need this thread's events until its end notification ran.
  job_->Detach();
  job_->terminate();
  while (!job_->finished()) station_.dispatcher().processEvents(std::chrono::milliseconds(10));
}

void Tfrm_CompareScale::reject() {
  // Closing while reading stops the reading first.
  if (job_) {
    job_->terminate();
    // The dialog stays open. ended() re-enables Close once the job has stopped.
    return;
  }
  QDialog::reject();
}

void Tfrm_CompareScale::setRunning(bool running) {
  btn_Compare->setEnabled(!running);
  // Send needs a finished comparison that still shows differences. comparison_ is null after a
  // failed run.
  btn_Send->setEnabled(!running && comparison_ && !comparison_->result.same());
  btn_Cancel->setEnabled(running);
  btn_Close->setEnabled(!running);
  (running ? btn_Cancel : btn_Close)->setFocus();
}

void Tfrm_CompareScale::start(bool send) {
  // A second start while a job runs is ignored.
  if (job_) return;
  // A new comparison for each run. The job fills it and ended() reads it. send tells the job to
  // also send the differences.
  comparison_ = std::make_shared<content::ScaleComparison>();
  comparison_->send = send;
  error_.clear();
  pbar_Read->setValue(0);
  const auto job = jobs::jobClass<content::TCompareScaleThread<content::TDownloadPLUAllThread>>();
  job_ = job.Create(address_, scaleNo_, station_.sharedDatabase(), comparison_);
  job_->setDispatcher(&station_.dispatcher());
  // A snapshot of the station's settings as they are when the run starts.
  job_->setSettings(std::make_shared<const jobs::JobSettings>(jobs::jobSettingsFrom(station_.config())));
  job_->OnProgress = [this](jobs::TDownloadThread&, const std::string&, int, int percent) {
    pbar_Read->setValue(percent);
  };
  job_->OnFailed = [this](jobs::TDownloadThread&, const std::string&, int, const std::string& message) {
    // Only the latest failure message is kept. It is shown only if the job does not succeed.
    error_ = qs(message);
  };
  // Freed once its thread has handed its last event over.
  job_->OnTerminate = [this](jobs::TDownloadThread&) { QTimer::singleShot(0, this, [this] { ended(); }); };
  setRunning(true);
  job_->start();
}

void Tfrm_CompareScale::ended() {
  // Read before the reset destroys the job.
  const bool succeeded = job_->succeeded();
  job_.reset();
  lst_Differences->clear();
  if (succeeded) {
    // After 下传差异: what it wrote and deleted, then how the scale compares now.
    if (comparison_->send && !comparison_->found.same()) {
      lst_Differences->addItem(trf(Id::str_compare_sent, static_cast<long long>(comparison_->sent),
                                   static_cast<long long>(comparison_->deleted)));
      for (const std::string& line : content::comparisonLines(comparison_->found))
        lst_Differences->addItem("  " + qs(line));
    }
    for (const std::string& line : content::comparisonLines(comparison_->result))
      lst_Differences->addItem(qs(line));
  } else {
    // Dropping the comparison keeps Send disabled after a failure.
    comparison_.reset();
    // With no failure message, for example after Cancel, the generic "stopped" text is shown.
    lst_Differences->addItem(error_.isEmpty() ? msg(Id::err_message_function_stopped) : error_);
  }
  setRunning(false);
}

}  // namespace steelyard::gui
