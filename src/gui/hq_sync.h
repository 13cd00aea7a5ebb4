#pragma once
// The desktop's head office sync: while "HeadOffice.URL" is set, a pull and
// a push every "HeadOffice.SyncMinutes" on a thread of their own (never the
// window's), the outcome shown in a panel of the status bar; a pull that
// changed the database tells the window to reload its lists.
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
  HeadOfficeSync(store::DataFolder folder, QStatusBar* bar);
  ~HeadOfficeSync() override;  // waits for a round under way

  // Starts a round now unless one is under way or no head office is set.
  void runRound();

 signals:
  // After a pull that changed PLUs, departments, groups, tax rates or
  // promotions.
  void pulledChanges();

 private:
  // Reads the interval at every round, so a changed setting takes effect
  // without a restart.
  void followInterval();

  store::DataFolder folder_;
  QLabel* label_;
  QTimer* timer_;
  std::thread round_;
  std::atomic<bool> busy_{false};
};

}  // namespace steelyard::gui
