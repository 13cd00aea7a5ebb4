#pragma once
// Tfrm_NetworkGuard: watches which scales of an address range, or of scales
// chosen in the selection dialog, are on line. One button per scale shows
// its address, its version text and its passed and failed checks, green
// while on line and red otherwise. The range fields are the settings'
// StartAddr, EndAddr and NotInclude, saved on every start.
//
// Stopping or closing tells every guard thread to stop and returns at once,
// without waiting on a socket: the threads end on their own and nothing of
// them reaches the window any more.
#include <QDialog>
#include <vector>

#include "core/jobs/network_guard.h"

class QLineEdit;
class QPainter;
class QPushButton;

namespace steelyard::gui {

class Station;
class TXButtonGroup;

class Tfrm_NetworkGuard : public QDialog {
  Q_OBJECT
 public:
  // timing: how the guards check (tests check more often).
  explicit Tfrm_NetworkGuard(Station& station, const jobs::GuardTiming& timing = {},
                             QWidget* parent = nullptr);
  ~Tfrm_NetworkGuard() override;

  QLineEdit* edt_STARTADDR = nullptr;
  QLineEdit* edt_ENDADDR = nullptr;
  QLineEdit* edt_NOTINCLUDE = nullptr;
  QPushButton* btn_STARTGUARD = nullptr;
  QPushButton* btn_DetectList = nullptr;
  QPushButton* btn_STOPGUARD = nullptr;
  TXButtonGroup* btn_SCALELIST = nullptr;

  void btn_STARTGUARDClick();
  void btn_DetectListClick();
  void btn_STOPGUARDClick();

  const jobs::NetworkGuard& guard() const { return guard_; }
  // What button `index` shows now.
  const jobs::GuardScaleView& scaleView(int index) const {
    return views_.at(static_cast<std::size_t>(index));
  }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  // Runs a start of the model, then shows its buttons (also when the start
  // failed after stopping the previous watch).
  void watch(const std::function<void()>& start);
  void showScales();
  void scaleChanged(std::size_t index, const jobs::GuardScaleView& view);
  void btn_SCALELISTDrawButton(QPainter& canvas, int index, const QRect& rect) const;

  Station& station_;
  jobs::NetworkGuard guard_;
  std::vector<jobs::GuardScaleView> views_;  // one per button
};

}  // namespace steelyard::gui
