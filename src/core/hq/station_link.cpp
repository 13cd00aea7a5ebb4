/*
 * Ties this station's settings to head office. It keeps the URL and the secrets, builds the
 * session limits, and opens connections either as the head office tools or as the store's role.
 * enrolStation checks a store's code against head office and keeps the store only after every
 * check has passed. Pull and push are wrapped twice: the outer layer records the outcome in the
 * local database, covering a failed connect too, and the inner layer reports it to head office
 * over the open connection. syncRound runs a pull and then a push, and raises as soon as either
 * fails.
 */
#include "core/hq/station_link.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core/hq/head_office.h"
#include "core/hq/station_sync.h"
#include "core/i18n/error.h"
#include "core/store/database.h"
#include "core/store/settings_update.h"
#include "core/store/station_options.h"
#include "core/store/xdb_config.h"

namespace steelyard::hq {

using mainconsts::Id;

namespace {

constexpr const char* kUrlOption = "HeadOffice.URL";
constexpr const char* kStoreOption = "HeadOffice.Store";
constexpr const char* kStorePassword = "HeadOffice.Password";
constexpr const char* kAdminPassword = "HeadOffice.AdminPassword";

// The settings file is read again on every call, and a file that cannot be loaded raises.
std::string secret(const store::DataFolder& folder, const char* name) {
  store::TXDBConfig config;
  config.loadFromFileOrRaise(folder.configFile().string());
  return config.stationSecret(name);
}

void keepSecret(const store::DataFolder& folder, const char* name, const std::string& value) {
  store::updateSettingsFile<store::TXDBConfig>(
      folder.configFile().string(), [&](store::TXDBConfig& c) { c.setStationSecret(name, value); });
}

std::string requiredUrl(const store::DataFolder& folder) {
  std::string url = store::readStationOption(folder, kUrlOption);
  if (url.empty()) throw Exception::fromCatalog(Id::err_hq_url_missing);
  return url;
}

}  // namespace

// PQconninfoParse accepts either a URI or key=value words. When it gives no message of its own,
// the error names the URL instead.
void rememberHeadOffice(const store::DataFolder& folder, const std::string& url,
                        const std::string& typedPassword) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(PQconninfoParse(url.c_str(), &error),
                                                                         PQconninfoFree);
  if (!options) {
    const std::string reason = error ? error : url;
    PQfreemem(error);
    throw Exception::fromCatalog(Id::err_hq_unreachable, reason);
  }
  // Every word that has a value is rebuilt as key='value', with the password left out; quotes and
  // backslashes get a backslash, so the user O'Hara is kept as user='O\'Hara'.
  std::string password, kept;
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (!o->val) continue;
    if (std::string_view(o->keyword) == "password") {
      password = o->val;
      continue;
    }
    kept += std::string(kept.empty() ? "" : " ") + o->keyword + "='";
    for (const char* ch = o->val; *ch; ++ch)
      kept += (*ch == '\'' || *ch == '\\') ? std::string{'\\', *ch} : std::string{*ch};
    kept += "'";
  }
  // Without a password the URL stays as typed.
  store::writeStationOption(folder, kUrlOption, password.empty() ? url : kept);
  // A password in the URL wins over the typed one.
  keepSecret(folder, kAdminPassword, password.empty() ? typedPassword : password);
}

// askPassword stays empty, so a station never prompts for a password.
PgSession headOfficeSession(const store::DataFolder& folder) {
  PgSession session;
  session.lockTimeoutSeconds =
      static_cast<int>(store::readStationNumber(folder, "HeadOffice.LockTimeoutSeconds"));
  session.statementTimeoutSeconds =
      static_cast<int>(store::readStationNumber(folder, "HeadOffice.StatementTimeoutSeconds"));
  return session;
}

PgConnection connectAsHeadOffice(const store::DataFolder& folder) {
  // With no user given, the URL's own user logs in.
  return PgConnection(requiredUrl(folder), {}, secret(folder, kAdminPassword), headOfficeSession(folder));
}

int stationStore(const store::DataFolder& folder) {
  return static_cast<int>(store::readStationNumber(folder, kStoreOption));
}

void takeStore(const store::DataFolder& folder, int store, const std::string& password) {
  store::writeStationOption(folder, kStoreOption, std::to_string(store));
  keepSecret(folder, kStorePassword, password);
}

// Nothing is written to the station's settings until the login, the schema check and the store
// check have all passed, so a refused code leaves the earlier store in place.
void enrolStation(const store::DataFolder& folder, int store, const std::string& code) {
  if (code.empty()) throw Exception::fromCatalog(Id::err_hq_code_empty);
  const std::string url = requiredUrl(folder);
  std::optional<PgConnection> pg;
  try {
    // The optional lets the connection be built inside the try block and still be used after it,
    // since PgConnection has no empty state.
    pg.emplace(url, storeRole(store), code, headOfficeSession(folder));
  } catch (const Exception& e) {
    // Any failure to log in, the server's reason included, is reported as a refused code.
    throw Exception::fromCatalog(Id::err_hq_code_refused, store, std::string(e.what()));
  }
  headOfficeIdentity(*pg);
  // A store's role sees its own row only.
  if (pg->exec("select 1 from sy_store where store_no = $1", {std::to_string(store)}).rows() == 0)
    throw Exception::fromCatalog(Id::err_hq_store_unknown, store);
  takeStore(folder, store, code);
}

