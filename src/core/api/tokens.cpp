/*
 * Keeps the service's bearer tokens in SY_API_TOKEN and translates scopes between bit masks and
 * comma-joined names. addToken draws a random secret, stores only its SHA-256 hex, and writes the
 * row together with an audit entry in one transaction; revokeToken does the same for deletion.
 * authenticate hashes the presented token, finds the row by that hash, confirms the match in
 * constant time, and refreshes LASTUSED at most once a minute without waiting for a lock. Stored
 * scope text is read back by storedScopes, which ignores unknown names, while parseScopes rejects
 * them.
 */
#include "core/api/tokens.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <array>

#include "core/i18n/error.h"
#include "core/store/audit_trail.h"
#include "core/store/transaction_guard.h"

namespace steelyard::api {

namespace {

using Id = mainconsts::Id;

// The order here fixes the order of scopeText output and of scopeNames; a new scope needs an entry
// with its bit, and the array size must grow with it.
constexpr std::array<std::pair<std::string_view, Scope>, 5> kScopes{{
    {"plu:read", kPluRead},
    {"plu:write", kPluWrite},
    {"sales:read", kSalesRead},
    {"jobs:write", kJobsWrite},
    {"fleet:read", kFleetRead},
}};

// Each byte becomes two lowercase digits, high nibble first, so 0xA3 gives "a3" and the output is
// always twice the input length.
std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

// The 32-byte digest becomes 64 hex characters, the same form as the HASH column.
std::string sha256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return hex(digest, sizeof digest);
}

// Accepts 1 to 64 characters of ASCII letters, digits, '.', '-' and '_'; "till-3" passes, while
// "till 3" fails on the blank.
bool validName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Only spaces and tabs are stripped.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The scopes a stored row names; one this version does not know (a newer
// station's) grants nothing here.
unsigned storedScopes(const std::string& names) {
  unsigned scopes = 0;
  for (const auto& [scope, bit] : kScopes)
    if (("," + names + ",").find("," + std::string(scope) + ",") != std::string::npos) scopes |= bit;
  return scopes;
}

}  // namespace

std::span<const std::pair<std::string_view, Scope>> scopeNames() { return kScopes; }

// Bits without a table entry are skipped, so scopeText(~0u) lists every known name (used in error
// texts), and 0 gives an empty string.
std::string scopeText(unsigned scopes) {
  std::string out;
  for (const auto& [name, bit] : kScopes) {
    if (!(scopes & bit)) continue;
    if (!out.empty()) out += ',';
    out += name;
  }
  return out;
}

unsigned parseScopes(std::string_view list) {
  unsigned scopes = 0;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto name = trimmed(list.substr(0, comma));
    // Without a comma, substr takes the rest and the list empties; a trailing comma also leaves it
    // empty, so " plu:read , ,sales:read," yields "plu:read", a skipped empty name, and
    // "sales:read".
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (name.empty()) continue;
    const auto it =
        std::find_if(kScopes.begin(), kScopes.end(), [&](const auto& s) { return s.first == name; });
    if (it == kScopes.end())
      throw Exception::fromCatalog(Id::err_api_unknown_scope, std::string(name), scopeText(~0u));
    scopes |= it->second;
  }
  // A list that is empty or holds only commas and blanks ends with no bits set and is refused.
  if (!scopes) throw Exception::fromCatalog(Id::err_api_scope_empty, scopeText(~0u));
  return scopes;
}

