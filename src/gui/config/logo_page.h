#pragma once
// Page "LOGO": the 16 logo pictures of the logo settings (file 131),
// changed in place; the window saves them to logocfg.dat.
#include "gui/config/config_page.h"

class QLabel;
class QListWidget;

namespace steelyard::gui {

class LogoPage : public ConfigPage {
  Q_OBJECT
 public:
  LogoPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;

  // Loads a picture file into the selected logo (refused: 64 KiB or more,
  // or no known picture format).
  void loadSelectedLogo(const QString& path);

  QListWidget* lst_LOGO = nullptr;
  QLabel* img_LOGO = nullptr;

 private:
  void showLogo();
};

std::unique_ptr<ConfigPage> createLogoPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
