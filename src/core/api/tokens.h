#pragma once
// The service's bearer tokens (SY_API_TOKEN). A token is 256 random bits,
// shown once when added and never stored: the table keeps its SHA-256, which
// a request's token is hashed to and compared with (in constant time). A
// token is named (the actor on the audit trail) and carries scopes; adding
// and revoking one are changes on the audit trail themselves.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/routes.h"
#include "core/store/connection.h"

namespace steelyard::api {

// ("plu:read", kPluRead), ... in bit order.
std::span<const std::pair<std::string_view, Scope>> scopeNames();
// "plu:read,plu:write" (commas, blanks around names ignored); an unknown
// name raises err_api_unknown_scope naming it, none err_api_scope_empty.
unsigned parseScopes(std::string_view list);
// The names of the bits set, comma-separated, in bit order.
std::string scopeText(unsigned scopes);

struct TokenInfo {
  std::string name;
  unsigned scopes = 0;
  std::string createdAt;  // local "YYYY-MM-DD HH:MM:SS"
  std::string lastUsed;   // empty: never
};

// Adds a token and returns its text, the only time it exists outside the
// caller. Raises err_api_token_name_invalid, err_api_token_exists.
std::string addToken(store::Connection& c, std::string_view name, unsigned scopes);
std::vector<TokenInfo> listTokens(store::Connection& c);
// Raises err_api_token_not_found when no token has that name.
void revokeToken(store::Connection& c, std::string_view name);

// The caller a token stands for; none for an unknown or revoked token.
// Marks the token used (at most once a minute, and never waiting for a lock
// another writer holds).
std::optional<Caller> authenticate(store::Connection& c, std::string_view token);

}  // namespace steelyard::api
