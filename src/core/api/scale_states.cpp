#include "core/api/scale_states.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/jobs/guard_thread.h"
#include "core/link/scale_files.h"
#include "core/store/read_snapshot.h"
#include "core/store/scale_list.h"
#include "core/store/scale_table.h"

namespace steelyard::api {

namespace {

using nlohmann::json;

// What marks a transfer row: a completed PLU download carries the row
// versions it sent, a completed read of the sales file names that file.
const std::string kIsDownload = "A.ACTION = 'done' and A.RVERTO is not null";
const std::string kIsCollection = fmt::format("A.ACTION = 'done' and instr(A.DETAIL, '; FILE: {}; ') > 0",
                                              link::kFileSales);

// One scale's newest download, collection and failure up to audit row ?2;
// the index on SCALENO walks only that scale's rows, newest first.
const std::string kScaleTransfersSql = fmt::format(
    "select (select AT from SY_AUDIT A where A.SCALENO = ?1 and A.ID <= ?2 and A.KIND = 'transfer' and {0} "
    "order by A.ID desc limit 1), "
    "(select AT from SY_AUDIT A where A.SCALENO = ?1 and A.ID <= ?2 and A.KIND = 'transfer' and {1} "
    "order by A.ID desc limit 1), "
    "F.AT, F.SUBJECT, F.DETAIL from (select 1) left join SY_AUDIT F on F.ID = (select ID from SY_AUDIT A "
    "where A.SCALENO = ?1 and A.ID <= ?2 and A.KIND = 'transfer' and A.ACTION = 'failed' "
    "order by A.ID desc limit 1)",
    kIsDownload, kIsCollection);

// Every scale's transfer rows after ?1 up to ?2, oldest first.
const std::string kNewTransfersSql = fmt::format(
    "select A.SCALENO, {0}, {1}, A.ACTION = 'failed', A.AT, A.SUBJECT, A.DETAIL from SY_AUDIT A "
    "where A.ID > ?1 and A.ID <= ?2 and A.KIND = 'transfer' and A.SCALENO is not null order by A.ID",
    kIsDownload, kIsCollection);

std::optional<std::string> textOf(SQLite::Statement& q, int column) {
  if (q.isColumnNull(column)) return std::nullopt;
  return q.getColumn(column).getString();
}

// A failed transfer row from its AT, SUBJECT and DETAIL at `first` on; the
// message is what DETAIL keeps after "ERROR: " (its last field).
TransferFailure failureAt(SQLite::Statement& q, int first) {
  const std::string detail = q.getColumn(first + 2).getString();
  const auto at = detail.find("; ERROR: ");
  return {q.getColumn(first).getString(), q.getColumn(first + 1).getString(),
          at == std::string::npos ? std::string() : detail.substr(at + 9)};
}

json scaleJson(const ScaleState& s) {
  json error;
  if (s.lastError) error = {{"at", s.lastError->at}, {"job", s.lastError->job}, {"message", s.lastError->message}};
  const auto optionalText = [](const std::optional<std::string>& t) { return t ? json(*t) : json(); };
  return {{"SCALENO", s.scaleNo},
          {"ADDR", s.address},
          {"DSEC", s.description},
          {"GRPNO", s.groups},
          {"ISVALID", s.enabled},
          {"reachable", s.reachable ? json(*s.reachable) : json()},
          {"lastDownload", optionalText(s.lastDownload)},
          {"lastCollection", optionalText(s.lastCollection)},
          {"lastError", error}};
}

}  // namespace

ScaleBoard::ScaleBoard(store::Database& database, jobs::GuardTiming timing)
    : guard_(&dispatcher_, "api", timing), connection_(database.openConnection()) {
  // The guard starts at once, so the first poll already finds the scales checked.
  current();
}

ScaleBoard::~ScaleBoard() {
  guard_.stop();
  // A thread ends within one check; its events are cut already.
  while (jobs::TGuardThread::liveThreads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::shared_ptr<const ScaleSnapshot> ScaleBoard::current() {
  std::lock_guard lock(mutex_);
  bool changed = !snapshot_;
  // Another connection committed since the last build (a version read
  // before the reads below: a commit in between only costs a build more).
  if (const std::int64_t version = number("pragma data_version"); version != dataVersion_) {
    // The audit's newest row and the rows read after it are of one moment.
    store::ReadSnapshot read(connection_);
    readTransfers();
    readScales();
    dataVersion_ = version;  // only once read whole: a failed build is made again
    changed = true;
  }
  if (std::vector<std::optional<bool>> now = guard_.reachability(); now != reached_) {
    reached_ = std::move(now);
    changed = true;
  }
  if (!changed) return snapshot_;

  // The guard's states are in the order of the addresses it watches.
  std::unordered_map<std::string_view, std::optional<bool>> reachable;
  for (std::size_t i = 0; i < watched_.size() && i < reached_.size(); ++i) reachable.emplace(watched_[i], reached_[i]);
  auto snapshot = std::make_shared<ScaleSnapshot>();
  snapshot->scales = scales_;
  json array = json::array();
  for (ScaleState& state : snapshot->scales) {
    const Transfers& t = transfers_[state.scaleNo];
    state.lastDownload = t.lastDownload;
    state.lastCollection = t.lastCollection;
    state.lastError = t.lastError;
    if (const auto it = reachable.find(state.address); state.enabled && it != reachable.end())
      state.reachable = it->second;
    array.push_back(scaleJson(state));
  }
  snapshot->json = array.dump(-1, ' ', false, json::error_handler_t::replace);
  snapshot_ = std::move(snapshot);
  return snapshot_;
}

// The one number a kept statement answers.
std::int64_t ScaleBoard::number(const std::string& sql) {
  SQLite::Statement& q = connection_.statement(sql);
  q.executeStep();
  const std::int64_t value = q.getColumn(0).getInt64();
  q.reset();
  return value;
}

// The transfer rows since the last read, for the scales already known;
// a scale seen for the first time reads its own history (readScales).
void ScaleBoard::readTransfers() {
  const std::int64_t upTo = number("select coalesce(max(ID), 0) from SY_AUDIT");
  if (auditSeen_ >= 0 && upTo > auditSeen_) {
    SQLite::Statement& q = connection_.statement(kNewTransfersSql);
    q.bind(1, auditSeen_);
    q.bind(2, upTo);
    while (q.executeStep()) {
      const auto known = transfers_.find(q.getColumn(0).getInt());
      if (known == transfers_.end()) continue;
      Transfers& t = known->second;
      if (q.getColumn(1).getInt()) t.lastDownload = q.getColumn(4).getString();
      if (q.getColumn(2).getInt()) t.lastCollection = q.getColumn(4).getString();
      if (q.getColumn(3).getInt()) t.lastError = failureAt(q, 4);
    }
    q.reset();
  }
  auditSeen_ = upTo;
}

void ScaleBoard::readScales() {
  scales_.clear();
  SQLite::Statement& q = connection_.statement(kScaleTransfersSql);
  for (store::ScaleRecord& scale : store::listScales(connection_)) {
    ScaleState state;
    state.scaleNo = scale.scaleNo;
    state.address = store::addressPart(scale.address);
    state.description = std::move(scale.description);
    state.groups = std::move(scale.groups);
    state.enabled = scale.enabled;
    if (!transfers_.contains(state.scaleNo)) {
      Transfers& t = transfers_[state.scaleNo];
      q.bind(1, state.scaleNo);
      q.bind(2, auditSeen_);
      if (q.executeStep()) {
        t.lastDownload = textOf(q, 0);
        t.lastCollection = textOf(q, 1);
        if (!q.isColumnNull(2)) t.lastError = failureAt(q, 2);
      }
      q.reset();
    }
    scales_.push_back(std::move(state));
  }
  std::vector<std::string> enabled;
  for (const ScaleState& s : scales_)
    if (s.enabled) enabled.push_back(s.address);
  watch(enabled);
}

// Watches exactly these addresses from now on (the guard starts over only
// when the list changed).
void ScaleBoard::watch(const std::vector<std::string>& addresses) {
  if (addresses == watched_) return;
  watched_ = addresses;
  guard_.startList(addresses);
}

}  // namespace steelyard::api
