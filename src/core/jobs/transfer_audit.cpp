#include "core/jobs/transfer_audit.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <fmt/format.h>

#include "core/store/audit_trail.h"

namespace steelyard::jobs {
namespace {

// The scale at an address as the scale list gives it ("ip[:port]"; the
// table may add "-text").
std::optional<std::int64_t> scaleAt(store::Connection& c, const std::string& address) {
  auto& q = c.statement(
      "select SCALENO from XBAS_SCALE where ADDR = ?1 or substr(ADDR, 1, length(?1) + 1) = ?1 || '-' "
      "order by SCALENO limit 1");
  q.bind(1, address);
  if (!q.executeStep()) return std::nullopt;
  const std::int64_t number = q.getColumn(0).getInt64();
  q.reset();
  return number;
}

}  // namespace

void recordTransfer(store::Connection& c, const JobOutcome& outcome) {
  const char* action = !outcome.started ? "stopped" : outcome.succeeded ? "done" : "failed";
  std::string detail =
      fmt::format("ADDR: {}; FILE: {}; RECORDS: {}; DURATION: {:.3f} s", outcome.address, outcome.note.fileNo,
                  outcome.note.records, outcome.runTime.count() / 1000.0);
  if (outcome.skipped) detail += fmt::format("; SKIPPED: {}", outcome.skipped);
  if (outcome.retryCount) detail += fmt::format("; RETRIES: {}", outcome.retryCount);
  if (!outcome.succeeded && !outcome.lastError.empty()) detail += "; ERROR: " + outcome.lastError;
  const std::optional<std::int64_t> scaleNo =
      outcome.scaleNo > 0 ? std::optional<std::int64_t>(outcome.scaleNo) : scaleAt(c, outcome.address);
  store::recordAudit(c, {.kind = store::AuditKind::Transfer,
                         .subject = outcome.caption,
                         .action = action,
                         .detail = detail,
                         .scaleNo = scaleNo,
                         .rverFrom = outcome.note.rverFrom,
                         .rverTo = outcome.note.rverTo});
}

}  // namespace steelyard::jobs
