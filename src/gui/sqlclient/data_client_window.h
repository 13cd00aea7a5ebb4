#pragma once
// Tfrm_DataClient: the diagnostic window that sends one SQL statement to a
// scale's SQL service and shows the service's answer text, or the rows it
// returned in a grid. The scale is one of the station's scales or an
// address typed in ("IP" or "IP:PORT"); statements run are kept in a
// history the caller owns (most recent first), so they come back the next
// time the window opens.
//
// The statement runs off the window thread. A connection or transfer error,
// or a reply that cannot be read, is shown in the error box and the window
// keeps its previous result.
#include <QDialog>
#include <QStringList>

#include "core/store/connection.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace steelyard::gui {

class DatasetModel;

class Tfrm_DataClient : public QDialog {
  Q_OBJECT
 public:
  // defaultAddress: offered when the station has no scale yet.
  Tfrm_DataClient(store::Connection& connection, QStringList& history, const QString& defaultAddress,
                  QWidget* parent = nullptr);

  static constexpr int kHistorySize = 100;

  QComboBox* cbx_ScaleServerIP = nullptr;
  QPushButton* btn_Execute = nullptr;
  QComboBox* cbx_History = nullptr;
  QPlainTextEdit* mem_SQL = nullptr;
  QTabWidget* page_Result = nullptr;
  QPlainTextEdit* mem_Result = nullptr;
  QTableView* grid_DataSet = nullptr;
  DatasetModel* model() const { return model_; }

  void btn_ExecuteClick();

 private:
  void remember(const QString& statement);

  QStringList& history_;
  DatasetModel* model_ = nullptr;
};

}  // namespace steelyard::gui
