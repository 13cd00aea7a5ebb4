#pragma once
// The station's one error box (the application title as caption, the
// error's text, one OK button), and the way every window runs a command:
// what the command raises ends it and is shown in that box.
#include <QString>
#include <functional>

class QWidget;

namespace steelyard::gui {

void showErrorBox(QWidget* parent, const QString& text);
// False when the command raised (and the box was shown).
bool runShowingErrors(QWidget* parent, const std::function<void()>& command);

}  // namespace steelyard::gui
