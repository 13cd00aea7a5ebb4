/*
 * Finds the highest row version already in use anywhere, counts new ones up from it with next(),
 * and on commit writes the last one used into config.dat before committing the write transaction.
 */
#include "core/store/row_versions.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

#include "core/i18n/error.h"
#include "core/store/settings_update.h"

namespace steelyard::store {

namespace {

std::int64_t highest(Connection& c, const char* sql) {
  auto& q = c.statement(sql);
  // No row gives 0. The reset frees the cached statement for its next use.
  const std::int64_t value = q.executeStep() ? q.getColumn(0).getInt64() : 0;
  q.reset();
  return value;
}

}  // namespace

RowVersions::RowVersions(Connection& c, std::filesystem::path configFile)
    : configFile_(std::move(configFile)) {
  settings_.loadFromFileOrRaise(configFile_.string());
  const std::int64_t floor =
      std::max({static_cast<std::int64_t>(settings_.CurrentRVer.load()),
                highest(c, "select coalesce(max(RVER), 0) from XBAS_PLU_MAIN"),
                highest(c, "select coalesce(max(LASTRVER), 0) from SY_SCALE_WATERMARK")});
  // Example: counter 40, largest RVER 57 and largest watermark 50 give first_ 58 and last_ 57, so
  // nothing has been handed out yet.
  first_ = floor + 1;
  last_ = floor;
}

std::int64_t RowVersions::next() {
  if (last_ >= kLimit) throw Exception::fromCatalog(mainconsts::Id::err_rver_exhausted, kLimit);
  return ++last_;
}

void RowVersions::commit(TransactionGuard& tx) {
  if (last_ >= first_) {
    const auto last = static_cast<std::int32_t>(last_);
    updateSettingsFile<TXDBConfig>(configFile_, [last](TXDBConfig& config) {
      if (config.CurrentRVer.load() < last) config.CurrentRVer = last;
    });
  }
  tx.commit();
}

}  // namespace steelyard::store
