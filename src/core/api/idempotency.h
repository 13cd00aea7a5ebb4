#pragma once
// Idempotent batches: the answer a write request got, kept under the
// caller's Idempotency-Key (SY_API_IDEMPOTENCY) in the same transaction as
// the write, so a retried request (a lost answer, a client that retries on
// every error) answers as the first time and stores once. The key is the
// caller's own: two tokens never see each other's answers. A key comes
// with a hash of the request (method, path, body); the same key with
// another request is refused. Kept answers go after a day.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/i18n/error.h"
#include "core/store/connection.h"

namespace steelyard::api {

// The same key with another request.
class KeyReused : public Exception {
 public:
  using Exception::Exception;
};

struct KeptAnswer {
  int status = 0;
  std::string body;
};

class IdempotencyKey {
 public:
  // An empty key: the request is not idempotent and nothing is kept. Raises
  // err_api_idempotency_key_invalid for a key that is not 1..255 visible
  // ASCII characters.
  IdempotencyKey(std::string caller, std::string key, std::string_view method, std::string_view path,
                 std::string_view body);

  explicit operator bool() const { return !key_.empty(); }

  // Inside the write's transaction (which holds the write lock, so two
  // retries at once are served one after the other): the answer kept for
  // this key, none the first time; KeyReused when the key came with
  // another request.
  std::optional<KeptAnswer> earlier(store::Connection& c) const;
  // Keeps the answer in the same transaction, and lets answers older than
  // a day go.
  void keep(store::Connection& c, const KeptAnswer& answer) const;

 private:
  std::string caller_, key_, hash_;
};

}  // namespace steelyard::api
