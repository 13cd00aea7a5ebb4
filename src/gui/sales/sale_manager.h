#pragma once
// Tfrm_SaleManager ("交易数据管理"): the sales the scales delivered, as a
// journal (transactions, their lines and payments) and three summaries (by
// scale, by clerk, by PLU) under one set of filters; collection from the
// scales through the station's runner, the exports, the XML import,
// the printed reports, a page of charts and the delete of a time range.
//
// Every query runs off the main thread (each grid's model has a worker
// with its own connection); exports, the import, the delete and the rows
// of a printed report run in a worker under a progress dialog.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "core/exchange/sales_chart.h"
#include "core/exchange/sales_queries.h"
#include "core/exchange/table_export.h"

class QChartView;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QToolButton;
class QWidget;

namespace steelyard::gui {

class Station;
class SalesTableModel;
struct SalesReportDocument;

class Tfrm_SaleManager : public QDialog {
  Q_OBJECT
 public:
  enum Page { Journal = 0, ByScale = 1, ByClerk = 2, ByPlu = 3 };

  explicit Tfrm_SaleManager(Station& station, QWidget* parent = nullptr);
  ~Tfrm_SaleManager() override;

  // The filters of a page as the queries take them (times in stored form).
  exchange::SalesFilter filterOf(Page page) const;
  // Re-runs the page's query, keeping the current row number when the new
  // result still has it.
  void refresh(Page page);

  SalesTableModel* model(Page page) const { return models_[page]; }
  SalesTableModel* lineModel() const { return lines_; }
  SalesTableModel* paymentModel() const { return payments_; }
  QTableView* grid(Page page) const { return grids_[page]; }

  // The commands after their file dialogs (the buttons ask for the names).
  void exportSummary(Page page, exchange::ExportFormat format, const QString& fileName);
  void exportJournal(const QString& fileName);
  void importXml(const QStringList& fileNames);
  // Asks first; says how many transactions it removed.
  void deleteRange();
  // The page's report on a printer: paper, the preview and PDF alike.
  void printReport(Page page, QPrinter& printer);
  void savePdf(Page page, const QString& fileName);

  // The chart page (after the four grids): the figure of the chosen kind
  // over the filters above the pages, drawn on screen, on paper and into
  // PNG and PDF files alike.
  static constexpr int kChartPage = 4;
  void refreshChart();
  const exchange::ChartFigure& chartFigure() const { return chartFigure_; }
  // A PNG picture or a PDF page, by the file's suffix.
  void saveChart(const QString& fileName);
  void printChart(QPrinter& printer);

  QLineEdit* edt_BDAT;
  QLineEdit* edt_EDAT;
  QLineEdit* edt_SNO;
  QLineEdit* edt_PID;
  QLineEdit* edt_CID;
  QLineEdit* edt_CustomerNo;
  QLineEdit* edt_PLUNO;
  QLineEdit* edt_GRPNO;
  QLineEdit* edt_DPTNO;
  QWidget* pan_Top;
  QPushButton* btn_UploadSaleData;
  QPushButton* btn_ReUploadSaleData;
  QGroupBox* rgp_ReUploadMode;
  QRadioButton* rbtn_BySerialNo;
  QRadioButton* rbtn_ByTimeRange;
  QPushButton* btn_ImportXML;
  QPushButton* btn_Delete;
  QTabWidget* page_Main;
  std::array<QPushButton*, 4> btn_Refresh{};
  std::array<QPushButton*, 4> btn_Export{};
  std::array<QPushButton*, 4> btn_Print{};
  std::array<QLabel*, 4> lbl_Status{};
  QComboBox* cbx_ChartKind;
  QChartView* img_Chart;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildFilters();
  QWidget* buildTopBar();
  QWidget* buildPage(Page page);
  QWidget* pageBar(Page page);
  QLineEdit* numberEdit(const char* name);
  QWidget* timeEdit(QLineEdit*& edit, const char* name);
  void pickDate(QLineEdit* edit);
  void placeWindow();
  void connectModel(Page page);
  void headChanged();
  void pageShown(int index);

  void btn_UploadSaleDataClick();
  void btn_ReUploadSaleDataClick();
  void btn_ImportXMLClick();
  void exportClick(Page page, exchange::ExportFormat format);
  void printClick(Page page);
  void previewClick(Page page);
  void pdfClick(Page page);
  QWidget* buildChartPage();
  void chartExportClick(const QString& filter, const QString& suffix);
  void chartPreviewClick();

  // Raises "数据集未打开" when the page's query is not open.
  void requireOpen(Page page) const;
  SalesReportDocument readReport(Page page);
  void inform(const QString& text);

  Station& station_;
  std::array<SalesTableModel*, 4> models_{};
  std::array<QTableView*, 4> grids_{};
  SalesTableModel* lines_ = nullptr;
  SalesTableModel* payments_ = nullptr;
  QTableView* grid_Detail = nullptr;
  QTableView* grid_Pay = nullptr;
  exchange::ChartFigure chartFigure_;
  QString chartSubtitle_;
  bool chartDrawn_ = false;
  int topDoubleClicks_ = 0;
  bool placed_ = false;
};

}  // namespace steelyard::gui
