#pragma once
// The audit rows of PLU changes. Every path that writes PLUs (the editors,
// import, receive from a scale, deletes, scheduled changes) records through
// these, inside the transaction of its write.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/content/plu_record.h"
#include "core/store/connection.h"

namespace steelyard::content {

// What a PLU change was; its name is the row's action.
enum class PluChange { Add, Edit, Delete, Import, Receive, Scheduled };
std::string_view pluChangeName(PluChange change);

// The fields that differ, "SLPRC: 1.5000 -> 2.0000; PLUNAME: a -> b"
// (barcodes as one field); without `before`, the fields `after` sets.
// Appends to `out` (kept by the caller, so a long import reuses it).
void describePluChange(const PluRecord* before, const PluRecord& after, std::string& out);

// Records the change of `after` (its PLUNO and RVER) on `c`.
void recordPluChange(store::Connection& c, PluChange change, const PluRecord* before, const PluRecord& after);
// The change without its fields: an imported new PLU, whose values are its
// row at the version the trail row carries (later changes record old -> new).
void recordPluVersion(store::Connection& c, PluChange change, const PluRecord& after);
void recordPluDelete(store::Connection& c, std::int64_t pluNo);

}  // namespace steelyard::content
