#pragma once
// Tfrm_ScaleManager: the editor of one department, group or scale. Leaving
// a number field reloads the page for that number; 保存 writes the page in
// one transaction.
#include <QDialog>

#include "core/store/connection.h"

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace steelyard::gui {

class Tfrm_ScaleManager : public QDialog {
  Q_OBJECT
 public:
  enum Page { Department = 0, Group = 1, Scale = 2 };
  Tfrm_ScaleManager(store::Connection& connection, int page, int number, QWidget* parent = nullptr);
  ~Tfrm_ScaleManager() override;

  bool saved() const { return saved_; }

  QLineEdit* edt_DPTNO = nullptr;
  QLineEdit* edt_DPTNAME = nullptr;
  QLineEdit* edt_GRPNO = nullptr;
  QLineEdit* edt_GRPNAME = nullptr;
  QButtonGroup* rgp_DEPT = nullptr;
  QLineEdit* edt_SCALENO = nullptr;
  QLineEdit* edt_ADDR = nullptr;
  QLineEdit* edt_DSEC = nullptr;
  QListWidget* chk_Group = nullptr;
  QCheckBox* chk_IsValid = nullptr;

  void loadPage();
  void savePage();

 private:
  QWidget* departmentPage();
  QWidget* groupPage();
  QWidget* scalePage();

  store::Connection& connection_;
  int page_;
  bool saved_ = false;
};

// EditScaleData: true when something was saved.
bool EditScaleData(store::Connection& connection, int page, int number, QWidget* parent);

}  // namespace steelyard::gui
