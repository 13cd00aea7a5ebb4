#pragma once
// Settings of this station that config.dat does not hold (features of the
// station itself rather than of the scales it serves), kept in the data
// folder's "Station.ini" beside config.dat: the option "Audit.RetentionDays"
// is key "RetentionDays" of section "Audit". One table lists them with
// their limits and defaults; `settings show/get/set` serve them by name.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/store/data_folder.h"

namespace steelyard::store {

struct StationOption {
  std::string_view name;      // "Section.Key"
  std::string_view fallback;  // the value when none is stored
  bool numeric;
  std::int64_t min = 0, max = 0;  // numeric options only
};

std::span<const StationOption> stationOptions();
// The option of that name (letter case ignored), or null.
const StationOption* findStationOption(std::string_view name);

// The stored value, or the option's default. An unknown name raises
// err_settings_unknown_property.
std::string readStationOption(const DataFolder& folder, std::string_view name);
std::int64_t readStationNumber(const DataFolder& folder, std::string_view name);

// Checks the value against the option (a number within its range; refused
// with the option's name) and keeps it under the folder's lock.
void writeStationOption(const DataFolder& folder, std::string_view name, std::string_view value);

}  // namespace steelyard::store
