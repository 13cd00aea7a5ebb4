#pragma once
// The audit rows of PLU changes. Every path that writes PLUs (the editors,
// import, receive from a scale, deletes, scheduled changes, a pull from head
// office) records through
// these, inside the transaction of its write.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/content/plu_record.h"
#include "core/store/audit_trail.h"
#include "core/store/connection.h"

namespace steelyard::content {

// What a PLU change was; its name is the row's action.
enum class PluChange { Add, Edit, Delete, Import, Receive, Scheduled, Pull, Put };
std::string_view pluChangeName(PluChange change);

// The fields that differ, "SLPRC: 1.5000 -> 2.0000; PLUNAME: a -> b"
// (barcodes as one field); without `before`, the fields `after` sets.
// Appends to `out` (kept by the caller, so a long import reuses it).
void describePluChange(const PluRecord* before, const PluRecord& after, std::string& out);

// Records the change of `after` (its PLUNO and RVER) on `c`; `note` follows
// the fields in the detail (a scheduled change: its number and who
// scheduled it).
void recordPluChange(store::Connection& c, PluChange change, const PluRecord* before, const PluRecord& after,
                     std::string_view note = {});
void recordPluDelete(store::Connection& c, std::int64_t pluNo);

// A change of many PLUs (an import, a receive from a scale, a pull from head
// office) is one row: the PLUs are noted as they are written, then recorded
// together, linked to the row with the version each got, and with one
// values text of a line per PLU, "PLUNO<tab>SLPRC: 1.5000 -> 2.0000; ..."
// (without `before`, the fields it sets), which a listing by PLU shows.
class PluBatchAudit {
 public:
  void note(const PluRecord& written, const PluRecord* before = nullptr);
  std::size_t count() const { return count_; }
  // The row carries the versions the PLUs got, (first - 1, last].
  void record(store::Connection& c, PluChange change, std::string_view subject,
              std::string_view detail) const;

 private:
  store::AuditPluRuns plus_;
  std::string values_, line_;
  std::size_t count_ = 0;
  std::optional<std::int64_t> first_, last_;
};

}  // namespace steelyard::content
