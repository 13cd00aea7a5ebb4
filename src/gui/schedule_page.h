#pragma once
// The page "计划变价": the pending scheduled changes of the current PLU.
// 增加 asks for the time and the new values (a field left empty stays as
// it is) and keeps the change; 撤销 cancels the current one. Each is
// committed at once; the main window's timer applies them when due.
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/content/plu_schedule.h"
#include "core/store/connection.h"

class QCheckBox;
class QDateTimeEdit;
class QGroupBox;
class QLineEdit;
class QTableWidget;

namespace steelyard::gui {

// The time and values of a new change.
class ScheduleDialog : public QDialog {
  Q_OBJECT
 public:
  // Titled with the PLU it changes; its status switches start as `status` has them.
  ScheduleDialog(std::int64_t pluNo, const QString& pluName, std::int64_t status, QWidget* parent = nullptr);
  // "YYYY-MM-DD HH:NN"
  std::string dueAt() const;
  // The values typed, each read against its field (a text that is no
  // number raises the field's refusal).
  content::ScheduledValues values() const;

  QDateTimeEdit* dueEdit() const { return edt_DueAt; }
  QGroupBox* statusBox() const { return gbx_Status; }
  // The editor of a column ("SLPRC", "PLUNAME", ...).
  QLineEdit* valueEdit(std::string_view column) const;

 private:
  QDateTimeEdit* edt_DueAt;
  std::vector<std::pair<std::string_view, QLineEdit*>> edits_;
  std::int64_t status_;  // the PLU's, whose hidden bits a change keeps
  QGroupBox* gbx_Status;
  std::vector<std::pair<std::int64_t, QCheckBox*>> statusBoxes_;
};

class PluSchedulePage : public QWidget {
  Q_OBJECT
 public:
  // run: how a button's work is run (the frame's error box).
  PluSchedulePage(std::filesystem::path configFile, std::function<void(const std::function<void()>&)> run,
                  QWidget* parent = nullptr);

  void showPlu(store::Connection* connection, std::int64_t pluNo);
  // Asks with the dialog, then keeps the change.
  void append();
  void cancelCurrent();
  QTableWidget* grid() const { return grid_Schedule; }

 private:
  std::filesystem::path configFile_;
  std::function<void(const std::function<void()>&)> run_;
  store::Connection* connection_ = nullptr;
  std::int64_t pluNo_ = 0;
  QTableWidget* grid_Schedule;
};

}  // namespace steelyard::gui
