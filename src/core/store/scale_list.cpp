#include "core/store/scale_list.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <charconv>
#include <cstdint>

#include "core/i18n/error.h"
#include "core/store/transaction_guard.h"

namespace steelyard::store {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// A strict decimal integer: optional sign, digits only, in range.
int toInt(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || digits.starts_with("+") || ec != std::errc() || end != digits.data() + digits.size()) {
    throw Exception::fromCatalog(mainconsts::Id::sys_convert_error, std::string(text));
  }
  return value;
}

int asByte(int value) { return static_cast<std::uint8_t>(value); }

}  // namespace

std::string_view addressPart(std::string_view value) { return value.substr(0, value.find('-')); }

std::string selectionText(const ScaleRecord& scale) { return scale.address + "-" + scale.description; }

std::string nameValue(const ScaleListEntry& entry) { return std::to_string(entry.scaleNo) + "=" + entry.address; }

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

std::optional<AddressRange> parseAddressRange(std::string_view text) {
  text = trim(text);
  const auto dot = text.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  AddressRange r;
  r.prefix = std::string(text.substr(0, dot + 1));
  const std::string_view rest = text.substr(dot + 1);
  const auto dash = rest.rfind('-');
  if (dash == std::string_view::npos) throw Exception::fromCatalog(mainconsts::Id::sys_convert_error, std::string(rest));
  r.first = asByte(toInt(rest.substr(0, dash)));
  r.last = asByte(toInt(rest.substr(dash + 1)));
  return r;
}

ScaleList addAddressRange(Connection& c, std::string_view text) {
  const auto range = parseAddressRange(text);
  ScaleList added;
  if (!range || range->last < range->first) return added;
  TransactionGuard tx(c);
  int scaleNo = largestScaleNo(c);
  for (int host = range->first; host <= range->last; ++host) {
    ScaleListEntry entry{++scaleNo, range->prefix + std::to_string(host)};
    auto& q = c.statement("insert into XBAS_SCALE(SCALENO, ADDR) values(?, ?)");
    q.bind(1, entry.scaleNo);
    q.bind(2, entry.address);
    q.exec();
    added.push_back(std::move(entry));
  }
  tx.commit();
  return added;
}

}  // namespace steelyard::store
