#pragma once
// Page "市场信息": the market information (file 20) and the machine number
// and stall identity (file 21) of TMarketInfo, one edit per property.
#include <vector>

#include "gui/config/config_page.h"

class QLineEdit;

namespace steelyard::gui {

class MarketPage : public ConfigPage {
  Q_OBJECT
 public:
  MarketPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;
  // Texts as typed; a number that is no number keeps the previous value, one
  // outside its property's range is refused and nothing is stored.
  void storePage() override;

  // The edit of a TMarketInfo property ("POSNO", "UploadServerPort", ...).
  QLineEdit* edit(const char* property) const;

 private:
  void receive(bool hardware);

  std::vector<QLineEdit*> edits_;  // in the order of the property table
};

std::unique_ptr<ConfigPage> createMarketPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
