#pragma once
// The middle of the main window: the PLU grid and, under it, the detail
// pages of the current PLU (basic fields, option switches with extra
// barcodes and picture, ingredients and special information, nutrition,
// promotion plan). Every post is written and committed at once.
#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QStringList>
#include <QVariant>

#include "core/content/plu_post.h"
#include "core/content/plu_record.h"
#include "core/i18n/mainconsts.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTableView;

namespace steelyard::gui {

class Station;
class PluTableModel;
class PluPromotionPage;
class PluSchedulePage;

class PluPanel : public QWidget {
  Q_OBJECT
 public:
  PluPanel(Station& station, QWidget* parent = nullptr);

  void open();   // on the station's main connection
  void close();  // before the database goes away
  // 刷新商品: filter off, list and details read again, first row current.
  void reload();
  QString positionText() const;  // "%d/%d"

  void insertRow();
  void deleteCurrent();
  // Ctrl+S: the save of the detail page shown.
  void saveShownPage();
  // 删除记录: asks, naming the PLU, then deletes it.
  void askDeleteCurrent();
  // 全部删除, once the operator confirmed; false when not.
  bool deleteAll();
  void toggleFilter();
  void locate();
  void setBrowseMode(bool on);
  // XBAS_PLU_SELECT := the PLUs selected in the grid, in selection order.
  void writeSelection();
  void importPictureFiles();
  void importPictureMapping();
  void importContents();

  // For the tests and the benchmark.
  QTableView* grid() const { return grid_Main; }
  PluTableModel* model() const { return model_; }
  int currentRow() const;
  void setCurrentRow(int row);
  // setCurrentRow, then the details of that row shown once.
  void showRow(int row);
  void applyFilter(const std::optional<QString>& text);
  void locateName(const QString& text);

 private:
  QWidget* basicPage();
  QWidget* morePage();
  QWidget* ingredientsPage();
  QWidget* contentPage();
  QWidget* promotionPage();
  QWidget* schedulePage();
  void refreshDetails();
  std::int64_t currentPlu() const;
  // Stores one picture file for PLU n when that PLU exists; raises the
  // picture message for a file of the wrong size.
  bool storePicture(std::int64_t pluNo, const QString& file);
  QWidget* editorFor(const char* field) const;
  void showRecord(const content::PluRecord& plu);
  // The basic page's editors as they were filled, to tell what the operator changed.
  static QString editorText(const QWidget* editor);
  void rememberShown();
  // Posts the record as a new PLU (oldNo 0) or as the edit of PLU oldNo
  // (RVER raised, written, committed), reloads the list and stays on the PLU.
  std::int64_t post(content::PluRecord& plu, std::int64_t oldNo);
  // Changes fields of the current PLU and posts it.
  void postFields(const std::vector<std::pair<const char*, QVariant>>& fields);
  void saveBasic();
  void saveStatus();
  void barcodeAction(mainconsts::Id caption);

  Station& station_;
  PluTableModel* model_;
  QTableView* grid_Main = nullptr;
  QTabWidget* page_Details = nullptr;
  std::vector<std::pair<const char*, QWidget*>> editors_;  // basic page: field -> editor
  QStringList shown_;                                      // editorText of each editor as filled
  std::vector<std::pair<std::int64_t, QCheckBox*>> statusBoxes_;
  QListWidget* lst_Barcodes = nullptr;
  QLabel* img_Picture = nullptr;
  QByteArray picture_;  // the view's picture as loaded
  QPlainTextEdit* mem_Ingre = nullptr;
  QPlainTextEdit* mem_Dsc = nullptr;
  QPlainTextEdit* mem_Content = nullptr;
  PluPromotionPage* page_PLUMMX = nullptr;
  PluSchedulePage* page_Schedule = nullptr;
  bool browseMode_ = true;
  bool newPlu_ = false;  // the basic page holds a PLU not yet posted
};

}  // namespace steelyard::gui
