#pragma once
// The collected sales as a feed an ERP reads exactly once: whole
// transactions (head, lines, payments) in the order they were first stored
// (SY_API_SALES.SEQ, the cursor), written as JSON text piece by piece so a
// page of any size never sits in memory whole.
//
// One feed per connection and thread: its statements are kept on the
// connection. A page is read in one read transaction, so a transaction
// collected meanwhile is either whole in it or not there at all.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/store/connection.h"

namespace steelyard::api {

struct SalesPageCount {
  std::int64_t next = 0;  // the cursor after the page (`after` when it is empty)
  std::size_t transactions = 0;
  std::size_t lines = 0;
};

class SalesFeed {
 public:
  // Largest page a request may ask for, and the page when it names none.
  static constexpr std::int64_t kMaxLimit = 1'000'000;
  static constexpr std::int64_t kDefaultLimit = 1000;

  explicit SalesFeed(store::Connection& c) : c_(c) {}

  // Writes {"transactions":[...],"next":N} for at most `limit` transactions
  // whose cursor lies above `after`. `out` receives pieces of about
  // kPieceBytes and answers false when the reader went away; the page then
  // ends early, and so does its text (the reader never sees a `next`).
  SalesPageCount write(std::int64_t after, std::int64_t limit, const std::function<bool(std::string_view)>& out);

  static constexpr std::size_t kPieceBytes = 64 * 1024;

 private:
  store::Connection& c_;
};

// Appends `text` as a JSON string (quotes included); bytes that are not
// UTF-8 become U+FFFD, so the answer stays valid JSON whatever a scale sent.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace steelyard::api
