#pragma once
// The page "商品促销计划": the promotions (XBAS_PLU_MMX) of the current PLU.
// 增加 appends a row with today's dates, 保存 posts the current row (by the
// promotion rules of content/promotions.h), 删除 deletes it; each is
// committed at once.
#include <QWidget>
#include <cstdint>
#include <functional>

#include "core/store/connection.h"

class QTableWidget;

namespace steelyard::gui {

class PluPromotionPage : public QWidget {
  Q_OBJECT
 public:
  // run: how a button's work is run (the frame's error box).
  PluPromotionPage(std::function<void(const std::function<void()>&)> run, QWidget* parent = nullptr);

  void showPlu(store::Connection* connection, std::int64_t pluNo);
  void append();
  void postCurrent();
  void deleteCurrent();
  QTableWidget* grid() const { return grid_PLUMMX; }

 private:
  void addRow(qint64 rowId, const QStringList& cells);

  std::function<void(const std::function<void()>&)> run_;
  store::Connection* connection_ = nullptr;
  std::int64_t pluNo_ = 0;
  QTableWidget* grid_PLUMMX;
};

}  // namespace steelyard::gui
