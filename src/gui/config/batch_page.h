#pragma once
// Page 16, "批量下传": ticked transfers run one after the other on scales
// chosen for each (a new MAC address, date and time, and five files kept
// on the PC). The five file names are settings; the ticks are not.
#include <array>

#include "gui/config/config_page.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace steelyard::gui {

class BatchPage : public ConfigPage {
  Q_OBJECT
 public:
  enum Transfer { Mac, DateTime, Firmware, PluFile, ShopNameFile, TextFile, KeySetFile, TransferCount };

  BatchPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;
  void storePage() override;
  // "开始批量传送": each ticked transfer, in the order above, on the scales
  // chosen for it; cancelling one choice skips only that transfer.
  void startPackDownload();

  std::array<QCheckBox*, TransferCount> ticks{};
  std::array<QLineEdit*, TransferCount> files{};  // nullptr for MAC and date-time
  QPushButton* btn_StartPackDownload = nullptr;
};

std::unique_ptr<ConfigPage> createBatchPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
