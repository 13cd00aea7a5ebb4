#pragma once
// Long work of a window (an export, an import, a delete, a report's rows)
// on a worker thread while a modal progress dialog shows how far it has
// come. Cancel makes the work's progress hook answer false.
#include <QString>
#include <functional>

#include "core/exchange/sales_export.h"

class QWidget;

namespace steelyard::gui {

// Returns when `work` has ended; raises what it raised.
void runWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const exchange::SalesProgress&)>& work);

}  // namespace steelyard::gui
