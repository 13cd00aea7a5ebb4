#pragma once
// SQLite's failures of the database file itself in the station's words.
// One table maps them; the places where SQLite's errors reach the station
// (opening a connection, beginning and committing a transaction, a line of
// an import, a job's failure, the command line's last word) pass them here.
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "core/i18n/error.h"

namespace steelyard::store {

// For a failure of the database file `databaseFile` itself (another
// writer's lock not released within the wait, a full disk, an I/O error, a
// read-only file or folder, a file that cannot be opened): the station's
// error naming the data folder and what to do. nullopt for anything else
// (a refused row, a statement's own error), which its caller reports.
std::optional<Exception> databaseFault(const std::exception& failure,
                                       const std::filesystem::path& databaseFile);

// Runs `work`; a failure of the database file comes out as databaseFault's error.
template <class Work>
decltype(auto) inStationWords(const std::filesystem::path& databaseFile, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::exception& e) {
    if (auto fault = databaseFault(e, databaseFile)) throw *std::move(fault);
    throw;
  }
}

}  // namespace steelyard::store
