// Tokens as the station keeps them, scopes as they are typed, the rate
// limiter's buckets and the listening address as typed.
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>

#include "api_test_support.h"
#include "core/api/rate_limiter.h"
#include "core/i18n/error.h"

namespace steelyard::api::testing {
namespace {

using Id = mainconsts::Id;

// Reads a whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// SHA-256 of the text as 64 lowercase hex digits, two per byte, to compare with the HASH column.
std::string sha256Hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string out;
  for (unsigned char b : digest) out += fmt::format("{:02x}", b);
  return out;
}

class TokensTest : public ServiceFixture {};

TEST_F(TokensTest, ATokenIsStoredOnlyAsItsHashListedWithoutItAndGoneOnceRevoked) {
  auto& c = database_.mainConnection();
  const std::string first = addToken(c, "erp", kPluWrite | kSalesRead);
  const std::string second = addToken(c, "pos.back-office_2", kFleetRead);
  EXPECT_NE(first, second);
  // The random part is 32 bytes, written as 64 hex digits after the prefix.
  EXPECT_EQ(first.size(), 3u + 64u);  // "sy_" and 256 bits in hex
  EXPECT_TRUE(first.starts_with("sy_"));

  // Neither the database file nor its log holds the token; the hash is what is kept.
  const std::string stored =
      fileBytes(folder_.databaseFile()) + fileBytes(folder_.databaseFile().string() + "-wal");
  // Searches for the random part alone, without the "sy_" prefix.
  EXPECT_EQ(stored.find(first.substr(3)), std::string::npos);
  EXPECT_EQ(stored.find(second.substr(3)), std::string::npos);
  SQLite::Statement q(c.db(), "select HASH from SY_API_TOKEN where NAME = 'erp'");
  ASSERT_TRUE(q.executeStep());
  // The stored hash is taken over the whole token, prefix included.
  EXPECT_EQ(q.getColumn(0).getString(), sha256Hex(first));

  const auto tokens = listTokens(c);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].name, "erp");
  EXPECT_EQ(tokens[0].scopes, kPluWrite | kSalesRead);
  EXPECT_FALSE(tokens[0].createdAt.empty());
  // lastUsed stays empty until the token first authenticates, as checked below.
  EXPECT_TRUE(tokens[0].lastUsed.empty());

  const auto caller = authenticate(c, first);
  ASSERT_TRUE(caller);
  EXPECT_EQ(caller->name, "erp");
  EXPECT_EQ(caller->scopes, kPluWrite | kSalesRead);
  EXPECT_FALSE(listTokens(c)[0].lastUsed.empty());
  // Presenting the stored hash fails, because it is hashed again before the lookup.
  EXPECT_FALSE(authenticate(c, sha256Hex(first)));  // the stored hash is no token

  revokeToken(c, "erp");
  EXPECT_FALSE(authenticate(c, first));
  EXPECT_TRUE(authenticate(c, second));
  ASSERT_EQ(listTokens(c).size(), 1u);
  // A second revoke of the same name must throw not-found rather than pass silently.
  try {
    revokeToken(c, "erp");
    ADD_FAILURE() << "a second revoke passed";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), Exception::formatCatalog(Id::err_api_token_not_found, "erp"));
  }
}

TEST_F(TokensTest, ANameIsTakenOnceAndMustBeAPlainWord) {
  auto& c = database_.mainConnection();
  addToken(c, "erp", kPluRead);
  struct Case {
    std::string name;
    std::string error;
  };
  // An existing name, an empty name, a name with a space, non-ASCII letters and 65 characters are
  // all refused; 64 characters pass below, so 64 is the upper bound.
  const std::vector<Case> cases{
      {"erp", Exception::formatCatalog(Id::err_api_token_exists, "erp")},
      {"", Exception::formatCatalog(Id::err_api_token_name_invalid, "")},
      {"two words", Exception::formatCatalog(Id::err_api_token_name_invalid, "two words")},
      {"价格", Exception::formatCatalog(Id::err_api_token_name_invalid, "价格")},
      {std::string(65, 'a'), Exception::formatCatalog(Id::err_api_token_name_invalid, std::string(65, 'a'))},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    try {
      addToken(c, k.name, kPluRead);
      ADD_FAILURE() << "added";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), k.error);
    }
  }
  // Failed additions leave nothing behind: only the first "erp" is listed.
  EXPECT_EQ(listTokens(c).size(), 1u);
  EXPECT_NO_THROW(addToken(c, std::string(64, 'a'), kPluRead));
}

