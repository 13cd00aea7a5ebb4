/*
 * Holds the ten global format strings in one process-wide instance guarded by a mutex. The decimal
 * places of the cost price, retail price and tax patterns are cached in atomics, so those counts
 * are read without locking. Every write goes through setItem, which keeps each cached count in
 * step with its pattern.
 */
#include "core/store/global_formats.h"

namespace steelyard::store {

GlobalFormats& GlobalFormats::instance() {
  static GlobalFormats formats;
  return formats;
}

const std::array<std::string, GlobalFormats::Count>& GlobalFormats::defaults() {
  // Entry order follows the Item enum.
  static const std::array<std::string, Count> d{"MM-DD-YY", "HH:NN:SS", "0.000", "0.###", "0.0000",
                                                "0.00",     "0.00",     "$",     "0.00",  "$"};
  return d;
}

// Filling every item through setItem makes the cached places match the defaults.
GlobalFormats::GlobalFormats() { reset(); }

void GlobalFormats::reset() {
  for (int i = 0; i < Count; ++i) setItem(i, defaults()[i]);
}

std::string GlobalFormats::item(int index) const {
  if (index < 0 || index >= Count) return {};
  std::lock_guard lock(mutex_);
  return items_[index];
}

void GlobalFormats::setItem(int index, std::string value) {
  if (index < 0 || index >= Count) return;
  // Counted before value is moved into items_.
  const int places = decimalsOf(value);
  {
    std::lock_guard lock(mutex_);
    items_[index] = std::move(value);
  }
  if (index == CostPriceFormat) costDecimals_.store(places, std::memory_order_relaxed);
  if (index == RetailPriceFormat) retailDecimals_.store(places, std::memory_order_relaxed);
  if (index == TaxFormat) taxDecimals_.store(places, std::memory_order_relaxed);
}

int GlobalFormats::decimalsOf(const std::string& pattern) {
  const auto dot = pattern.find('.');
  if (dot == std::string::npos) return 0;
  int n = 0;
  // Counts the 0 and # characters right after the first ".", stopping at any other character:
  // "#,##0.00" gives 2, "0" gives 0.
  for (std::size_t i = dot + 1; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '#'); ++i) ++n;
  return n;
}

}  // namespace steelyard::store
