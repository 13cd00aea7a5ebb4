/*
 * Writes a transfer's audit rows: one from recordTransferBegun, and one from recordTransfer with
 * the outcome. Both build a text detail and pass it, with the job's caption, scale and PLU list,
 * to the store's audit writer.
 */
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

namespace {

void record(store::Connection& c, const TDownloadThread& job, std::string_view action,
            const std::string& detail) {
  const TransferNote& note = job.transferNote();
  // A job with no scale number is matched by its address; when no scale has that address, the row
  // carries no scale.
  const std::optional<std::int64_t> scaleNo =
      job.scaleNo() > 0 ? std::optional<std::int64_t>(job.scaleNo()) : scaleAt(c, job.ip());
  store::AuditPluRuns plus;
  for (const std::int64_t pluNo : note.plus) plus.add(pluNo);
  const std::string caption = job.caption();
  store::recordAuditOfPlus(c,
                           {.kind = store::AuditKind::Transfer,
                            .subject = caption,
                            .action = action,
                            .detail = detail,
                            .scaleNo = scaleNo,
                            .rverFrom = note.rverFrom,
                            .rverTo = note.rverTo},
                           plus);
}

}  // namespace

void recordTransfer(store::Connection& c, const TDownloadThread& job, bool succeeded,
                    std::chrono::milliseconds duration) {
  // Success wins over a stop: a job that was stopped but still succeeded is recorded as done.
  const char* action = succeeded ? "done" : job.terminated() ? "stopped" : "failed";
  const TransferNote& note = job.transferNote();
  // The duration is given in seconds to the millisecond, e.g. 1234 ms gives 1.234.
  std::string detail = fmt::format("ADDR: {}; FILE: {}; RECORDS: {}; DURATION: {:.3f} s", job.ip(),
                                   note.fileNo, note.records, duration.count() / 1000.0);
  // Skipped and retry counts are added only when they are non-zero, and the error only on failure
  // with a non-empty message.
  if (job.skippedCount()) detail += fmt::format("; SKIPPED: {}", job.skippedCount());
  if (job.retryCount()) detail += fmt::format("; RETRIES: {}", job.retryCount());
  if (!succeeded && !job.errorMessage().empty()) detail += "; ERROR: " + job.errorMessage();
  record(c, job, action, detail);
}

void recordTransferBegun(store::Connection& c, const TDownloadThread& job) {
  const TransferNote& note = job.transferNote();
  record(c, job, "began",
         fmt::format("ADDR: {}; FILE: {}; RECORDS: {}", job.ip(), note.fileNo, note.records));
}

}  // namespace steelyard::jobs
