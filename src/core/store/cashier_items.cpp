/*
 * Clerk records keyed by CID: a property table, built once on first use, names each field for
 * storage with PWD marked secret, and the vector is searched linearly by CID.
 */
#include "core/store/cashier_items.h"

namespace steelyard::store {

const PropertyTable<TCashierItem>& TCashierItem::properties() {
  static const PropertyTable<TCashierItem> table = [] {
    using C = TCashierItem;
    PropertyTable<C> t;
    // The password lives in the credentials file (TXDBConfig).
    t.integer("CID", &C::CID)
        .integer("PWD", &C::PWD)
        .secret()
        .text("CNAME", &C::CNAME, limits::CNAME)
        .text("JOBNO", &C::JOBNO, limits::JOBNO);
    return t;
  }();
  return table;
}

TCashierItem* findCashier(TCashierItems& items, std::int32_t cid) {
  for (auto& c : items)
    if (c.CID == cid) return &c;
  return nullptr;
}

TCashierItem& findOrAddCashier(TCashierItems& items, std::int32_t cid) {
  if (auto* c = findCashier(items, cid)) return *c;
  // A new clerk gets PWD 0 and empty texts; a later append may move the vector and invalidate this
  // reference.
  items.push_back(TCashierItem{cid, 0, {}, {}});
  return items.back();
}

}  // namespace steelyard::store
