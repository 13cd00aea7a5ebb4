#pragma once
// The station object and its main window on a fresh data folder, and
// helpers to answer the modal dialogs a command opens.
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "gui/main_frame.h"
#include "gui/scale_select.h"
#include "gui/station.h"
#include "jobs/job_test_support.h"

namespace steelyard::gui::testing {

class Station {
 public:
  Station()
      : root_(jobs::testing::uniqueTempDir("sy-gui")),
        folder_(root_, store::DataFolder::Origin::Explicit),
        database_(std::make_shared<store::Database>(folder_.databaseFile())) {
    folder_.ensureFolders();
    database_->CreateDatabaseIfMissing();
    forgetScaleSelection();
  }
  ~Station() {
    window_.reset();
    shared_.reset();
    database_->closeAllConnections();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The station object the windows share, made (loading the settings files)
  // on first use.
  gui::Station& shared() {
    if (!shared_) shared_ = std::make_unique<gui::Station>(folder_, database_);
    return *shared_;
  }
  // The main window over shared().
  Tfrm_MainFrame& window() {
    if (!window_) {
      window_ = std::make_unique<Tfrm_MainFrame>(shared());
      window_->show();
      if (!QTest::qWaitForWindowExposed(window_.get())) throw std::runtime_error("window not exposed");
    }
    return *window_;
  }
  store::Database& database() { return *database_; }
  store::Connection& db() { return database_->mainConnection(); }
  const store::DataFolder& folder() const { return folder_; }

 private:
  std::filesystem::path root_;
  store::DataFolder folder_;
  std::shared_ptr<store::Database> database_;
  std::unique_ptr<gui::Station> shared_;
  std::unique_ptr<Tfrm_MainFrame> window_;
};

// Polls every 10 ms until `current` (the active modal widget, the active
// pop-up) is a T, then runs `answer` on it; each poll schedules a copy of
// itself, so nothing outlives the answer. Setting *stop ends the polling.
template <typename T>
struct WidgetPoll {
  QWidget* (*current)();
  std::function<void(T&)> answer;
  std::shared_ptr<bool> stop = std::make_shared<bool>(false);
  void operator()() const {
    if (*stop) return;
    if (auto* widget = qobject_cast<T*>(current())) {
      answer(*widget);
      return;
    }
    QTimer::singleShot(10, *this);
  }
};

// Runs `answer` on the next modal dialog of type T once it is up; the
// flag returned stops the waiting.
template <typename T>
std::shared_ptr<bool> whenModal(std::function<void(T&)> answer) {
  const WidgetPoll<T> poll{&QApplication::activeModalWidget, std::move(answer)};
  QTimer::singleShot(0, poll);
  return poll.stop;
}

// The same for the next pop-up (a menu) of type T.
template <typename T>
std::shared_ptr<bool> whenPopup(std::function<void(T&)> answer) {
  const WidgetPoll<T> poll{&QApplication::activePopupWidget, std::move(answer)};
  QTimer::singleShot(0, poll);
  return poll.stop;
}

// Waits (processing events) until done() holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  return QTest::qWaitFor(done, timeoutMs);
}

}  // namespace steelyard::gui::testing
