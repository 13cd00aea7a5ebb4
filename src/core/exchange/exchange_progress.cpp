/*
 * Asks the optional hook whether to go on and turns a false answer into the catalog exception the
 * caller names.
 */
#include "core/exchange/exchange_progress.h"

#include "core/i18n/error.h"

namespace steelyard::exchange {

void reportProgress(const ExchangeProgress& progress, std::size_t done, std::size_t total,
                    mainconsts::Id stopped) {
  if (progress && !progress(done, total)) throw Exception::fromCatalog(stopped);
}

}  // namespace steelyard::exchange
