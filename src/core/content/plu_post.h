#pragma once
// Posting a PLU row: every insert or edit gives the row the next row version
// (store/row_versions.h), then writes the row and its barcodes, in one
// transaction. The incremental download finds the row by that version.
#include <cstdint>
#include <filesystem>

#include "core/content/plu_record.h"
#include "core/store/connection.h"
#include "core/store/row_versions.h"

namespace steelyard::content {

enum class PluPost {
  Insert,  // refuses an existing PLUNO
  Edit,    // refuses a missing PLUNO
  Upsert,  // either
};

// Who asked for the change, as the audit row names it.
enum class PluOrigin {
  Operator,   // an editor or a command: "add" or "edit"
  Scheduled,  // a due scheduled change: "scheduled"
};

// Checks PLUNO (1..99999999) and every field against the limits of the
// record (checkPluLimits, at the price formats of the settings file), sets
// plu.RVER to the next row version and replaces the row with its barcodes
// in one transaction, with the audit row of the change. Returns the RVER. A
// refused value stores nothing.
std::int64_t postPlu(store::Connection& c, const std::filesystem::path& configFile, PluRecord& plu,
                     PluPost mode = PluPost::Upsert, PluOrigin origin = PluOrigin::Operator);
// The same inside the caller's transaction, with its row versions: a batch
// reads config.dat and moves its counter once for all its rows.
// `note` follows the fields in the audit row's detail.
std::int64_t postPlu(store::Connection& c, store::RowVersions& versions, PluRecord& plu, PluPost mode,
                     PluOrigin origin, std::string_view note = {});

// An edit of PLU `oldNo`, whose number the operator may have changed: a new
// number must be unused; the row moves to it and the old one (its picture
// included) is deleted, in one transaction.
std::int64_t postPluEdit(store::Connection& c, const std::filesystem::path& configFile, PluRecord& plu,
                         std::int64_t oldNo);

}  // namespace steelyard::content
