#pragma once
// How a long import or export tells how far it got and learns that it is to
// stop. The hook is called once per record with the records done and the
// total; when it answers false the work raises err_message_function_stopped
// and leaves nothing half done (an import rolls back, an export keeps no
// file). The hook runs on the working thread.
#include <cstddef>
#include <functional>

#include "core/i18n/mainconsts.h"

namespace steelyard::exchange {

using ExchangeProgress = std::function<bool(std::size_t done, std::size_t total)>;

// Calls progress when it is set; raises `stopped` when it says stop.
void reportProgress(const ExchangeProgress& progress, std::size_t done, std::size_t total,
                    mainconsts::Id stopped = mainconsts::Id::err_message_function_stopped);

}  // namespace steelyard::exchange
