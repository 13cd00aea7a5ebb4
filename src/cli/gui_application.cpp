/*
 * Creates the program's one Qt widget application on first call, off-screen unless a platform is
 * already set, and lets only critical and fatal Qt messages through to stderr.
 */
#include "cli/gui_application.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>

namespace steelyard::cli {

void ensureGuiApplication() {
  if (QCoreApplication::instance()) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << '\n';
  });
  // These are static because QApplication needs argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "steelyard-cli";
  static char* argv[] = {name, nullptr};
  // A QApplication, not only a QGuiApplication: the charts are graphics widgets.
  static QApplication app(argc, argv);
}

}  // namespace steelyard::cli
