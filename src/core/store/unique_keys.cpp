/*
 * Checks a key value against a fixed list of table and column pairs before a row is written, so
 * that a taken number or code raises the station's own catalog message. Only listed pairs are
 * queried; any other pair passes without touching the database.
 */
#include "core/store/unique_keys.h"

#include <SQLiteCpp/Statement.h>

#include "core/i18n/error.h"

namespace steelyard::store {

namespace {

using mainconsts::Id;

struct UniqueKey {
  std::string_view table;
  std::string_view column;
  Id taken;
};

// The primary keys and unique indexes the adds and edits write.
constexpr UniqueKey kUniqueKeys[] = {
    {"XBAS_SCALE", "SCALENO", Id::err_store_scale_exists},
    {"XBAS_DEPT", "DPTNO", Id::err_store_dept_exists},
    {"XBAS_GROUP", "GRPNO", Id::err_store_group_exists},
    {"XBAS_TAX", "TAXNO", Id::err_store_tax_exists},
    {"XBAS_ADDR", "RECNO", Id::err_store_origin_exists},
    {"XBAS_ADDR", "CODE", Id::err_store_origin_code_exists},
    {"XBAS_BAND", "RECNO", Id::err_store_brand_exists},
    {"XBAS_BAND", "CODE", Id::err_store_brand_code_exists},
    {"XBAS_PLU_MAIN", "PLUNO", Id::err_plu_exists},
};

}  // namespace

void requireUnusedKey(Connection& c, std::string_view table, std::string_view column, const KeyValue& value,
                      std::int64_t exceptRowId) {
  for (const UniqueKey& key : kUniqueKeys) {
    if (key.table != table || key.column != column) continue;
    // The table and column names come only from a matched kUniqueKeys entry; the value and the
    // excluded row are bound as parameters.
    auto& q = c.statement("select 1 from " + std::string(table) + " where " + std::string(column) +
                          " = ? and ROWID <> ? limit 1");
    std::visit([&](const auto& v) { q.bind(1, v); }, value);
    // An edit passes the ROWID of the row it changes, so that row's own value does not count as
    // taken.
    q.bind(2, exceptRowId);
    const bool taken = q.executeStep();
    // The statement is reset before any throw, so the kept statement can be run again by the next
    // call.
    q.reset();
    if (taken) {
      std::visit([&](const auto& v) { throw Exception::fromCatalog(key.taken, v); }, value);
    }
    // The first matching pair ends the search.
    return;
  }
}

}  // namespace steelyard::store
