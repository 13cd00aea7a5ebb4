// hq: the head office database (schema, stores, zone PLUs and promotions, the
// chain's departments, groups and tax rates, sales by store);
// sync: this station's pull of head office's changes and push of sales.
#include <cctype>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/promotion_options.h"
#include "cli/run_support.h"
#include "cli/table_output.h"
#include "core/content/plu_codec.h"
#include "core/content/promotions.h"
#include "core/content/sale_record.h"
#include "core/hq/head_office.h"
#include "core/hq/station_link.h"
#include "core/hq/station_sync.h"
#include "core/i18n/error.h"
#include "core/link/timestamp.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/field_limits.h"
#include "core/store/global_formats.h"
#include "core/store/property_table.h"
#include "core/store/station_options.h"
#include "core/store/xdb_config.h"

namespace steelyard::cli {

namespace {

using mainconsts::Id;
namespace L = store::limits;

// Options of every hq and sync subcommand land in this one struct, and subcommands reuse its
// fields: store serves store add, enable, disable, plu unset and sync login. A field its command
// doesn't bind keeps its default, such as batch 2000.
struct HqArgs {
  std::string url, name, from, to, file;
  std::optional<std::string> since, mode;
  int store = 0, zone = 0, batch = 2000;
  std::optional<int> overrideStore;
  std::int64_t no = 0;
  std::optional<std::string> pluName, itemCode, group, tax, unit, shelfLife, tare, price, cost, memberPrice;
  std::optional<std::vector<std::string>> barcodes;
  PromotionOptions promotion;
  std::string key;
  // The set command's preparse callback sizes this; a nullopt slot means that column was not
  // given.
  std::vector<std::optional<std::string>> cells;  // a chain table's body columns
};

// Every command's data folder is located from the --home option, and its folders are created
// before anything reads or writes there.
store::DataFolder folderOf(const Options& options) {
  auto folder = store::DataFolder::locate(options.home);
  folder.ensureFolders();
  return folder;
}

// The head office's numbers share the range of the store option.
const store::StationOption& storeOption() { return *store::findStationOption("HeadOffice.Store"); }

// Zone numbers go through this check too. A value outside 1..max of the HeadOffice.Store option
// throws with the option's name, the value and the range; otherwise it comes back unchanged, so 0
// is always refused.
int storeNumber(int value) {
  const auto& o = storeOption();
  if (value < 1 || value > o.max)
    throw Exception::fromCatalog(Id::err_settings_value_refused, std::string(o.name), std::to_string(value),
                                 "1.." + std::to_string(o.max));
  return value;
}

// Builds the change to send. Each option left out stays nullopt, so head office keeps that field,
// and each one given is parsed by its column's limit before any connection is opened.
hq::PluChange pluChange(const HqArgs& a) {
  hq::PluChange c;
  c.pluNo = a.no;
  // The PLU number is checked against PLUNO's limit here, before the other fields are parsed.
  L::PLUNO.check(a.no);
  // Absent text gives nullopt; otherwise it gives the integer the limit parses.
  const auto number = [](const std::optional<std::string>& text, const store::FieldLimit& limit) {
    return text ? std::optional<std::int64_t>(limit.parse(*text)) : std::nullopt;
  };
  // Works like number, but gives a money amount parsed by a decimal limit.
  const auto amount = [](const std::optional<std::string>& text, const store::DecimalLimit& limit) {
    return text ? std::optional<link::Amount>(limit.parse(*text)) : std::nullopt;
  };
  c.name = a.pluName;
  c.itemCode = a.itemCode;
  c.group = number(a.group, L::GRPNO);
  c.tax = number(a.tax, L::TXNO);
  c.unit = number(a.unit, L::WTUNIT);
  c.shelfLife = number(a.shelfLife, L::VDAY);
  c.tare = number(a.tare, L::TARE);
  c.price = amount(a.price, L::SLPRC);
  c.cost = amount(a.cost, L::CSPRC);
  c.memberPrice = amount(a.memberPrice, L::VIPPRC);
  // Given barcodes replace the whole list; none given leaves the PLU's list as it is.
  c.barcodes = a.barcodes;
  return c;
}

// "--taxrate" for the column TAXRATE, as the station's own table commands.
std::string optionName(std::string_view column) {
  std::string name = "--";
  // The unsigned char cast keeps tolower defined for bytes above 127.
  for (char c : column) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// --zone and --no, which name a PLU of a price zone.
void addZonePluOptions(CLI::App* command, HqArgs& a) {
  // Both are required, so every command using this pair names exactly one zone PLU.
  command->add_option("--zone", a.zone, "Price zone")->required();
  command->add_option("--no", a.no, "PLUNO")->required();
}

// Keeps only the day of a sale-time text and drops any time of day. Text that doesn't parse throws
// the catalog's invalid-time error naming it.
std::string dayArg(const std::string& text) {
  const auto t = content::parseSaleTime(text, false);
  if (!t) throw Exception::fromCatalog(Id::err_sales_time_invalid, text);
  return link::formatDate(t->date);
}

// "YYYY-MM-DD[ HH:NN:SS]" as head office compares it.
std::optional<std::string> timeArg(const std::optional<std::string>& text) {
  // No text means no lower bound, and the caller passes nullopt on.
  if (!text) return std::nullopt;
  const auto t = content::parseSaleTime(*text, false);
  if (!t) throw Exception::fromCatalog(Id::err_sales_time_invalid, *text);
  // Reformatting gives head office one fixed form, whatever form was typed.
  return link::formatDateTime(*t);
}

void printListing(const hq::Listing& l) { printTable(l.headings, l.rows); }

// Builds the hq command tree. Each callback captures options by reference and the shared arguments
// by pointer, so both must still exist when CLI11 runs the chosen callback after parsing.
void registerHq(CLI::App& app, Options& options, const std::shared_ptr<HqArgs>& a) {
  auto* hq = app.add_subcommand("hq", "The head office database: schema, stores, zone PLUs, sales by store");
  hq->require_subcommand(1);

  auto* init = hq->add_subcommand("init", "Create or upgrade the head office schema and remember its URL");
  init->add_option("--url", a->url,
                   "postgresql://[user@]host[:port]/database[?sslrootcert=CA file]; the password from "
                   "PGPASSWORD or stdin")
      ->required();
  init->callback([&options, a] {
    const auto folder = folderOf(options);
    // The admin password never on a command line: PGPASSWORD, else a line
    // of stdin when the server asks for one.
    hq::PgSession session = hq::headOfficeSession(folder);
    // This stays empty unless the session calls askPassword, so only a password typed on stdin is
    // handed to rememberHeadOffice.
    std::string typed;
    session.askPassword = [&typed] {
      std::getline(std::cin, typed);
      return typed;
    };
    hq::PgConnection pg(a->url, {}, {}, session);
    // initSchema runs before the URL is remembered, so a failing init throws before anything is
    // stored. The value was holds the schema version found before the upgrade.
    const int was = hq::initSchema(pg);
    hq::rememberHeadOffice(folder, a->url, typed);
    std::cout << "head office schema version " << hq::kSchemaVersion << " (was " << was << ")\n";
  });

  auto* store = hq->add_subcommand("store", "Stores of the chain");
  store->require_subcommand(1);
  auto* add =
      store->add_subcommand("add", "Add a store (or move it to another zone) and give its role a password");
  add->add_option("--store", a->store, "Store number")->required();
  add->add_option("--zone", a->zone, "Price zone (store group)")->required();
  add->add_option("--name", a->name, "Store name")->required();
  add->callback([&options, a] {
    const auto folder = folderOf(options);
    // The zone is held to the same 1..max range as the store number.
    const int storeNo = storeNumber(a->store), zone = storeNumber(a->zone);
    hq::PgConnection pg = hq::connectAsHeadOffice(folder);
    // addStore gives back the store role's password, which the branches below either keep or
    // print.
    const std::string password = hq::addStore(pg, storeNo, zone, a->name);
    // A station without a store of its own becomes this one, and the store's
    // own station keeps up with its new code; any other store's stations are
    // given the code once, for `sync login`.
    if (const int own = hq::stationStore(folder); own == 0 || own == storeNo) {
      hq::takeStore(folder, storeNo, password);
      std::cerr << Exception::formatCatalog(Id::str_hq_store_taken, storeNo) << '\n';
    } else {
      std::cerr << Exception::formatCatalog(Id::str_hq_store_code, storeNo, storeNo) << '\n';
      // Only the code goes to stdout and the note goes to stderr, so the code can be piped
      // straight into sync login.
      std::cout << password << '\n';
    }
  });

  store->add_subcommand("list", "Each store's zone, last pull and push with their outcome, transactions waiting")
      ->callback([&options] {
        hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
        // An empty time means never tried and shows as a blank cell; a failed outcome is wrapped
        // in the catalog's failed text.
        const auto outcome = [](const std::string& at, bool ok, const std::string& text) {
          if (at.empty()) return std::string();
          return ok ? text : Exception::formatCatalog(Id::str_hq_status_failed, text);
        };
        std::vector<std::vector<std::string>> rows;
        for (const hq::StoreStatus& s : hq::listStores(pg)) {
          std::string marks;
          if (s.disabled) marks = mainconsts::text(Id::str_hq_store_disabled);
          // A store that is both disabled and silent shows both marks, joined by a comma.
          if (s.silent) {
            if (!marks.empty()) marks += ", ";
            marks += mainconsts::text(Id::str_hq_store_silent);
          }
          rows.push_back({std::to_string(s.store), s.name, std::to_string(s.zone), s.pullAt,
                          outcome(s.pullAt, s.pullOk, s.pullOutcome), s.pushAt,
                          outcome(s.pushAt, s.pushOk, s.pushOutcome), std::to_string(s.waiting), marks});
        }
        printTable({"STORE", "NAME", "ZONE", "PULL_AT", "PULL", "PUSH_AT", "PUSH", "WAITING", "MARK"}, rows);
      });
  // Two subcommands come from one body; enable is captured by value so each callback keeps its own
  // direction.
  for (const bool enable : {false, true}) {
    auto* onOff = store->add_subcommand(enable ? "enable" : "disable",
                                        enable ? "Let a disabled store pull and push again"
                                               : "Stop a store's stations from pulling and pushing");
    onOff->add_option("--store", a->store, "Store number")->required();
    onOff->callback([&options, a, enable] {
      hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
      hq::setStoreEnabled(pg, storeNumber(a->store), enable);
      // a->store is printed as typed, which storeNumber has already accepted.
      std::cout << "store " << a->store << (enable ? " enabled" : " disabled") << '\n';
    });
  }

  auto* plu = hq->add_subcommand("plu", "PLUs of a price zone");
  plu->require_subcommand(1);
  auto* set = plu->add_subcommand("set", "Set a zone PLU's head office fields; what is not given stays");
  addZonePluOptions(set, *a);
  set->add_option("--store", a->overrideStore, "Only this store: its own price and name (a store override)");
  set->add_option("--name", a->pluName, "PLUNAME");
  set->add_option("--price", a->price, "SLPRC, unit price");
  set->add_option("--cost", a->cost, "CSPRC, cost price");
  set->add_option("--member-price", a->memberPrice, "VIPPRC");
  set->add_option("--item-code", a->itemCode, "ITEMCODE");
  set->add_option("--group", a->group, "GRPNO " + L::GRPNO.range());
  set->add_option("--tax", a->tax, "TXNO " + L::TXNO.range());
  set->add_option("--unit", a->unit, "WTUNIT " + L::WTUNIT.range());
  set->add_option("--shelf-life", a->shelfLife, "VDAY " + L::VDAY.range());
  set->add_option("--tare", a->tare, "TARE " + L::TARE.range());
  set->add_option("--barcode", a->barcodes, "Extra barcode (repeatable); replaces the PLU's list");
  set->callback([&options, a] {
    // Parsing and range checks come first, so a bad value fails before the station config is read
    // or head office is reached.
    const hq::PluChange change = pluChange(*a);
    // A store override may carry only a price and a name. With --store, any other field given is
    // refused; for example, --store together with --tare.
    if (a->overrideStore &&
        (change.itemCode || change.group || change.tax || change.unit || change.shelfLife || change.tare ||
         change.cost || change.memberPrice || change.barcodes))
      throw CLI::ValidationError("--store", "a store overrides only --price and --name");
    store::TXDBConfig settings;
    // The station's settings decide the PLU wire formats that setPlu receives.
    loadStationConfig(options, settings);
    hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
    // rver is the row version head office reports for this write.
    const auto rver =
        hq::setPlu(pg, storeNumber(a->zone), change, content::pluWireFormats(settings), a->overrideStore);
    std::cout << "PLU " << a->no << " of zone " << a->zone << ", RVER " << rver << '\n';
  });

  auto* unset = plu->add_subcommand("unset", "Remove a store's own price and name: it takes the zone's again");
  addZonePluOptions(unset, *a);
  unset->add_option("--store", a->store, "Store number")->required();
  unset->callback([&options, a] {
    // The PLU number is checked before connecting, as in delete and promo set.
    L::PLUNO.check(a->no);
    hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
    const auto rver = hq::unsetOverride(pg, storeNumber(a->zone), storeNumber(a->store), a->no);
    std::cout << "PLU " << a->no << " of store " << a->store << " takes zone " << a->zone << "'s, RVER " << rver
              << '\n';
  });

  auto* list = plu->add_subcommand("list", "A zone's PLUs (deleted ones marked), by number");
  list->add_option("--zone", a->zone, "Price zone")->required();
  list->add_option("--changed-since", a->since, "Only those changed since YYYY-MM-DD[ HH:NN:SS]");
  list->callback([&options, a] {
    // The time is parsed before connecting, so a bad time fails without a head office round trip.
    const auto since = timeArg(a->since);
    hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
    printListing(hq::listZonePlus(pg, storeNumber(a->zone), since));
  });

  auto* import = plu->add_subcommand(
      "import", "Import a file's PLUs into a zone with the station's import settings (ImportConfig.*), all or none");
  import->add_option("FILE", a->file, "Source text file")->required();
  import->add_option("--zone", a->zone, "Price zone")->required();
  import->add_option("--mode", a->mode, "text (delimited) or fixed (fixed-width)")
      ->check(CLI::IsMember({"text", "fixed"}));
  import->callback([&options, a] {
    store::TXDBConfig settings;
    loadStationConfig(options, settings);
    store::TImportConfig& config = settings.ImportConfig;
    // The run's import mode is set to 0, whatever the station's setting is.
    config.ImportMode = 0;
    // Without --mode, the station's own fixed-width choice stands.
    if (a->mode) config.SourceIsWidthed = *a->mode == "fixed";
    // The named file replaces the configured source file; the rest of ImportConfig is the
    // station's.
    config.FileName = a->file;
    hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
    // count is the number of PLUs that importPlus reports.
    const std::size_t count = hq::importPlus(pg, storeNumber(a->zone), settings);
    std::cout << count << " PLUs imported into zone " << a->zone << '\n';
  });

  auto* del = plu->add_subcommand("delete", "Delete a zone PLU; the stations delete it at their next pull");
  addZonePluOptions(del, *a);
  del->callback([&options, a] {
    L::PLUNO.check(a->no);
    hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
    const auto rver = hq::deletePlu(pg, storeNumber(a->zone), a->no);
    std::cout << "PLU " << a->no << " of zone " << a->zone << " deleted, RVER " << rver << '\n';
  });

  // Departments, groups and tax rates of the whole chain: one command each,
  // its options the station table's columns.
  for (const hq::ChainTable& t : hq::chainTables()) {
    const auto& l = t.layout;
    auto* noun = hq->add_subcommand(std::string(t.noun), "The chain's " + std::string(l.table) + " rows");
    noun->require_subcommand(1);
    auto* chainSet = noun->add_subcommand("set", "Set a row; what is not given stays");
    chainSet->add_option("--no", a->key, std::string(l.key))->required();
    // Runs before each parse and resets cells to one empty slot per body column. This is needed
    // because the option callbacks below write by index, and all chain tables share one vector
    // even though their column counts differ.
    chainSet->preparse_callback([a, &l](std::size_t) { a->cells.assign(l.body.size(), std::nullopt); });
    // One string option per body column, named by optionName. Each lambda holds its column's index
    // i and fills that slot only when the option is given.
    for (std::size_t i = 0; i < l.body.size(); ++i)
      chainSet->add_option_function<std::string>(
          optionName(l.body[i].column), [a, i](const std::string& v) { a->cells[i] = v; },
          std::string(l.body[i].column));
    chainSet->callback([&options, a, &t] {
      const auto folder = folderOf(options);
      store::TXDBConfig config;
      // Unlike plu set, this reads the folder's config file directly and throws if it can't be
      // loaded; only its TaxFormat item goes to setChainRow.
      config.loadFromFileOrRaise(folder.configFile().string());
      hq::PgConnection pg = hq::connectAsHeadOffice(folder);
      const auto rver =
          hq::setChainRow(pg, t, a->key, a->cells, config.Environment.Item(store::GlobalFormats::TaxFormat));
      std::cout << t.layout.table << ' ' << a->key << ", RVER " << rver << '\n';
    });
  }

  auto* promo = hq->add_subcommand("promo", "Promotions of a price zone, one per PLU");
  promo->require_subcommand(1);
  auto* promoSet =
      promo->add_subcommand("set", "Give a zone PLU its promotion (it replaces the PLU's at the stations)");
  addZonePluOptions(promoSet, *a);
  addPromotionOptions(promoSet, a->promotion);
  promoSet->callback([&options, a] {
    L::PLUNO.check(a->no);
    // The promotion row is built from the options before any connection is made.
    const content::PromotionRow row = promotionRowOf(a->promotion, a->no);
    hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
    const auto rver = hq::setPromotion(pg, storeNumber(a->zone), row);
    std::cout << "promotion of PLU " << a->no << " in zone " << a->zone << ", RVER " << rver << '\n';
  });
  auto* promoDel = promo->add_subcommand("delete", "End a zone PLU's promotion");
  addZonePluOptions(promoDel, *a);
  promoDel->callback([&options, a] {
    L::PLUNO.check(a->no);
    hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
    const auto rver = hq::deletePromotion(pg, storeNumber(a->zone), a->no);
    std::cout << "promotion of PLU " << a->no << " in zone " << a->zone << " ended, RVER " << rver << '\n';
  });

  auto* sales = hq->add_subcommand("sales", "Sales of the chain");
  sales->require_subcommand(1);
  auto* byStore = sales->add_subcommand("by-store", "Transactions, lines and net amount of each store");
  byStore->add_option("--from", a->from, "First day, YYYY-MM-DD")->required();
  byStore->add_option("--to", a->to, "Last day, YYYY-MM-DD")->required();
  byStore->callback([&options, a] {
    // Both days are reduced to their date, and any time of day typed with them is dropped.
    const std::string from = dayArg(a->from), to = dayArg(a->to);
    // This receives the normalised days along with the texts as typed.
    requireForwardRange(from, to, a->from, a->to);
    hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
    std::vector<std::vector<std::string>> rows;
    // One row per store returned by salesByStore; counts are turned into text, while the amounts
    // already arrive as text.
    for (const auto& s : hq::salesByStore(pg, from, to))
      rows.push_back({std::to_string(s.store), s.name, std::to_string(s.transactions),
                      std::to_string(s.lines), s.gross, s.discount, s.net});
    // The station's summaries' headings: SLAMT gross, NETAMT net of DISAMT.
    printTable({"STORE", "NAME", "TRANSACTIONS", "LINES", "SLAMT", "DISAMT", "NETAMT"}, rows);
  });

  auto* audit = hq->add_subcommand("audit", "Head office's own trail");
  audit->require_subcommand(1);
  auto* auditList = audit->add_subcommand(
      "list", "Who wrote which PLU, override, department, group, tax rate or promotion, and when");
  auditList->add_option("--since", a->since, "From YYYY-MM-DD[ HH:NN:SS] on");
  auditList->callback([&options, a] {
    const auto since = timeArg(a->since);
    hq::PgConnection pg = hq::connectAsHeadOffice(folderOf(options));
    printListing(hq::listAudit(pg, since));
  });
}

// Builds the sync tree, whose pull, push and status commands each work on the station's local
// database.
void registerSync(CLI::App& app, Options& options, const std::shared_ptr<HqArgs>& a) {
  auto* sync = app.add_subcommand("sync", "This station and head office: pull PLU changes, push sales");
  sync->require_subcommand(1);
  // The local database, created or upgraded.
  const auto withLocal = [&options](auto&& use) {
    const auto folder = folderOf(options);
    // The database object lives only for the call to use, so each command opens and closes its
    // own.
    store::Database database(folder.databaseFile());
    database.CreateDatabaseIfMissing();
    use(folder, database.mainConnection());
  };

  sync->add_subcommand("pull", "Bring the zone's PLU changes since the last pull into the database")
      ->callback([withLocal] {
        withLocal([](const store::DataFolder& folder, store::Connection& local) {
          // pullForStation's result goes through pullOutcome and becomes one line on stdout.
          std::cout << hq::pullOutcome(hq::pullForStation(folder, local)) << '\n';
        });
      });

  auto* push = sync->add_subcommand("push", "Send head office the sales collected since the last push");
  // The default of 2000 comes from HqArgs, and CLI11 refuses values outside 1..100000 before the
  // callback runs.
  push->add_option("--batch", a->batch, "Transactions per head office commit")->check(CLI::Range(1, 100000));
  push->callback([withLocal, a] {
    withLocal([&](const store::DataFolder& folder, store::Connection& local) {
      std::cout << hq::pushOutcome(hq::pushForStation(folder, local, a->batch)) << '\n';
    });
  });

  sync->add_subcommand("status", "Both watermarks and the last outcomes")->callback([withLocal] {
    withLocal([](const store::DataFolder& folder, store::Connection& local) {
      const hq::SyncState s = hq::syncState(local);
      // Each line is key=value, with the stored URL's password masked.
      std::cout << "HeadOffice.URL="
                << store::maskUrlPassword(store::readStationOption(folder, "HeadOffice.URL")) << '\n'
                << "HeadOffice.Store=" << hq::stationStore(folder) << '\n'
                << "pull.watermark=" << s.pullWatermark << "\npull.at=" << s.pullAt
                << "\npull.outcome=" << s.pullOutcome << "\npush.watermark=" << s.pushWatermark
                << "\npush.pending=" << s.pushPending << "\npush.at=" << s.pushAt
                << "\npush.outcome=" << s.pushOutcome << '\n';
    });
  });

  auto* login = sync->add_subcommand(
      "login", "Make this station a store; the code hq store add printed is read from stdin and checked");
  login->add_option("--store", a->store, "Store number")->required();
  login->callback([&options, a] {
    // The store number is checked before stdin is read, so a bad --store fails without waiting for
    // input.
    const int storeNo = storeNumber(a->store);
    std::string code;
    // Reads one line of stdin: the code that hq store add printed for this store.
    std::getline(std::cin, code);
    hq::enrolStation(folderOf(options), storeNo, code);
    std::cerr << Exception::formatCatalog(Id::str_hq_store_taken, storeNo) << '\n';
  });
}

}  // namespace

void registerHqCommands(CLI::App& app, Options& options) {
  // One HqArgs serves both trees, so hq and sync options write the same fields.
  auto a = std::make_shared<HqArgs>();
  registerHq(app, options, a);
  registerSync(app, options, a);
}

}  // namespace steelyard::cli
