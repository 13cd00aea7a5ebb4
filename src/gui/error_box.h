#pragma once
// The station's one error box (the application title as caption, the
// error's text, one OK button), and the way every window runs a command:
// what the command raises ends it and is shown in that box.
#include <QApplication>
#include <QString>
#include <functional>

class QWidget;

namespace steelyard::gui {

void showErrorBox(QWidget* parent, const QString& text);
// False when the command raised (and the box was shown).
bool runShowingErrors(QWidget* parent, const std::function<void()>& command);

// The desktop's application: an error that an event handler let through is
// shown in the error box over the active window, never carried into Qt's
// event loop (which would end the program).
class StationApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace steelyard::gui