PgConnection connectAsStore(const store::DataFolder& folder) {
  const std::string url = requiredUrl(folder);
  const int store = stationStore(folder);
  if (store == 0) throw Exception::fromCatalog(Id::err_hq_store_missing);
  const std::string password = secret(folder, kStorePassword);
  if (password.empty())
    return PgConnection(url, {}, secret(folder, kAdminPassword), headOfficeSession(folder));
  return PgConnection(url, storeRole(store), password, headOfficeSession(folder));
}

namespace {

// The description or the failure's text is stored in the local sync state, and the failure is then
// raised again; describe must take the exact type that run returns.
template <typename Run>
auto recorded(store::Connection& local, SyncKind kind, Run&& run,
              std::string (*describe)(const decltype(run())&)) {
  try {
    auto result = run();
    recordOutcome(local, kind, describe(result));
    return result;
  } catch (const std::exception& e) {
    recordOutcome(local, kind, e.what());
    throw;
  }
}

// Tells head office how a pull or push went and how many transactions wait,
// for its store list. The round's own outcome stands whatever becomes of
// the report (a head office too old to take it, a connection just lost).
template <typename Run>
auto reported(PgConnection& pg, store::Connection& local, bool pull, Run&& run,
              std::string (*describe)(const decltype(run())&)) {
  // Only steelyard exceptions are swallowed here; the pending count is read at the moment of the
  // report, after the pull or push has run.
  const auto tell = [&](bool ok, const std::string& outcome) {
    try {
      reportSync(pg, pull, ok, outcome, syncState(local).pushPending);
    } catch (const Exception&) {
    }
  };
  try {
    auto result = run();
    tell(true, describe(result));
    return result;
  } catch (const std::exception& e) {
    tell(false, e.what());
    throw;
  }
}

}  // namespace

std::string pullOutcome(const PullResult& r) {
  std::string text =
      (r.again.empty() ? "" : r.again + "; ") + Exception::formatCatalog(Id::str_hq_pull_done, r.updated);
  const auto& rows = r.tableRows;
  // The three table counts are taken by position, in the order chainTables lists them.
  if (r.promotions > 0 || std::any_of(rows.begin(), rows.end(), [](int n) { return n > 0; }))
    text += "; " + Exception::formatCatalog(Id::str_hq_pull_tables, rows.at(0), rows.at(1), rows.at(2),
                                            r.promotions);
  // The numbers are joined with commas, so deleted {12, 40} adds "12,40"; an empty list adds
  // nothing.
  const auto named = [&](Id id, const std::vector<std::int64_t>& plus) {
    if (plus.empty()) return;
    std::string numbers;
    for (std::int64_t no : plus) numbers += (numbers.empty() ? "" : ",") + std::to_string(no);
    text += "; " + Exception::formatCatalog(id, numbers);
  };
  named(Id::str_hq_pull_deleted, r.deleted);
  named(Id::str_hq_pull_overwritten, r.overwritten);
  return text;
}

std::string pushOutcome(const PushResult& r) {
  return (r.again.empty() ? "" : r.again + "; ") +
         Exception::formatCatalog(Id::str_hq_push_done, static_cast<long long>(r.sent));
}

PullResult pullForStation(const store::DataFolder& folder, store::Connection& local) {
  return recorded(
      local, SyncKind::Pull,
      [&] {
        PgConnection pg = connectAsStore(folder);
        return reported(
            pg, local, true, [&] { return pullChanges(pg, local, folder.configFile(), stationStore(folder)); },
            pullOutcome);
      },
      pullOutcome);
}

PushResult pushForStation(const store::DataFolder& folder, store::Connection& local, int batch) {
  return recorded(
      local, SyncKind::Push,
      [&] {
        PgConnection pg = connectAsStore(folder);
        return reported(
            pg, local, false, [&] { return pushSales(pg, local, stationStore(folder), batch); }, pushOutcome);
      },
      pushOutcome);
}

SyncRound syncRound(const store::DataFolder& folder) {
  store::Database database(folder.databaseFile());
  database.CreateDatabaseIfMissing();
  store::Connection& local = database.mainConnection();
  const PullResult pulled = pullForStation(folder, local);
  // The push runs only when the pull returned; the line joins both outcomes with "; ", and the
  // flag comes from PullResult::changed.
  return {pullOutcome(pulled) + "; " + pushOutcome(pushForStation(folder, local)), pulled.changed()};
}

}  // namespace steelyard::hq
