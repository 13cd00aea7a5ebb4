#pragma once
// The MAC address source (mac.dat): the last number used and the count of
// addresses created. Taking an address reloads, moves and saves the counter
// under the data folder lock (and this object's mutex), so a number is never
// handed out twice, by this process or another one.
#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/store/serial_component.h"

namespace steelyard::store {

class TXDBProductor : public TableComponent<TXDBProductor> {
 public:
  static constexpr std::string_view kClassName = "TXDBProductor";

  std::uint64_t MACIndex = 0;
  std::int32_t CreateCount = 0;

  // Under the lock: reload mac.dat (a file that cannot be read or is damaged
  // raises and is left untouched; a missing one keeps the counter in
  // memory); MACIndex + 1 gives the address 26 3F b3 b2 b1 b0 (b3..b0 the
  // low 32 bits of the new MACIndex); CreateCount + 1; then mac.dat is
  // saved. When it cannot be saved, nothing is handed out: the counters go
  // back and the catalog's file error is raised.
  std::array<std::uint8_t, 6> TakeMAC();

  static const PropertyTable<TXDBProductor>& properties();

 private:
  std::mutex mutex_;
};

}  // namespace steelyard::store
