#pragma once
// The options that give a promotion, shared by `promo add` at the station and
// `hq promo set` at head office.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "core/content/promotions.h"

namespace steelyard::cli {

struct PromotionOptions {
  std::optional<std::string> discount, price;
  std::string from, to, begin = "00:00:00", end = "23:59:59";
};

// --discount or --price, --from, --to, --begin, --end.
void addPromotionOptions(CLI::App* cmd, PromotionOptions& o);

// The promotion they give PLU pluNo; its dates must run forwards (the rest
// is checked where the row is written).
content::PromotionRow promotionRowOf(const PromotionOptions& o, std::int64_t pluNo);

}  // namespace steelyard::cli
