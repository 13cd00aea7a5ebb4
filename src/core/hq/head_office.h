#pragma once
// The head office database (PostgreSQL): its schema, created and upgraded
// step by step, and the head office's own tools (stores, zone PLUs and
// store overrides, the chain's departments, groups and tax rates, zone
// promotions, sales by store). A store's station reaches it as the
// store's own role, which row-level security limits to the store's rows and
// its zone's PLUs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/plu_codec.h"
#include "core/content/promotions.h"
#include "core/content/table_files.h"
#include "core/hq/pg_connection.h"
#include "core/link/amount.h"
#include "core/store/xdb_config.h"

namespace steelyard::hq {

inline constexpr int kSchemaVersion = 6;

// Creates or upgrades the schema to kSchemaVersion, in one transaction that
// also excludes a second init running at once; returns the version found
// before (0: none). A database newer than this program is refused.
int initSchema(PgConnection& pg);
// Raises unless the schema is there at a version this program knows.
void requireSchema(PgConnection& pg);

// What a station checks before it pulls or pushes: head office's schema is
// at this program's version (else raises err_hq_schema_missing, _older or
// _newer), and who head office is. `identity` changes when head office's
// database is made again; `rowVersion` is its row version counter, which
// falls below what a station has seen when head office went back to a
// backup.
struct HeadOfficeIdentity {
  std::string identity;
  std::int64_t rowVersion = 0;
};
HeadOfficeIdentity headOfficeIdentity(PgConnection& pg);

// The role a store's station logs in as.
std::string storeRole(int store);

// Adds the store (or moves it to another zone / renames it) with its role,
// and gives the role a new random password, which it returns: the code
// the store's stations log in with (sent to the server only as its SCRAM
// verifier). A store moved to another zone loses its overrides: they were
// prices of its old zone.
std::string addStore(PgConnection& pg, int store, int zone, const std::string& name);
// The store's zone; raises err_hq_store_unknown.
int storeZone(PgConnection& pg, int store);

// The fields head office owns; what is not given stays (a new PLU takes 0
// or the empty text).
struct PluChange {
  std::int64_t pluNo = 0;
  std::optional<std::string> name, itemCode;
  std::optional<std::int64_t> group, tax, unit, shelfLife, tare;
  std::optional<link::Amount> price, cost, memberPrice;
  std::optional<std::vector<std::string>> barcodes;
};
// A zone's PLU; with `store`, that store's override of price and name
// instead (other fields are refused there; a store of another zone is
// refused). Prices are checked as the station checks a PLU at the formats
// given, so a pull never meets one it refuses. Returns the row version given.
std::int64_t setPlu(PgConnection& pg, int zone, const PluChange& change, const content::PluWireFormats& formats,
                    std::optional<int> store = {});
// Removes the store's override of the PLU: the store takes the zone's price
// and name again at its next pull. Raises err_hq_override_unknown when it
// has none.
std::int64_t unsetOverride(PgConnection& pg, int zone, int store, std::int64_t pluNo);

// Imports the PLUs of the import source the settings name into the zone as
// the station's own PLU import reads and checks them (its mapping, switches
// and new-PLU settings), in
// one head office transaction: a refused record changes nothing and names
// its line. The head office fields the import maps replace those of a PLU
// already there; the others stay. Returns the PLUs written.
std::size_t importPlus(PgConnection& pg, int zone, const store::TXDBConfig& settings);

// A listing for the tools: headings and rows of texts.
struct Listing {
  std::vector<std::string> headings;
  std::vector<std::vector<std::string>> rows;
};
// The zone's PLUs (deleted ones marked), or those changed since a time
// ("YYYY-MM-DD HH:NN:SS"), by number.
Listing listZonePlus(PgConnection& pg, int zone, const std::optional<std::string>& changedSince);
// Head office's trail from a time on, oldest first: who wrote which row of
// a PLU, override, department, group, tax rate or promotion, and when.
Listing listAudit(PgConnection& pg, const std::optional<std::string>& since);

// Marks the zone's PLU deleted: the row stays, with a new row version, so
// the delete reaches the stations as any change does. Raises
// err_hq_plu_unknown when the zone has no such PLU (or it is deleted).
std::int64_t deletePlu(PgConnection& pg, int zone, std::int64_t pluNo);

// Departments, main groups and tax rates: one list for the whole chain,
// each head office's copy of a station table (the layout's key and body
// columns, in lower case).
struct ChainTable {
  std::string_view noun;  // "dept", "group", "tax"
  std::string_view hqTable;
  const content::TableFileLayout& layout;
};
std::span<const ChainTable> chainTables();
// The row `key`: a body column given (in layout order) takes that value,
// one not given keeps it (a new row: 0 or the empty text). Values are
// checked as the station checks them, a tax rate at taxRatePattern's
// places. Returns the row version given.
std::int64_t setChainRow(PgConnection& pg, const ChainTable& table, const std::string& key,
                         const std::vector<std::optional<std::string>>& body,
                         std::string_view taxRatePattern);

// A zone's promotion of a PLU: at most one, which replaces the PLU's
// promotions at the stations. Checked and normalized as the station does a
// row (normalizePromotionRow).
std::int64_t setPromotion(PgConnection& pg, int zone, content::PromotionRow row);
// Ends it: the stations drop the PLU's promotions. Raises
// err_hq_plu_unknown when the zone has none for the PLU.
std::int64_t deletePromotion(PgConnection& pg, int zone, std::int64_t pluNo);

// Counted as the station's sales summaries count: lines of sales and
// returns that are not deleted; gross is NETAMT, net NETAMT - DISAMT.
struct StoreSales {
  int store = 0;
  std::string name;
  long long transactions = 0;
  long long lines = 0;
  std::string gross, discount, net;  // 4 decimals
};
// Days as "YYYY-MM-DD", both included.
std::vector<StoreSales> salesByStore(PgConnection& pg, const std::string& from, const std::string& to);

// What head office knows of each store's sync, as its stations report it.
struct StoreStatus {
  int store = 0, zone = 0;
  std::string name;
  std::string pullAt, pullOutcome, pushAt, pushOutcome;  // empty: never
  bool pullOk = false, pushOk = false;
  long long waiting = 0;  // transactions not yet pushed at its last report
  bool silent = false;    // neither pull nor push for over an hour
  bool disabled = false;
};
std::vector<StoreStatus> listStores(PgConnection& pg);
// A disabled store's role cannot log in (its open sessions are ended), so
// its stations can neither pull nor push until it is enabled again.
void setStoreEnabled(PgConnection& pg, int store, bool enabled);
// A station's report of its pull or push, as the store's role: it writes
// that store's own row only.
void reportSync(PgConnection& pg, bool pull, bool ok, const std::string& outcome, long long waiting);

}  // namespace steelyard::hq
