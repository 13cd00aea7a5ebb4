#pragma once
// The page "促销档": every promotion of XBAS_PLU_MMX in row order (tab
// "商品促销"), edited in a grid, and the buttons that send, delete and
// receive the scales' promotion file and switch the promotion, allowance
// and discount functions, each through the station's runner.
//
// A row is posted by 保存, when the cursor leaves it or when the page is
// stored: by the promotion rules (content/promotions.h), so a row without
// PLUNO is deleted instead and an invalid one is refused with
// "商品促销扣率或促销单价错误。", nothing written and the row kept as typed.
// 折扣率% shows the environment's tax-rate format, 促销单价 its retail
// price format.
#include <memory>

#include "core/jobs/job_class.h"
#include "gui/config/config_page.h"

class QTableView;

namespace steelyard::gui {

class TextRowModel;

class PromotionConfigPage : public ConfigPage {
 public:
  PromotionConfigPage(ConfigContext& context, QWidget* parent);

  void loadPage() override;
  void storePage() override;

  void append();
  void postCurrent();
  void deleteCurrent();
  // The job on the scales chosen in the selection dialog, Data as given.
  void runOnSelected(const jobs::JobClass& job, const jobs::JobValue& data);
  // Receives one scale's file, then reads the grid again.
  void receive();

  QTableView* grid() const { return grid_; }
  TextRowModel* model() const { return model_; }

 private:
  void run(const std::function<void()>& action);

  TextRowModel* model_;
  QTableView* grid_;
};

std::unique_ptr<ConfigPage> createPromotionPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
