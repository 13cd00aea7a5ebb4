/*
 * Writes PLU rows through one checked path: the number and every field are validated, the row gets
 * the next row version, it is replaced and an audit row of the change is left. The configFile
 * overload wraps the versions overload in its own transaction and row-version counter. postPluEdit
 * moves a renumbered row by inserting it under the new key and then deleting the old one, inside
 * one outer transaction.
 */
#include "core/content/plu_post.h"

#include "core/content/plu_audit.h"
#include "core/content/plu_codec.h"
#include "core/content/plu_table.h"
#include "core/i18n/error.h"
#include "core/link/codec.h"
#include "core/store/row_versions.h"
#include "core/store/transaction_guard.h"
#include "core/store/unique_keys.h"

namespace steelyard::content {

using mainconsts::Id;

std::int64_t postPlu(store::Connection& c, const std::filesystem::path& configFile, PluRecord& plu,
                     PluPost mode, PluOrigin origin) {
  store::TransactionGuard tx(c);
  store::RowVersions versions(c, configFile);
  postPlu(c, versions, plu, mode, origin);
  versions.commit(tx);
  return plu.RVER;
}

std::int64_t postPlu(store::Connection& c, store::RowVersions& versions, PluRecord& plu, PluPost mode,
                     PluOrigin origin, std::string_view note) {
  if (plu.PLUNO <= 0) throw Exception::fromCatalog(Id::err_no_error);
  link::requireValidRecordNo(plu.PLUNO);
  // A refused value raises before anything is written or counted.
  checkPluLimits(plu, pluWireFormats(versions.settings()));
  if (mode == PluPost::Insert) store::requireUnusedKey(c, "XBAS_PLU_MAIN", "PLUNO", plu.PLUNO);
  // Insert skips the lookup, so its audit row always names an Add. Edit and Upsert read the old
  // row so the audit row can show what it held before.
  const std::optional<PluRecord> before = mode == PluPost::Insert ? std::nullopt : findPlu(c, plu.PLUNO);
  if (mode == PluPost::Edit && !before)
    throw Exception::fromCatalog(Id::err_plu_not_found, static_cast<long long>(plu.PLUNO));
  // The version is taken only after every check has passed, so a refused row never moves the
  // counter.
  plu.RVER = versions.next();
  replacePlu(c, plu);
  const PluChange change = origin == PluOrigin::Scheduled ? PluChange::Scheduled
                           : before                       ? PluChange::Edit
                                                          : PluChange::Add;
  recordPluChange(c, change, before ? &*before : nullptr, plu, note);
  return plu.RVER;
}

std::int64_t postPluEdit(store::Connection& c, const std::filesystem::path& configFile, PluRecord& plu,
                         std::int64_t oldNo) {
  if (plu.PLUNO == oldNo) return postPlu(c, configFile, plu, PluPost::Edit);
  // A new number is a new key: the row is written under it first (refused
  // when another PLU holds it), then the old one goes, both or neither.
  store::TransactionGuard tx(c);
  // Insert mode makes requireUnusedKey refuse a number another PLU holds, and it does so before
  // oldNo is deleted.
  const std::int64_t rver = postPlu(c, configFile, plu, PluPost::Insert);
  deletePlu(c, oldNo);
  tx.commit();
  return rver;
}

}  // namespace steelyard::content
