#pragma once
// The incremental PLU download's watermark, one per scale: the highest row
// version (XBAS_PLU_MAIN.RVER) that scale has received. A job moves its
// scale's watermark only after it succeeded.
#include <cstdint>
#include <optional>

#include "core/store/connection.h"

namespace steelyard::store {

// nullopt: the scale never had a successful incremental download.
std::optional<std::int64_t> scaleWatermark(Connection& c, int scaleNo);
void setScaleWatermark(Connection& c, int scaleNo, std::int64_t lastRowVersion);
// Forgets the scale's watermark (scale deleted or readdressed).
void clearScaleWatermark(Connection& c, int scaleNo);

}  // namespace steelyard::store
