#pragma once
// Long work off the window thread: runWithProgress runs `work` on a thread
// of its own while a window-modal progress dialog shows how far it got, and
// returns when the work has ended; what the work raised is raised again
// here, on the window thread. The work reports through the progress hook it
// is given; with a cancel button, cancelling makes that hook answer false
// (the work then stops on its own and raises its stop error).
#include <QString>
#include <functional>

#include "core/exchange/exchange_progress.h"

class QWidget;

namespace steelyard::gui {

void runWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const exchange::ExchangeProgress& progress)>& work,
                     bool cancellable = true);

}  // namespace steelyard::gui
