#pragma once
// Posting a PLU row: every insert or edit gives the row the next row version
// (TXDBConfig.CurrentRVer raised by one and config.dat saved under the data
// folder's lock, so processes posting at once never share a version), then
// writes the row and its barcodes in one transaction. The incremental
// download finds the row by that version.
//
// The counter moves before the row is written: a write that fails leaves a
// gap in the versions, never a row that shares one.
#include <cstdint>
#include <filesystem>

#include "core/content/plu_record.h"
#include "core/store/connection.h"

namespace steelyard::content {

enum class PluPost {
  Insert,  // refuses an existing PLUNO
  Edit,    // refuses a missing PLUNO
  Upsert,  // either
};

// CurrentRVer of the settings file raised by one under the folder lock; the
// new value. A settings file that cannot be read or saved raises.
std::int64_t takeNextRVer(const std::filesystem::path& configFile);

// Checks PLUNO (1..99999999) and every field against the limits of the
// record (checkPluLimits, at the price formats of the settings file), sets
// plu.RVER := the next row version and replaces the row with its barcodes
// in one transaction. Returns the RVER. A refused value stores nothing.
std::int64_t postPlu(store::Connection& c, const std::filesystem::path& configFile, PluRecord& plu,
                     PluPost mode = PluPost::Upsert);

}  // namespace steelyard::content
