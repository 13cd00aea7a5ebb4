#include "core/content/plu_post.h"

#include "core/content/plu_codec.h"
#include "core/content/plu_table.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/settings_update.h"
#include "core/store/transaction_guard.h"
#include "core/store/xdb_config.h"

namespace steelyard::content {

using mainconsts::Id;

std::int64_t takeNextRVer(const std::filesystem::path& configFile) {
  std::int64_t next = 0;
  store::updateSettingsFile<store::TXDBConfig>(configFile, [&](store::TXDBConfig& c) { next = c.NextRVer(); });
  return next;
}

std::int64_t postPlu(store::Connection& c, const std::filesystem::path& configFile, PluRecord& plu, PluPost mode) {
  if (plu.PLUNO <= 0) throw Exception::fromCatalog(Id::err_no_error);
  link::requireValidRecordNo(plu.PLUNO);
  if (mode != PluPost::Upsert) {
    const bool exists = pluExists(c, plu.PLUNO);
    if (mode == PluPost::Insert && exists)
      throw Exception::fromCatalog(Id::err_plu_exists, static_cast<long long>(plu.PLUNO));
    if (mode == PluPost::Edit && !exists)
      throw Exception::fromCatalog(Id::err_plu_not_found, static_cast<long long>(plu.PLUNO));
  }
  // Before the counter moves: a refused value changes nothing.
  store::TXDBConfig settings;
  settings.loadFromFileOrRaise(configFile.string());
  checkPluLimits(plu, pluWireFormats(settings));
  plu.RVER = takeNextRVer(configFile);
  store::TransactionGuard tx(c);
  replacePlu(c, plu);
  tx.commit();
  return plu.RVER;
}

}  // namespace steelyard::content
