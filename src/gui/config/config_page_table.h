#pragma once
// The settings window's pages in their order (pctrl_Main). A page whose
// factory is null shows that it is not there yet.
#include <array>

#include "core/i18n/mainconsts.h"
#include "gui/config/config_page.h"

namespace steelyard::gui {

// The pages in their order: callers name a page, so inserting one moves
// nothing.
enum class ConfigPageId {
  General,
  Scales,
  Texts,
  PluKeys,
  FuncKeys,
  Environment,
  Market,
  Import,
  Origins,
  Brands,
  Promotions,
  Spec,
  UdfBarcodes,
  Media,
  Logo,
  Clerks,
  Batch,
};

inline constexpr int kConfigPageCount = static_cast<int>(ConfigPageId::Batch) + 1;  // Batch is last

struct ConfigPageEntry {
  ConfigPageId page;
  mainconsts::Id caption;
  ConfigPageFactory create;
};

// In the order of ConfigPageId (checked where it is defined).
extern const std::array<ConfigPageEntry, kConfigPageCount> kConfigPages;

inline const ConfigPageEntry& configPageEntry(ConfigPageId page) {
  return kConfigPages[static_cast<std::size_t>(page)];
}

}  // namespace steelyard::gui
