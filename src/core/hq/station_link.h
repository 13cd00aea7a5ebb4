#pragma once
// How this station reaches head office: the URL of the station option
// "HeadOffice.URL", the store number of "HeadOffice.Store", and the secrets
// in the credentials file (never in the clear beside them): the store
// role's password ("HeadOffice.Password") and the head office tools' own
// password when their URL carried one ("HeadOffice.AdminPassword").
#include <string>

#include "core/hq/pg_connection.h"
#include "core/hq/station_sync.h"
#include "core/store/data_folder.h"

namespace steelyard::hq {

// Keeps the URL as "HeadOffice.URL", a password in it (or the one typed
// when head office asked for it) kept in the credentials file.
void rememberHeadOffice(const store::DataFolder& folder, const std::string& url,
                        const std::string& typedPassword = {});
// The limits every head office session of this station gets
// ("HeadOffice.LockTimeoutSeconds", "HeadOffice.StatementTimeoutSeconds").
PgSession headOfficeSession(const store::DataFolder& folder);
// As the head office tools: the remembered URL (err_hq_url_missing).
PgConnection connectAsHeadOffice(const store::DataFolder& folder);

// The store number of this station; 0 when none is set.
int stationStore(const store::DataFolder& folder);
// Makes this station store `store`, logging in as its role with `password`.
void takeStore(const store::DataFolder& folder, int store, const std::string& password);
// `sync login`: makes this station store `store` once head office accepted
// `code` (the role's password `hq store add` printed) and is at this
// program's schema version; nothing is kept otherwise (err_hq_code_empty,
// err_hq_code_refused, err_hq_store_unknown, a schema error).
void enrolStation(const store::DataFolder& folder, int store, const std::string& code);
// As this station's store: its role when the credentials hold the role's
// password, else the URL's own user. Raises err_hq_url_missing or
// err_hq_store_missing before trying.
PgConnection connectAsStore(const store::DataFolder& folder);

// Pull and push as this station's store, each outcome recorded for sync
// status, a failure's text too (then raised again).
PullResult pullForStation(const store::DataFolder& folder, store::Connection& local);
PushResult pushForStation(const store::DataFolder& folder, store::Connection& local, int batch = 2000);
// The lines that tell the outcome.
std::string pullOutcome(const PullResult& r);
std::string pushOutcome(const PushResult& r);

// One round of the desktop's timer: pull, then push, each outcome recorded
// (sync status shows them). Returns the line for the status bar and whether
// the pull changed the local database; raises with the failure's text after
// recording it.
struct SyncRound {
  std::string outcome;
  bool pulledChanges = false;
};
SyncRound syncRound(const store::DataFolder& folder);

}  // namespace steelyard::hq
