/*
 * Shows raised errors to the operator. runShowingErrors and StationApplication::notify both catch
 * any std::exception, pass its UTF-8 text to showErrorBox and report failure as false, so the
 * exception travels no further.
 */
#include "gui/error_box.h"

#include <QMessageBox>
#include <exception>

namespace steelyard::gui {

void showErrorBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.setObjectName("box_Error");
  box.exec();
}

bool runShowingErrors(QWidget* parent, const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const std::exception& e) {
    showErrorBox(parent, QString::fromUtf8(e.what()));
    return false;
  }
}

bool StationApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    showErrorBox(activeWindow(), QString::fromUtf8(e.what()));
    // False tells Qt that the event was not handled.
    return false;
  }
}

}  // namespace steelyard::gui
