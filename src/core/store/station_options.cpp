#include "core/store/station_options.h"

#include <array>
#include <cctype>
#include <charconv>

#include "core/i18n/error.h"
#include "core/i18n/ini_file.h"
#include "core/store/folder_lock.h"

namespace steelyard::store {

namespace {

constexpr const char* kFileName = "Station.ini";

constexpr std::array kOptions{
    // Days the audit trail keeps its rows; 0 keeps them for ever.
    StationOption{"Audit.RetentionDays", "0", true, 0, 36500},
    // The head office database and this store's number there (0: none).
    StationOption{"HeadOffice.URL", "", false},
    StationOption{"HeadOffice.Store", "0", true, 0, 999999},
    // How often the open desktop pulls from and pushes to head office.
    StationOption{"HeadOffice.SyncMinutes", "5", true, 1, 1440},
    // The longest a head office session waits for a lock, and the longest
    // one statement may run, so that nothing waits for ever.
    StationOption{"HeadOffice.LockTimeoutSeconds", "10", true, 1, 3600},
    StationOption{"HeadOffice.StatementTimeoutSeconds", "600", true, 1, 86400},
    // How often the open desktop applies scheduled price changes.
    StationOption{"Schedule.IntervalMinutes", "1", true, 1, 1440},
    // Runs without an operator (the command line): the retries of a job
    // when ErrorTryCount is 0 ("no limit", for the desktop, where someone
    // can stop it), and the seconds a whole run may take (0: no deadline).
    StationOption{"Unattended.Retries", "3", true, 1, 1000000},
    StationOption{"Unattended.DeadlineSeconds", "0", true, 0, 864000},
    // The HTTP service: the largest request body it reads, the requests a
    // client (a token, or an address without one) may make per second and
    // in a burst (0 per second: no limit), and its worker threads (each
    // serves one connection at a time).
    StationOption{"Api.MaxBodyMegabytes", "32", true, 1, 4096},
    StationOption{"Api.RequestsPerSecond", "100", true, 0, 1000000},
    StationOption{"Api.Burst", "200", true, 1, 1000000},
    StationOption{"Api.Threads", "64", true, 1, 1024},
};

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

const StationOption& require(std::string_view name) {
  const auto* option = findStationOption(name);
  if (!option) throw Exception::fromCatalog(mainconsts::Id::err_settings_unknown_property, std::string(name));
  return *option;
}

std::pair<std::string_view, std::string_view> sectionAndKey(const StationOption& option) {
  const auto dot = option.name.find('.');
  return {option.name.substr(0, dot), option.name.substr(dot + 1)};
}

// A number within the option's range, refused as config.dat's settings are
// ("Audit.RetentionDays: x is outside 0..36500").
std::int64_t parseNumber(const StationOption& option, std::string_view text) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < option.min ||
      v > option.max)
    throw Exception::fromCatalog(mainconsts::Id::err_settings_value_refused, std::string(option.name),
                                 std::string(text),
                                 std::to_string(option.min) + ".." + std::to_string(option.max));
  return v;
}

}  // namespace

std::span<const StationOption> stationOptions() { return kOptions; }

const StationOption* findStationOption(std::string_view name) {
  for (const auto& option : kOptions)
    if (sameName(option.name, name)) return &option;
  return nullptr;
}

std::string readStationOption(const DataFolder& folder, std::string_view name) {
  const auto& option = require(name);
  const auto [section, key] = sectionAndKey(option);
  return i18n::IniFile::load(folder.root() / kFileName)
      .value(section, key)
      .value_or(std::string(option.fallback));
}

std::int64_t readStationNumber(const DataFolder& folder, std::string_view name) {
  const auto& option = require(name);
  // A hand-edited file with a bad value is refused like a typed one.
  return parseNumber(option, readStationOption(folder, name));
}

void writeStationOption(const DataFolder& folder, std::string_view name, std::string_view value) {
  const auto& option = require(name);
  if (option.numeric) parseNumber(option, value);
  const auto [section, key] = sectionAndKey(option);
  DataFolderLock lock(folder.root());
  const auto file = folder.root() / kFileName;
  auto ini = i18n::IniFile::load(file);
  ini.setValue(section, key, value);
  ini.save(file);
}

}  // namespace steelyard::store
