#include "core/store/scale_list.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core/i18n/error.h"
#include "core/link/ipv4_address.h"
#include "core/store/transaction_guard.h"

namespace steelyard::store {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

}  // namespace

std::string_view addressPart(std::string_view value) { return value.substr(0, value.find('-')); }

std::string selectionText(const ScaleRecord& scale) { return scale.address + "-" + scale.description; }

std::string nameValue(const ScaleListEntry& entry) {
  return std::to_string(entry.scaleNo) + "=" + entry.address;
}

ScaleList toScaleList(const std::vector<ScaleRecord>& scales) {
  ScaleList out;
  out.reserve(scales.size());
  for (const auto& s : scales) out.push_back({s.scaleNo, std::string(addressPart(selectionText(s)))});
  return out;
}

ScaleList selectableScales(Connection& c) { return toScaleList(listScales(c, ScaleFilter::EnabledOnly)); }

std::optional<std::string> scaleAddress(Connection& c, int scaleNo) {
  auto& q = c.statement("select ADDR from XBAS_SCALE where SCALENO = ?");
  q.bind(1, scaleNo);
  if (!q.executeStep()) return std::nullopt;
  std::string address(addressPart(q.getColumn(0).getString()));
  q.reset();
  return address;
}

AddressRange parseAddressRange(std::string_view text) {
  const std::string_view given = trim(text);
  const auto refuse = [&] {
    return Exception::fromCatalog(mainconsts::Id::err_store_address_range_invalid, std::string(given));
  };
  const auto dot = given.rfind('.');
  const auto dash = given.rfind('-');
  if (dot == std::string_view::npos || dash == std::string_view::npos || dash < dot) throw refuse();
  // Both ends must be IPv4 addresses: the first as typed, the last with the
  // same first three parts.
  const std::string_view prefix = given.substr(0, dot + 1);
  const auto first = link::normalizeIPv4(given.substr(0, dash));
  const auto last = link::normalizeIPv4(std::string(prefix) + std::string(given.substr(dash + 1)));
  if (!first || !last) throw refuse();
  AddressRange r;
  r.prefix = first->substr(0, first->rfind('.') + 1);
  r.first = std::stoi(first->substr(r.prefix.size()));
  r.last = std::stoi(last->substr(r.prefix.size()));
  if (r.last < r.first) throw refuse();
  return r;
}

ScaleList addAddressRange(Connection& c, std::string_view text) {
  const AddressRange range = parseAddressRange(text);
  ScaleList added;
  TransactionGuard tx(c);
  int scaleNo = largestScaleNo(c);
  for (int host = range.first; host <= range.last; ++host) {
    ScaleListEntry entry{++scaleNo, range.prefix + std::to_string(host)};
    // As the scale table adds one, audit row included.
    saveScale(c, {.scaleNo = entry.scaleNo, .address = entry.address, .description = {}, .groups = {}});
    added.push_back(std::move(entry));
  }
  tx.commit();
  return added;
}

}  // namespace steelyard::store
