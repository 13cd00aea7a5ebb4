#pragma once
// The desktop's head office sync: while "HeadOffice.URL" is set, a pull and
// a push every few minutes on a thread of their own (never the window's),
// the outcome shown in a panel of the status bar.
#include <QObject>

#include <atomic>
#include <thread>

#include "core/store/data_folder.h"

class QLabel;
class QStatusBar;
class QTimer;

namespace steelyard::gui {

class HeadOfficeSync : public QObject {
  Q_OBJECT

 public:
  static constexpr int kIntervalMs = 5 * 60 * 1000;

  HeadOfficeSync(store::DataFolder folder, QStatusBar* bar);
  ~HeadOfficeSync() override;  // waits for a round under way

  // Starts a round now unless one is under way or no head office is set.
  void runRound();

 private:
  store::DataFolder folder_;
  QLabel* label_;
  QTimer* timer_;
  std::thread round_;
  std::atomic<bool> busy_{false};
};

}  // namespace steelyard::gui
