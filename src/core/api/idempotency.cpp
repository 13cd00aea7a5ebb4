/*
 * Guards keyed write requests by keeping their answers in SY_API_IDEMPOTENCY per caller and key.
 * The constructor checks the key and hashes method, path and body; earlier looks up the row and
 * refuses a differing hash; keep removes day-old rows and stores the new answer. An empty key
 * makes both do nothing.
 */
#include "core/api/idempotency.h"

#include <openssl/evp.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <array>

#include <fmt/format.h>

namespace steelyard::api {

using mainconsts::Id;

namespace {

std::string sha256Hex(std::string_view method, std::string_view path, std::string_view body) {
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned size = 0;
  // Each part with its length, so that no two requests run together alike.
  const auto part = [&](std::string_view s) {
    // "POST" and "/a" go in as "4:POST2:/a", while "PO" and "ST/a" give "2:PO4:ST/a", so the two
    // requests hash differently.
    const std::string length = std::to_string(s.size()) + ":";
    return EVP_DigestUpdate(ctx.get(), length.data(), length.size()) == 1 &&
           EVP_DigestUpdate(ctx.get(), s.data(), s.size()) == 1;
  };
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 || !part(method) || !part(path) ||
      !part(body) || EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1)
    throw std::runtime_error("SHA-256");
  std::string hex;
  // SHA-256 yields 32 bytes, so the hash is 64 lowercase hex characters.
  for (unsigned i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

bool visibleAscii(std::string_view key) {
  for (const char c : key)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

}  // namespace

IdempotencyKey::IdempotencyKey(std::string caller, std::string key, std::string_view method,
                               std::string_view path, std::string_view body)
    : caller_(std::move(caller)), key_(std::move(key)) {
  // hash_ stays empty; earlier and keep return at once for this key.
  if (key_.empty()) return;
  if (key_.size() > 255 || !visibleAscii(key_))
    throw Exception::fromCatalog(Id::err_api_idempotency_key_invalid);
  hash_ = sha256Hex(method, path, body);
}

std::optional<KeptAnswer> IdempotencyKey::earlier(store::Connection& c) const {
  if (key_.empty()) return std::nullopt;
  auto& q = c.statement(
      "select REQUESTHASH, STATUS, ANSWER from SY_API_IDEMPOTENCY where CALLER = ? and IDEMKEY = ?");
  q.bind(1, caller_);
  q.bind(2, key_);
  std::optional<KeptAnswer> answer;
  std::string hash;
  if (q.executeStep()) {
    hash = q.getColumn(0).getString();
    answer = KeptAnswer{q.getColumn(1).getInt(), q.getColumn(2).getString()};
  }
  q.reset();
  // Checked only when a row exists: the same key with another method, path or body is refused
  // rather than answered.
  if (answer && hash != hash_)
    throw KeyReused(Exception::formatCatalog(Id::err_api_idempotency_reused, key_));
  return answer;
}

void IdempotencyKey::keep(store::Connection& c, const KeptAnswer& answer) const {
  if (key_.empty()) return;
  // CREATEDUTC holds SQLite's datetime text, which sorts the same way as the times it names, so
  // this string comparison keeps rows from the last day.
  auto& expire = c.statement("delete from SY_API_IDEMPOTENCY where CREATEDUTC < datetime('now', '-1 day')");
  expire.exec();
  expire.reset();
  auto& q = c.statement(
      "insert into SY_API_IDEMPOTENCY(CALLER, IDEMKEY, REQUESTHASH, STATUS, ANSWER, CREATEDUTC) "
      "values (?, ?, ?, ?, ?, datetime('now'))");
  q.bind(1, caller_);
  q.bind(2, key_);
  q.bind(3, hash_);
  q.bind(4, answer.status);
  q.bind(5, answer.body);
  q.exec();
  q.reset();
}

}  // namespace steelyard::api
