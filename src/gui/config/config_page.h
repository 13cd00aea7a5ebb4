#pragma once
// One page of the settings window (Tfrm_Config). A page loads its controls
// from the window's settings when the window opens and stores them back when
// the window saves; pages that edit database tables commit their own posts.
// Jobs a page starts go through the station's commands 1026/1027.
#include <QString>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "core/content/funckeys.h"
#include "core/store/logo_config.h"
#include "core/store/xdb_config.h"

namespace steelyard::gui {

class Station;

// What every page works on; owned by the settings window.
struct ConfigContext {
  Station& station;           // runner, database, data folder
  store::TXDBConfig& config;  // the window's settings, saved by SaveAllPages
  store::TLOGOConfig& logos;  // the logo settings, saved to logocfg.dat
  // The function-key page's panel as shown (index 0 = key 1): the caption
  // of the function key at each position, none where none is placed. The
  // preset-key page prints it over its keys ("合并功能键打印").
  std::array<std::optional<QString>, content::TFUNCKEYItems::kPanelKeys> functionKeyPanel{};
};

class ConfigPage : public QWidget {
 public:
  ConfigPage(ConfigContext& context, QWidget* parent) : QWidget(parent), context_(context) {}
  // Settings -> controls; called once, when the window opens.
  virtual void loadPage() = 0;
  // Controls -> settings; called by SaveAllPages. Raise on a value that
  // cannot be stored (the window shows the error and saves nothing).
  virtual void storePage() {}

 protected:
  ConfigContext& context_;
};

using ConfigPageFactory = std::unique_ptr<ConfigPage> (*)(ConfigContext&, QWidget* parent);

}  // namespace steelyard::gui
