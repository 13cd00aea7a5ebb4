#pragma once
// Clerks: the collection CashierItems of the settings; CID is the key.
#include <cstdint>
#include <string>
#include <vector>

#include "core/store/property_table.h"

namespace steelyard::store {

struct TCashierItem {
  std::int32_t CID = 0;
  std::int32_t PWD = 0;
  std::string CNAME;
  std::string JOBNO;
  static const PropertyTable<TCashierItem>& properties();
};

using TCashierItems = std::vector<TCashierItem>;

// The clerk with that CID, or nullptr.
TCashierItem* findCashier(TCashierItems& items, std::int32_t cid);
// The clerk with that CID, appended when there is none.
TCashierItem& findOrAddCashier(TCashierItems& items, std::int32_t cid);

}  // namespace steelyard::store