TEST(Scopes, AreTypedByNameAndAnUnknownOneIsNamed) {
  const std::string known = "plu:read,plu:write,sales:read,jobs:write,fleet:read";
  // With every bit set, scopeText names only the five known scopes, in this fixed order.
  EXPECT_EQ(scopeText(~0u), known);
  struct Case {
    std::string typed;
    unsigned scopes;
    std::string error;
  };
  // Spaces around items are trimmed, empty items are skipped, duplicates merge, names are
  // case-sensitive, and a list with only empty items is its own error; an unknown name is reported
  // along with the known list.
  const std::vector<Case> cases{
      {"plu:read", kPluRead, ""},
      {" plu:write , jobs:write,", kPluWrite | kJobsWrite, ""},
      {"sales:read,sales:read", kSalesRead, ""},
      {known, kPluRead | kPluWrite | kSalesRead | kJobsWrite | kFleetRead, ""},
      {"plu:read,plu:delete", 0, Exception::formatCatalog(Id::err_api_unknown_scope, "plu:delete", known)},
      {"PLU:READ", 0, Exception::formatCatalog(Id::err_api_unknown_scope, "PLU:READ", known)},
      {" , ", 0, Exception::formatCatalog(Id::err_api_scope_empty, known)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.typed);
    try {
      EXPECT_EQ(parseScopes(k.typed), k.scopes);
      // Fails a case that should have thrown but returned a value.
      EXPECT_TRUE(k.error.empty());
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), k.error);
    }
  }
}

TEST(RateLimiter, EachClientHasItsBurstAndRefillsAtItsRate) {
  using namespace std::chrono_literals;
  RateLimiter limiter(2, 3);  // 2 a second, 3 at once
  // A fixed time point is passed into every take, so the steps do not depend on the real clock.
  const auto t0 = RateLimiter::Clock::time_point{} + 1h;
  struct Step {
    std::string client;
    std::chrono::milliseconds at;
    int wait;  // 0: let through, else the seconds to come back after
  };
  // At 2 per second a token comes back every 500 ms: at 499 ms the bucket holds 0.998, so the
  // request is refused with a wait of 1 second; at 600 ms it holds 1.2, one request passes and 0.2
  // remains, so the next is refused; by 10 s the refill is capped at the burst of 3.
  const std::vector<Step> steps{
      {"a", 0ms, 0},   {"a", 0ms, 0},   {"a", 0ms, 0},   {"a", 0ms, 1},  // the burst, then refused
      {"b", 0ms, 0},                                                     // another client is apart
      {"a", 499ms, 1}, {"a", 600ms, 0}, {"a", 600ms, 1},                 // one back after half a second
      {"a", 10s, 0},   {"a", 10s, 0},   {"a", 10s, 0},   {"a", 10s, 1},  // full again, never above the burst
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.client + " at " + std::to_string(s.at.count()) + " ms");
    EXPECT_EQ(limiter.take(s.client, t0 + s.at), s.wait);
  }
  // A rate of 0 means no limit: 100 takes at the same instant all pass despite a burst of 1.
  RateLimiter unlimited(0, 1);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(unlimited.take("a", t0), 0);
}

TEST(ListenAddress, IsAddressColonPortAndOnlyLoopbackGoesWithoutTls) {
  struct Case {
    std::string typed;
    std::string host;  // empty: refused
    int port;
    bool loopback;
  };
  const std::vector<Case> cases{
      {"127.0.0.1:8420", "127.0.0.1", 8420, true},
      {"127.0.3.4:0", "127.0.3.4", 0, true},
      {"localhost:80", "localhost", 80, true},
      {"[::1]:8420", "::1", 8420, true},
      {"0.0.0.0:8420", "0.0.0.0", 8420, false},
      {"192.168.1.10:443", "192.168.1.10", 443, false},
      {"[::]:8420", "::", 8420, false},
      {"127.0.0.1", "", 0, false},
      {"127.0.0.1:65536", "", 0, false},
      {":8420", "", 0, false},
      {"::1:8420", "", 0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.typed);
    // Each refused address must throw address_invalid, echoing the text exactly as typed.
    if (k.host.empty()) {
      try {
        parseListenAddress(k.typed);
        ADD_FAILURE() << "taken";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), Exception::formatCatalog(Id::err_api_address_invalid, k.typed));
      }
      continue;
    }
    const auto o = parseListenAddress(k.typed);
    EXPECT_EQ(o.host, k.host);
    EXPECT_EQ(o.port, k.port);
    EXPECT_EQ(isLoopbackHost(o.host), k.loopback);
  }
}

}  // namespace
}  // namespace steelyard::api::testing
