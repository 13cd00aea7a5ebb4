#pragma once
// The scale list a job runner takes (scale number -> address, ascending),
// the texts the selection shows, and the address-range syntax with which
// many scales are added at once ("192.168.1.11-20").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/connection.h"
#include "core/store/scale_table.h"

namespace steelyard::store {

struct ScaleListEntry {
  int scaleNo = 0;
  std::string address;
  bool operator==(const ScaleListEntry&) const = default;
};
using ScaleList = std::vector<ScaleListEntry>;

// The address of a selection value: the text up to its first "-", so that
// neither a description nor anything after a "-" reaches the address.
std::string_view addressPart(std::string_view value);
// "ADDR-DSEC", the text the selection shows for a scale.
std::string selectionText(const ScaleRecord& scale);
// "SCALENO=address", the name=value form of one entry.
std::string nameValue(const ScaleListEntry& entry);

// The scales offered for selection: enabled only, ascending by number,
// address cut at its first "-".
ScaleList selectableScales(Connection& c);
// The entries of the given scales, in the order given, addresses cut.
ScaleList toScaleList(const std::vector<ScaleRecord>& scales);
// The address of one scale for a one-scale launch (enabled or not), cut at
// its first "-"; nullopt when there is no such scale.
std::optional<std::string> scaleAddress(Connection& c, int scaleNo);

struct AddressRange {
  std::string prefix;  // the first three parts and their dots, normalised
  int first = 0;       // host numbers, 0..255, first <= last
  int last = 0;
};

// prefix + first + "-" + last ("192.168.1.11-20"). Raises
// err_store_address_range_invalid for a text without "." or "-", a part
// that is not a number, an address that is not IPv4 or a last host number
// below the first, so that a range is never added in part or silently not.
AddressRange parseAddressRange(std::string_view text);

// Adds one scale per address of the range, numbered on from the largest
// SCALENO (1 on an empty table), enabled, without description; all in one
// transaction. Returns the scales added.
ScaleList addAddressRange(Connection& c, std::string_view text);

}  // namespace steelyard::store
