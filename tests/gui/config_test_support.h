#pragma once
// The settings window's pages as the tests reach them.
#include <stdexcept>

#include "gui/config/config_window.h"

namespace steelyard::gui::testing {

// A page of the window, selected, as its own class.
template <typename Page>
Page& pageOf(Tfrm_Config& window, ConfigPageId id) {
  auto* page = dynamic_cast<Page*>(window.page(id));
  if (!page) throw std::runtime_error("no such page");
  window.selectPage(id);
  return *page;
}

}  // namespace steelyard::gui::testing
