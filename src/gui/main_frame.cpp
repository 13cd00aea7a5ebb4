#include "gui/main_frame.h"

#include <QStatusBar>

namespace steelyard::gui {

Tfrm_MainFrame::Tfrm_MainFrame(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frm_MainFrame");
  setWindowTitle("Steelyard");
  resize(1024, 700);
  statusBar()->showMessage(QStringLiteral("Steelyard " STEELYARD_VERSION));
}

}  // namespace steelyard::gui
