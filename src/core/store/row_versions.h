#pragma once
// PLU row versions (XBAS_PLU_MAIN.RVER): every write of a PLU row gives it
// the next version, and the incremental download sends a scale the rows
// above its watermark. Every writer takes its versions from one RowVersions
// inside its write transaction:
// - the first version handed out lies above the counter CurrentRVer of
//   config.dat, every row's RVER and every scale's watermark, so a lost or
//   reset config.dat never hands out a version a scale has already passed;
// - the counter moves only when the transaction commits, and only by the
//   versions actually used, so a failed import uses up none;
// - versions stop at 2147483647 (the counter and the download's threshold
//   are 32-bit): past it a write is refused, never wrapped.
// The transaction holds the database's write lock from its start, so two
// writers (two processes) never take the same versions.
#include <cstdint>
#include <filesystem>

#include "core/store/connection.h"
#include "core/store/transaction_guard.h"
#include "core/store/xdb_config.h"

namespace steelyard::store {

class RowVersions {
 public:
  static constexpr std::int64_t kLimit = 2147483647;

  // Inside an open TransactionGuard on c. Raises when config.dat exists but
  // cannot be read or is damaged.
  RowVersions(Connection& c, std::filesystem::path configFile);

  // config.dat as loaded at the start, for a writer that needs its other
  // settings too (one read of the file per write).
  const TXDBConfig& settings() const { return settings_; }

  // The next version; raises err_rver_exhausted past kLimit.
  std::int64_t next();

  // Raises the counter of config.dat to the last version handed out (under
  // the data folder's lock, never lowering it) and commits tx.
  void commit(TransactionGuard& tx);

 private:
  std::filesystem::path configFile_;
  TXDBConfig settings_;
  std::int64_t first_;  // the first version this writer may hand out
  std::int64_t last_;   // the last one handed out (first_ - 1 before any)
};

}  // namespace steelyard::store