std::string addToken(store::Connection& c, std::string_view name, unsigned scopes) {
  if (!validName(name)) throw Exception::fromCatalog(Id::err_api_token_name_invalid, std::string(name));
  unsigned char secret[32];
  if (RAND_bytes(secret, sizeof secret) != 1)
    throw Exception::fromCatalog(Id::err_api_internal, std::string("RAND_bytes"));
  // The token is "sy_" followed by 64 hex digits, 67 characters in all.
  std::string token = "sy_" + hex(secret, sizeof secret);
  // Only the raw bytes are wiped; the returned string still carries the secret.
  OPENSSL_cleanse(secret, sizeof secret);

  // The duplicate check, the insert and the audit entry run in one transaction, committed only at
  // tx.commit().
  store::TransactionGuard tx(c);
  auto& exists = c.statement("select 1 from SY_API_TOKEN where NAME = ?");
  exists.bind(1, std::string(name));
  if (exists.executeStep()) throw Exception::fromCatalog(Id::err_api_token_exists, std::string(name));
  exists.reset();
  auto& insert = c.statement(
      "insert into SY_API_TOKEN (NAME, HASH, SCOPES, CREATEDAT) values (?, ?, ?, datetime('now', "
      "'localtime'))");
  insert.bind(1, std::string(name));
  // Only the hash is stored; the token itself cannot be recovered from the table.
  insert.bind(2, sha256Hex(token));
  // Scopes are stored as names, not bits, so storedScopes decodes them by name.
  insert.bind(3, scopeText(scopes));
  insert.exec();
  const std::string detail = "SCOPES: " + scopeText(scopes);
  const std::string subject = "api token " + std::string(name);
  store::recordAudit(
      c, {.kind = store::AuditKind::Settings, .subject = subject, .action = "add", .detail = detail});
  tx.commit();
  return token;
}

std::vector<TokenInfo> listTokens(store::Connection& c) {
  auto& q =
      c.statement("select NAME, SCOPES, CREATEDAT, coalesce(LASTUSED, '') from SY_API_TOKEN order by NAME");
  std::vector<TokenInfo> tokens;
  while (q.executeStep()) {
    tokens.push_back({q.getColumn(0).getString(), storedScopes(q.getColumn(1).getString()),
                      q.getColumn(2).getString(), q.getColumn(3).getString()});
  }
  return tokens;
}

void revokeToken(store::Connection& c, std::string_view name) {
  store::TransactionGuard tx(c);
  auto& remove = c.statement("delete from SY_API_TOKEN where NAME = ?");
  remove.bind(1, std::string(name));
  // exec() returns the number of rows deleted; 0 means no token has that name, and the error is
  // raised before any audit entry is written.
  if (remove.exec() == 0) throw Exception::fromCatalog(Id::err_api_token_not_found, std::string(name));
  const std::string subject = "api token " + std::string(name);
  store::recordAudit(c, {.kind = store::AuditKind::Settings, .subject = subject, .action = "delete"});
  tx.commit();
}

// The fourth column tells whether LASTUSED is older than a minute; a NULL becomes '', which sorts
// below any datetime text, so a token never used counts as stale.
std::optional<Caller> authenticate(store::Connection& c, std::string_view token) {
  const std::string hash = sha256Hex(token);
  auto& q = c.statement(
      "select NAME, SCOPES, HASH, coalesce(LASTUSED, '') < datetime('now', 'localtime', '-1 minute') "
      "from SY_API_TOKEN where HASH = ?");
  q.bind(1, hash);
  if (!q.executeStep()) return std::nullopt;
  // The index found the row by its hash; the comparison that grants access
  // takes the same time whatever the bytes.
  const std::string stored = q.getColumn(2).getString();
  // The size is checked first because CRYPTO_memcmp reads hash.size() bytes from both strings.
  if (stored.size() != hash.size() || CRYPTO_memcmp(stored.data(), hash.data(), hash.size()) != 0)
    return std::nullopt;
  Caller caller{q.getColumn(0).getString(), storedScopes(q.getColumn(1).getString())};
  const bool stale = q.getColumn(3).getInt() != 0;
  // Ends the select before the update runs on the same connection.
  q.reset();
  if (stale) {
    // Bookkeeping only: skipped while another writer holds the lock.
    c.setBusyTimeout(std::chrono::milliseconds(0));
    try {
      auto& mark =
          c.statement("update SY_API_TOKEN set LASTUSED = datetime('now', 'localtime') where NAME = ?");
      mark.bind(1, caller.name);
      mark.exec();
    } catch (const SQLite::Exception&) {
    }
    c.setBusyTimeout(std::chrono::milliseconds(store::Connection::kBusyTimeoutMs));
  }
  return caller;
}

}  // namespace steelyard::api
