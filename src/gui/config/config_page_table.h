#pragma once
// The settings window's pages in their order (pctrl_Main). A page whose
// factory is null shows that it is not there yet.
#include <array>

#include "core/i18n/mainconsts.h"
#include "gui/config/config_page.h"

namespace steelyard::gui {

struct ConfigPageEntry {
  mainconsts::Id caption;
  ConfigPageFactory create;
};

inline constexpr int kConfigPageCount = 17;
extern const std::array<ConfigPageEntry, kConfigPageCount> kConfigPages;

}  // namespace steelyard::gui
