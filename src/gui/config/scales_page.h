#pragma once
// Page 1, "秤IP及税率": five grids over the scales, departments, main
// groups, groups of scales and tax rates. Every post and delete commits at
// once (a failure rolls back and shows the error); the main window's tree
// follows every change.
#include <array>

#include "gui/config/config_page.h"

class QTableView;
class QTabWidget;

namespace steelyard::gui {

class TableGridModel;

class ScalesPage : public ConfigPage {
  Q_OBJECT
 public:
  enum Grid { Scales, Departments, Groups, ScaleGroups, Taxes, GridCount };

  ScalesPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;

  TableGridModel* model(Grid grid) const { return models_[grid]; }
  QTableView* view(Grid grid) const { return views_[grid]; }
  // "增加": a new row, its first cell current; "删除": the current row.
  void addRow(Grid grid);
  void deleteCurrentRow(Grid grid);
  // "批量增加": one enabled scale per address of the range.
  void addAddressRange(const QString& range);

  QTabWidget* pctrl_Scale = nullptr;

 private:
  std::array<TableGridModel*, GridCount> models_{};
  std::array<QTableView*, GridCount> views_{};
};

std::unique_ptr<ConfigPage> createScalesPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
