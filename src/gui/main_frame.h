#pragma once
#include <QMainWindow>

namespace steelyard::gui {

// The station's main window; its ribbon, tree, PLU grid and progress area
// are added as the station grows.
class Tfrm_MainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit Tfrm_MainFrame(QWidget* parent = nullptr);
};

}  // namespace steelyard::gui
