#pragma once
// Scheduled PLU changes from a text file in the system code page (UTF-8
// with a byte-order mark is taken as UTF-8), one change a line:
//
//   PLUNO,YYYY-MM-DD HH:NN[:SS],FIELD=VALUE[,FIELD=VALUE...]
//
// FIELD as `plu schedule list` shows it (SLPRC, MAXSLPRC, VIPPRC, CSPRC,
// PLUNAME, STATUS; a value holds no comma); the time is local, as `plu
// schedule add --at` takes it.
// Blank lines are passed over. Every change is checked as a typed one is;
// the whole file is one transaction, so a bad line stops the import with
// "第 N 行: reason" and keeps none of the file's changes.
#include <cstddef>
#include <filesystem>
#include <string>

#include "core/store/connection.h"

namespace steelyard::exchange {

// Returns the number of changes kept. A file that cannot be read raises
// before anything is written.
std::size_t importScheduledChanges(store::Connection& c, const std::filesystem::path& configFile,
                                   const std::string& fileName);

}  // namespace steelyard::exchange
