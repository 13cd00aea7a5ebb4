#pragma once
// The station's side of head office sync, on the local database:
// - pull: the changes above the pull watermark (head office's row version)
//   of the chain's departments, groups and tax rates and of the zone's PLUs
//   and promotions, all in one local transaction with the new watermark:
//   head office fields replace those of the local PLUs, each changed PLU
//   taking the next local row version; a PLU head office deleted is
//   deleted as a local delete does; a PLU the station had edited since its
//   last pull is named as overwritten;
// - push: the transactions collected since the push watermark go to head
//   office in batches, each committed there (keyed by store and
//   transaction key, a copy already there is kept) before the watermark
//   moves past it, so a push cut off anywhere resumes without loss or
//   double.
// The outbox (SY_HQ_OUTBOX) numbers every transaction written into
// POS_HEAD, by a trigger, so the push never depends on the order or reuse
// of POS_HEAD's own rows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/hq/pg_connection.h"
#include "core/store/connection.h"

namespace steelyard::hq {

// Starts the outbox on the first sync: it takes in every transaction
// already collected, and a trigger numbers each one stored from then on.
void ensureSyncTables(store::Connection& local);

// Before a pull or a push: head office must be at this program's schema
// version (else raises). A head office that is another database, or whose
// row version counter fell below what this station has seen (restored from
// a backup), is pulled whole and sent every transaction again: both
// watermarks go back to 0 and the reason is returned (and kept for the
// next pull to report), else the empty text.
std::string checkHeadOffice(PgConnection& pg, store::Connection& local);

struct PullResult {
  std::string again;                      // why everything was pulled again, or empty
  int updated = 0;                        // PLUs written
  std::vector<std::int64_t> deleted;      // PLU numbers, ascending
  std::vector<std::int64_t> overwritten;  // edited here, changed or deleted there; ascending
  std::vector<int> tableRows;             // rows written, per chainTables() entry
  int promotions = 0;                     // PLUs whose promotions were replaced
  std::int64_t watermark = 0;
  // Whether anything local changed (the desktop then reloads its lists).
  bool changed() const;
};
PullResult pullChanges(PgConnection& pg, store::Connection& local, const std::filesystem::path& configFile,
                       int store);

struct PushResult {
  std::string again;   // why every transaction was sent again, or empty
  long long sent = 0;  // transactions sent (a copy already at head office counts once there)
  std::int64_t watermark = 0;
};
// Each transaction enters head office whole (head, lines, payments) through
// head office's own function; a key already there with other contents
// refuses the batch (err_hq_sale_conflict). batch: transactions per head
// office transaction. `afterBatch` runs after
// each batch is committed on both sides.
PushResult pushSales(PgConnection& pg, store::Connection& local, int store, int batch = 2000,
                     const std::function<void(long long sent)>& afterBatch = {});

enum class SyncKind { Pull, Push };
// Remembers when the last pull or push ended and how ("ok ..." or the
// error's text).
void recordOutcome(store::Connection& local, SyncKind kind, const std::string& outcome);

struct SyncState {
  std::int64_t pullWatermark = 0;
  std::string pullAt, pullOutcome;
  std::int64_t pushWatermark = 0;
  long long pushPending = 0;  // transactions collected and not yet sent
  std::string pushAt, pushOutcome;
};
SyncState syncState(store::Connection& local);

}  // namespace steelyard::hq
