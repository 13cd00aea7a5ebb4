#pragma once
// The scales of the station (XBAS_SCALE) with the main groups each carries
// (XBAS_SCALE_GROUP). Every write runs in its own transaction guard, which
// nests into a transaction the caller already holds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/connection.h"

namespace steelyard::store {

struct ScaleRecord {
  int scaleNo = 0;           // SCALENO, above 0
  std::string address;       // ADDR, IPv4 address text
  std::string description;   // DSEC
  bool enabled = true;       // ISVALID <> 0
  std::vector<int> groups;   // GRPNO of its XBAS_SCALE_GROUP rows, ascending
};

enum class ScaleFilter { All, EnabledOnly };

// Ascending by scale number, each with its groups.
std::vector<ScaleRecord> listScales(Connection& c, ScaleFilter filter = ScaleFilter::All);
std::optional<ScaleRecord> findScale(Connection& c, int scaleNo);

// ADDR as stored: a dotted IPv4 address (each part 0..255, leading zeros
// dropped), optionally with ":PORT" (1..65535, as jobs take it; a scale
// simulator listens elsewhere than 2000) and then "-" and a text that the
// scale list cuts off. Raises err_store_address_invalid for any other text.
std::string scaleAddressText(std::string_view text);

// The editor's save: number above 0 (else err_no_error), the address as
// scaleAddressText stores it, the row appended when absent or edited, its
// groups replaced by the given ones.
void saveScale(Connection& c, const ScaleRecord& scale);
// As saveScale, but refuse an existing number / a missing one
// (err_store_scale_exists / err_store_scale_not_found).
void addScale(Connection& c, const ScaleRecord& scale);
void editScale(Connection& c, const ScaleRecord& scale);
// Removes the scale with its group rows and its download watermark, so that
// a later scale given the same number starts clean. Raises
// err_store_scale_not_found when there is no such scale.
void deleteScale(Connection& c, int scaleNo);

// The largest SCALENO, 0 when the table is empty.
int largestScaleNo(Connection& c);

}  // namespace steelyard::store
