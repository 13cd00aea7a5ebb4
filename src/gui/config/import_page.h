#pragma once
// Page 7, "商品导入": the settings of the PLU import. Text mode: the file,
// separators, fixed-width positions and a preview of the file; database
// mode: SQL Server or an ODBC data source, the query, a preview of its
// rows and the mapping of source columns. The field grid writes into the
// settings at once; the rest is stored with the window. The SQL Server
// password goes to the credentials file, never into config.dat.
#include <QStringList>
#include <array>

#include "gui/config/config_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTabWidget;
class QWidget;

namespace steelyard::store {
class TImportConfig;
}

namespace steelyard::gui {

class RadioGroup;

class ImportPage : public ConfigPage {
  Q_OBJECT
 public:
  ImportPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;
  void storePage() override;

  // "预览" of the file: its lines, decoded, into the preview memo.
  void previewFile();
  // "预览" of the SQL tab: the query of the page's current settings on the
  // external database, its rows in grid_TestSQL (off the window's thread).
  void testQuery();
  // "刷新" of the mapping tab: the same, then the source column pick list.
  void refreshSourceColumns();

  RadioGroup* grp_ImportMode = nullptr;
  QCheckBox* chk_AutoImport = nullptr;
  QCheckBox* chk_Price100 = nullptr;
  QStackedWidget* nbk_Import = nullptr;
  QLineEdit* edt_ImportTextFileName = nullptr;
  QPushButton* btn_OpenImportFile = nullptr;
  QPushButton* btn_PreviewImportFile = nullptr;
  QCheckBox* chk_SourceWidthFIX = nullptr;
  QCheckBox* chk_FirstIgnore = nullptr;
  QComboBox* edt_SplitterIndex = nullptr;
  QLineEdit* edt_DSCSplitter = nullptr;
  QLineEdit* edt_DSCStart = nullptr;
  QLineEdit* edt_IngreSplitter = nullptr;
  QLineEdit* edt_IngreStart = nullptr;
  QTableWidget* grid_ImportFieldsDefine = nullptr;
  QPlainTextEdit* mem_ImportFile = nullptr;
  RadioGroup* rbox_DBM = nullptr;
  QStackedWidget* nbk_DBM = nullptr;
  QLineEdit* edt_MSSQLServerADDR = nullptr;
  QLineEdit* edt_MSSQLServerDBNAME = nullptr;
  QLineEdit* edt_MSSQLServerUSER = nullptr;
  QLineEdit* edt_MSSQLServerPWD = nullptr;
  QLineEdit* edt_ODBCDSN = nullptr;
  QCheckBox* chk_SourceIsAnsi = nullptr;
  QTabWidget* pctrl_DBM = nullptr;
  QPlainTextEdit* edt_SQL = nullptr;
  QLineEdit* edt_PLUNAMEFieldName = nullptr;
  QLineEdit* edt_INGREFieldName = nullptr;
  QLineEdit* edt_DSCFieldName = nullptr;
  QPushButton* btn_TestSQL = nullptr;
  QTableWidget* grid_TestSQL = nullptr;
  QTableWidget* grid_DBMFieldsConvert = nullptr;
  QPushButton* btn_RefreshFields = nullptr;

 private:
  QWidget* buildTextPage();
  QWidget* buildDatabasePage();
  void fillFieldGrid();
  void fieldCellChanged(int row, int column);
  void showWidthColumns();
  // The page's controls into an import settings object.
  void storeInto(store::TImportConfig& import) const;

  std::array<QWidget*, 3> columnNameRows_{};   // shown while chk_SourceIsAnsi
  std::array<QWidget*, 2> startMarkerRows_{};  // shown while fixed width
  QStringList sourceColumns_;
  bool filling_ = false;
};

std::unique_ptr<ConfigPage> createImportPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
