#include "core/api/scale_states.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <thread>

#include <fmt/format.h>

#include "core/jobs/guard_thread.h"
#include "core/link/scale_files.h"
#include "core/store/scale_list.h"
#include "core/store/scale_table.h"

namespace steelyard::api {

namespace {

// A scale's newest completed PLU download (it carries the row versions it
// sent), newest completed read of the sales file, and newest failure; the
// index on SCALENO walks only that scale's rows, newest first.
const std::string kTransfersSql = fmt::format(
    "select (select AT from SY_AUDIT A where A.SCALENO = ?1 and A.KIND = 'transfer' and A.ACTION = 'done' "
    "and A.RVERTO is not null order by A.ID desc limit 1), "
    "(select AT from SY_AUDIT A where A.SCALENO = ?1 and A.KIND = 'transfer' and A.ACTION = 'done' "
    "and instr(A.DETAIL, '; FILE: {}; ') > 0 order by A.ID desc limit 1), "
    "F.AT, F.SUBJECT, F.DETAIL from (select 1) left join SY_AUDIT F on F.ID = (select ID from SY_AUDIT A "
    "where A.SCALENO = ?1 and A.KIND = 'transfer' and A.ACTION = 'failed' order by A.ID desc limit 1)",
    link::kFileSales);

std::optional<std::string> textOf(SQLite::Statement& q, int column) {
  if (q.isColumnNull(column)) return std::nullopt;
  return q.getColumn(column).getString();
}

// The message a failed transfer row keeps after "ERROR: " (the last field).
std::string failureMessage(const std::string& detail) {
  const auto at = detail.find("; ERROR: ");
  return at == std::string::npos ? std::string() : detail.substr(at + 9);
}

}  // namespace

ScaleWatch::ScaleWatch(jobs::GuardTiming timing) : guard_(&dispatcher_, "api", timing) {}

ScaleWatch::~ScaleWatch() {
  guard_.stop();
  // A thread ends within one check; its events are cut already.
  while (jobs::TGuardThread::liveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void ScaleWatch::watch(const std::vector<std::string>& addresses) {
  std::lock_guard lock(mutex_);
  if (addresses == watched_) return;
  watched_ = addresses;
  guard_.startList(addresses);
}

std::unordered_map<std::string, std::optional<bool>> ScaleWatch::reachability() const {
  std::unordered_map<std::string, std::optional<bool>> out;
  for (const jobs::GuardScaleView& view : guard_.scales())
    out[view.address] = view.okCount + view.failCount == 0 ? std::nullopt : std::optional<bool>(view.online);
  return out;
}

std::vector<ScaleState> scaleStates(store::Connection& c, ScaleWatch& watch) {
  std::vector<ScaleState> out;
  std::vector<std::string> enabled;
  SQLite::Statement& q = c.statement(kTransfersSql);
  for (store::ScaleRecord& scale : store::listScales(c)) {
    ScaleState state;
    state.scaleNo = scale.scaleNo;
    state.address = store::addressPart(scale.address);
    state.description = std::move(scale.description);
    state.groups = std::move(scale.groups);
    state.enabled = scale.enabled;
    if (state.enabled) enabled.push_back(state.address);
    q.reset();
    q.bind(1, scale.scaleNo);
    if (q.executeStep()) {
      state.lastDownload = textOf(q, 0);
      state.lastCollection = textOf(q, 1);
      if (!q.isColumnNull(2))
        state.lastError = TransferFailure{q.getColumn(2).getString(), q.getColumn(3).getString(),
                                          failureMessage(q.getColumn(4).getString())};
    }
    q.reset();
    out.push_back(std::move(state));
  }
  watch.watch(enabled);
  const auto reachability = watch.reachability();
  for (ScaleState& state : out)
    if (const auto it = reachability.find(state.address); state.enabled && it != reachability.end())
      state.reachable = it->second;
  return out;
}

}  // namespace steelyard::api
