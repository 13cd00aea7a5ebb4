#pragma once
// A main window on a fresh data folder, and helpers to answer the modal
// dialogs a command opens.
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
    database_->closeAllConnections();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  Tfrm_MainFrame& window() {
    if (!window_) {
      window_ = std::make_unique<Tfrm_MainFrame>(folder_, database_);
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
  std::unique_ptr<Tfrm_MainFrame> window_;
};

// Runs `answer` on the next modal dialog of type T once it is up.
template <typename T>
void whenModal(std::function<void(T&)> answer) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [answer, poll] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      answer(*dialog);
      return;
    }
    QTimer::singleShot(10, *poll);
  };
  QTimer::singleShot(0, *poll);
}

// Waits (processing events) until done() holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  return QTest::qWaitFor(done, timeoutMs);
}

}  // namespace steelyard::gui::testing
