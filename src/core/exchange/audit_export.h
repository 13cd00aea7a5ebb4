#pragma once
// The audit trail written to a file by the table writers (CSV, Excel XML),
// with the rows a filter lets through, oldest first.
#include <cstdint>
#include <string>

#include "core/exchange/table_export.h"
#include "core/store/audit_trail.h"

namespace steelyard::exchange {

// Writes through a temporary that replaces `fileName` only when complete.
// Returns the number of rows written.
std::uint64_t exportAudit(store::Connection& c, const store::AuditFilter& filter, const std::string& fileName,
                          ExportFormat format);

}  // namespace steelyard::exchange
