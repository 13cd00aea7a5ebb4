#include <QApplication>

#include "gui/main_frame.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  steelyard::gui::Tfrm_MainFrame window;
  window.show();
  return app.exec();
}
