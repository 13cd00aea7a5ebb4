#pragma once
// Tfrm_SelectScaleList: the choice of scales before a job runs. Single mode
// ticks at most one scale; multi mode ticks departments, groups and scales,
// a tick passing down the cascade department -> groups -> scales. Only
// enabled scales are offered. The last choice of each mode is remembered
// for the life of the process and offered again.
#include <QDialog>
#include <optional>
#include <string>

#include "core/store/connection.h"
#include "core/store/scale_list.h"

class QListWidget;
class QListWidgetItem;
class QStackedWidget;

namespace steelyard::gui {

class Tfrm_SelectScaleList : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Single, Multi };
  Tfrm_SelectScaleList(store::Connection& connection, Mode mode, QWidget* parent = nullptr);

  QListWidget* chkl_SingleList = nullptr;
  QListWidget* chkl_DepartmentList = nullptr;
  QListWidget* chkl_GroupList = nullptr;
  QListWidget* chkl_MultiList = nullptr;

  // The ticked scales (SCALENO=address, in list order).
  store::ScaleList chosen() const;
  // Ticks a department or group and passes the state down.
  void setDepartmentChecked(int row, bool checked);
  void setGroupChecked(int row, bool checked);
  // 确定(&O): multi mode remembers the ticked scales.
  void accept() override;

 private:
  void fill();
  void singleClicked(QListWidgetItem* item);
  void listChanged(QListWidget* list, QListWidgetItem* item);
  void setAll(QListWidget* list, bool checked);
  void setNamed(QListWidget* list, int number, bool checked);

  store::Connection& connection_;
  Mode mode_;
  store::ScaleList scales_;  // the offered scales, rows of both lists
  bool filling_ = false;   // the lists are being filled: no cascade
  bool ticking_ = false;   // single mode is moving its one tick
};

// SelectOneScale: the chosen scale's address, nullopt when cancelled or
// nothing is ticked.
std::optional<std::string> SelectOneScale(store::Connection& connection, QWidget* parent);
// SelectScales: the ticked scales, nullopt when cancelled.
std::optional<store::ScaleList> SelectScales(store::Connection& connection, QWidget* parent);
// The remembered choices (single index, multi list); for tests.
void forgetScaleSelection();

}  // namespace steelyard::gui
