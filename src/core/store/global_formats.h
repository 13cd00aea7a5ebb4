#pragma once
// The station's ten global formats (date, time, number patterns, amount
// signs). The environment document copies its items here when the settings
// are loaded and whenever one item is set; codecs and displays read them from
// any thread. Item numbers are those of the environment document.
#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace steelyard::store {

class GlobalFormats {
 public:
  enum Item : int {
    DateFormat = 0,
    TimeFormat = 1,
    WeightFormat = 2,
    QuantityFormat = 3,
    CostPriceFormat = 4,
    RetailPriceFormat = 5,
    AmountFormat = 6,
    AmountSign = 7,
    TaxFormat = 8,
    AmountSignChr = 9,
    Count = 10
  };

  static GlobalFormats& instance();
  static const std::array<std::string, Count>& defaults();

  std::string item(int index) const;  // empty for an index outside 0..9
  void setItem(int index, std::string value);
  void reset();  // back to the defaults

  std::string dateFormat() const { return item(DateFormat); }
  std::string timeFormat() const { return item(TimeFormat); }
  // Decimal places of a number pattern: the characters after its ".".
  static int decimalsOf(const std::string& pattern);
  int costPriceDecimals() const { return costDecimals_.load(std::memory_order_relaxed); }
  int retailPriceDecimals() const { return retailDecimals_.load(std::memory_order_relaxed); }
  int taxRateDecimals() const { return taxDecimals_.load(std::memory_order_relaxed); }

 private:
  GlobalFormats();
  mutable std::mutex mutex_;
  std::array<std::string, Count> items_;
  std::atomic<int> costDecimals_{4}, retailDecimals_{2}, taxDecimals_{2};
};

}  // namespace steelyard::store
