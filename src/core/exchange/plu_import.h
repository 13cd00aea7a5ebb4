#pragma once
// The PLU import (RunPLUImport): every record the source accepts becomes a
// PLU, created with the new-PLU defaults or updated in place, with its extra
// barcodes and a fresh row version. The whole import is one transaction: an
// error leaves XBAS_PLU_MAIN and XBAS_PLU_BCD exactly as they were and names
// the line or row and the reason; a source that cannot be read fails before
// anything is written. The start-up import (AutoImport) deletes every PLU
// with its barcodes and pictures, as 全部删除 does (content::deleteAllPlus),
// and re-imports inside that same transaction, so a failed import never
// leaves an empty PLU table.
#include <cstddef>
#include <filesystem>

#include "core/exchange/exchange_progress.h"
#include "core/exchange/plu_import_source.h"
#include "core/store/connection.h"
#include "core/store/xdb_config.h"

namespace steelyard::exchange {

enum class PluImportKind {
  Merge,       // the import command: PLUs not in the source stay
  ReplaceAll,  // the start-up import: only the source's PLUs remain
};

// Imports from `source` with the mapping and switches of settings.ImportConfig
// and the new-PLU settings. Each PLU written takes the next row version
// (store/row_versions.h, the counter of configFile); a failed import takes
// none. Returns the number of PLUs written. `progress` hears of every
// source record; stopping it rolls the import back.
std::size_t RunPLUImport(store::Connection& c, const std::filesystem::path& configFile,
                         const store::TXDBConfig& settings, TImportPLUInfoItem& source,
                         PluImportKind kind = PluImportKind::Merge, const ExchangeProgress& progress = {});

// The same with the source the settings choose (createImportSource).
std::size_t RunPLUImport(store::Connection& c, const std::filesystem::path& configFile,
                         const store::TXDBConfig& settings, PluImportKind kind = PluImportKind::Merge,
                         const ExchangeProgress& progress = {});

}  // namespace steelyard::exchange
