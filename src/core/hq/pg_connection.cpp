/*
 * Implements the libpq layer declared in pg_connection.h. A connection is opened with fixed
 * defaults, may ask once for a password, and then gets its session settings. Each statement is
 * sent with text parameters and its result collected, with any results left over drained so that
 * the connection is ready for the next command. Failures become err_hq_unreachable when the
 * connection itself is down and err_hq_failed otherwise. PgTransaction issues its begin on
 * construction and a rollback on destruction unless commit ran.
 */
#include "core/hq/pg_connection.h"

#include <libpq-fe.h>

#include <cstdlib>

#include "core/i18n/error.h"

namespace steelyard::hq {

using mainconsts::Id;

namespace {

// libpq ends its messages with a line break; a null message reads as the empty text, and "timeout
// expired\n" becomes "timeout expired".
std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

PgResult::PgResult(pg_result* r) : r_(r, PQclear) {}
int PgResult::rows() const { return PQntuples(r_.get()); }
bool PgResult::isNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
std::string PgResult::text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
long long PgResult::number(int row, int col) const {
  // strtoll reads up to the first non-digit, so "12.5" reads 12 and a text that is not a number
  // reads 0.
  return isNull(row, col) ? 0 : std::strtoll(PQgetvalue(r_.get(), row, col), nullptr, 10);
}

PgConnection::PgConnection(const std::string& url, const std::string& user, const std::string& password,
                           const PgSession& session)
    : c_(nullptr, PQfinish) {
  connect(url, user, password);
  // The retry happens only when the first try failed, no password was given, a prompt exists and
  // the server asked for a password; the prompt runs at most once.
  if (PQstatus(c_.get()) != CONNECTION_OK && password.empty() && session.askPassword &&
      PQconnectionNeedsPassword(c_.get())) {
    const std::string asked = session.askPassword();
    if (asked.empty()) throw Exception::fromCatalog(Id::err_hq_password_missing);
    connect(url, user, asked);
  }
  if (PQstatus(c_.get()) != CONNECTION_OK)
    throw Exception::fromCatalog(Id::err_hq_unreachable, trimmed(PQerrorMessage(c_.get())));
  // Server notices are discarded here, where libpq would otherwise print them to stderr.
  PQsetNoticeProcessor(
      c_.get(), [](void*, const char*) {}, nullptr);
  // Names resolve in head office's schema only (a store may own objects
  // elsewhere), and no wait lasts for ever.
  exec(
      "select set_config('search_path', $1, false), set_config('lock_timeout', $2, false), "
      "set_config('statement_timeout', $3, false)",
      {kHeadOfficeSchema, std::to_string(session.lockTimeoutSeconds) + "s",
       std::to_string(session.statementTimeoutSeconds) + "s"});
}

void PgConnection::connect(const std::string& url, const std::string& user, const std::string& password) {
  // Defaults first, so that the URL may name another sslmode; a role and
  // password given apart (a store's, from the credentials file) come last.
  // TLS with the server's name checked against its certificate; a connect
  // that hangs must not hold a station's timer forever.
  std::vector<const char*> keys{"sslmode", "connect_timeout", "application_name", "dbname"};
  // The URL goes in as dbname, and the final 1 passed to PQconnectdbParams makes libpq expand it
  // as a connection string, so its words override the earlier defaults.
  std::vector<const char*> values{"verify-full", "10", "steelyard", url.c_str()};
  if (!user.empty()) keys.push_back("user"), values.push_back(user.c_str());
  if (!password.empty()) keys.push_back("password"), values.push_back(password.c_str());
  // PQconnectdbParams reads both arrays up to these null entries.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  c_.reset(PQconnectdbParams(keys.data(), values.data(), 1));
  // A null handle means only that libpq could not allocate one; any other failed connect still
  // yields a handle, whose status the constructor checks.
  if (!c_) throw Exception::fromCatalog(Id::err_hq_unreachable, "out of memory");
}

std::string PgConnection::passwordVerifier(const std::string& password, const std::string& role) {
  // The verifier comes back in memory that libpq allocated, so it is released with PQfreemem once
  // it has been copied into the returned string.
  std::unique_ptr<char, void (*)(void*)> verifier(
      PQencryptPasswordConn(c_.get(), password.c_str(), role.c_str(), "scram-sha-256"), PQfreemem);
  if (!verifier) fail(PQerrorMessage(c_.get()));
  return verifier.get();
}

void PgConnection::fail(const char* reason) {
  // A server that went away mid-statement is unreachable, not a refusal.
  if (PQstatus(c_.get()) != CONNECTION_OK)
    throw Exception::fromCatalog(Id::err_hq_unreachable, trimmed(reason));
  throw Exception::fromCatalog(Id::err_hq_failed, trimmed(reason));
}

PgResult PgConnection::exec(std::string_view sql, const std::vector<PgParam>& params) {
  send(sql, params);
  return result();
}

void PgConnection::send(std::string_view sql, const std::vector<PgParam>& params) {
  dropPending();
  std::vector<const char*> values;
  values.reserve(params.size());
  // A nullopt parameter becomes a null pointer, which libpq sends as SQL NULL; with no parameter
  // types given, the server infers them from the statement.
  for (const PgParam& p : params) values.push_back(p ? p->c_str() : nullptr);
  // A string_view need not end in a null character, and libpq needs one.
  const std::string text(sql);
  if (!PQsendQueryParams(c_.get(), text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                         nullptr, 0))
    fail(PQerrorMessage(c_.get()));
  pending_ = true;
}

// Only the first result decides the outcome; the rest are drained so the connection is idle again.
// A null first result reads as a fatal status, so the connection's own message is used.
PgResult PgConnection::result() {
  pending_ = false;
  PgResult r(PQgetResult(c_.get()));
  for (pg_result* rest; (rest = PQgetResult(c_.get())) != nullptr;) PQclear(rest);
  const auto status = PQresultStatus(r.raw());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    fail(r.raw() ? PQresultErrorMessage(r.raw()) : PQerrorMessage(c_.get()));
  return r;
}

// libpq refuses a new command while a sent one still has results waiting.
void PgConnection::dropPending() {
  if (!pending_) return;
  pending_ = false;
  for (pg_result* r; (r = PQgetResult(c_.get())) != nullptr;) PQclear(r);
}

void PgConnection::execScript(const char* sql) {
  dropPending();
  // PQexec accepts several statements separated by semicolons, but no parameters, and returns the
  // result of the last one.
  PgResult r(PQexec(c_.get(), sql));
  if (PQresultStatus(r.raw()) != PGRES_COMMAND_OK && PQresultStatus(r.raw()) != PGRES_TUPLES_OK)
    fail(r.raw() ? PQresultErrorMessage(r.raw()) : PQerrorMessage(c_.get()));
}

void PgConnection::copyIn(std::string_view sql, std::string_view data) {
  dropPending();
  {
    const std::string text(sql);
    // The start result is cleared inside this scope, before the data is put.
    PgResult start(PQexec(c_.get(), text.c_str()));
    if (PQresultStatus(start.raw()) != PGRES_COPY_IN) fail(PQerrorMessage(c_.get()));
  }
  if (PQputCopyData(c_.get(), data.data(), static_cast<int>(data.size())) != 1 ||
      PQputCopyEnd(c_.get(), nullptr) != 1)
    fail(PQerrorMessage(c_.get()));
  // The copy's own outcome, then the end of the command.
  for (pg_result* r; (r = PQgetResult(c_.get())) != nullptr;) {
    // Wrapping the result clears it even when fail throws.
    PgResult done(r);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(PQresultErrorMessage(r));
  }
}

PgTransaction::PgTransaction(PgConnection& pg, std::string_view beginSql) : pg_(pg) { pg_.exec(beginSql); }

// A destructor must not throw, so a failed rollback is swallowed.
PgTransaction::~PgTransaction() {
  if (!open_) return;
  try {
    pg_.exec("rollback");
  } catch (...) {
    // A connection that is gone has no transaction left to end.
  }
}

void PgTransaction::commit() {
  // open_ is cleared before the commit is sent, so a commit that raises is never followed by a
  // rollback from the destructor.
  open_ = false;
  pg_.exec("commit");
}

// A field holding "A<tab>B" becomes A, backslash, t, B, so COPY does not read the tab as a column
// break.
void appendCopyText(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += ch;
    }
  }
}

}  // namespace steelyard::hq
