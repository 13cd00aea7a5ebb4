#include "core/store/logo_config.h"

#include <cstdio>
#include <functional>

namespace steelyard::store {


const PropertyTable<TLOGOConfig>& TLOGOConfig::properties() {
  static const PropertyTable<std::vector<std::uint8_t>> picture = [] {
    using P = std::vector<std::uint8_t>;
    PropertyTable<P> t;
    t.block(
        "Data", [](const P& p) { return p; }, [](P& p, std::span<const std::uint8_t> d) { p.assign(d.begin(), d.end()); },
        [](const P& p) { return !p.empty(); });
    return t;
  }();
  static const PropertyTable<TLOGOConfig> table = [] {
    PropertyTable<TLOGOConfig> t;
    for (std::size_t i = 0; i < kCount; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "LOGO%02zu", i + 1);
      t.object(name,
               std::function<std::vector<std::uint8_t>&(TLOGOConfig&)>(
                   [i](TLOGOConfig& c) -> std::vector<std::uint8_t>& { return c.Logos[i]; }),
               picture);
    }
    return t;
  }();
  return table;
}

}  // namespace steelyard::store
