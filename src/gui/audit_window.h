#pragma once
// The audit trail window (系统管理): the trail filtered by time, kind, PLU
// and scale, newest first, sortable by any column, exported as CSV or Excel
// XML. Kinds, actions and field names are shown in the station's language
// (the export keeps the stored codes); a line under the grid says whether
// the hash chain is whole. Escape closes it.
#include <QWidget>

#include "core/exchange/table_export.h"
#include "core/store/audit_trail.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace steelyard::gui {

class Station;

class Tfrm_AuditTrail : public QWidget {
  Q_OBJECT
 public:
  Tfrm_AuditTrail(Station& station, QWidget* parent = nullptr);

  // The filter as typed; raises the catalog's error for a time it cannot read.
  store::AuditFilter filter() const;
  // Lists the rows the filter lets through (查询).
  void query();
  // Writes the rows the filter lets through to `file`.
  void exportTo(const QString& file, exchange::ExportFormat format);

  QLineEdit* edt_From;
  QLineEdit* edt_To;
  QComboBox* cmb_Kind;
  QLineEdit* edt_PLU;
  QLineEdit* edt_Scale;
  QPushButton* btn_Query;
  QPushButton* btn_Export;
  QTableView* grd_Trail;
  QLabel* lbl_Chain;

 private:
  void exportClick();

  Station& station_;
  QStandardItemModel* model_;
  QSortFilterProxyModel* sorted_;
};

}  // namespace steelyard::gui
