#pragma once
// Page 3, "商品键": the preset keys of each scale (three layers of 56 keys),
// edited in place in the settings' key sets. A PLU of the scale's list is
// assigned to a key by double-click or Enter on the list (to the selected
// key of the shown layer) or by dragging rows onto a key; Delete clears the
// selected key, double-click on a key renames it. Sets are sent to and
// received from scales, copied, saved to and opened from a key set file,
// and printed as a key sheet.
#include <QAbstractTableModel>
#include <QWidget>
#include <array>
#include <vector>

#include "core/content/keys.h"
#include "gui/config/config_page.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace steelyard::gui {

struct KeySheet;

// The PLUs of a scale, filtered by item-code prefix or name part.
class KeyPluModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void setPlus(std::vector<content::KeyPlu> plus);
  // Empty texts show every PLU; each filter replaces the other.
  void filterByItemCode(const QString& prefix);
  void filterByName(const QString& part);
  const content::KeyPlu& plu(int row) const { return plus_[shown_.at(static_cast<std::size_t>(row))]; }
  // The shown PLUs in list order.
  std::vector<content::KeyPlu> shownPlus() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  void showAll();
  std::vector<content::KeyPlu> plus_;
  std::vector<std::size_t> shown_;
};

// 56 keys in 8 columns and 7 rows; one key is selected at a time.
class KeyPanel : public QWidget {
  Q_OBJECT
 public:
  explicit KeyPanel(QWidget* parent);
  void setCaptions(const std::array<QString, content::kPanelKeys>& captions);
  QString caption(int key) const;
  int selectedKey() const;  // 1..56, 0 for none
  void selectKey(int key);
  QSize keySize() const;
  // A drop of PLU list rows at pos: they go to the keys from the one there
  // on. False when pos is on no key or the data holds no rows.
  bool dropAt(const QPoint& pos, const QMimeData& data);

 signals:
  void rowsDropped(int key, std::vector<int> rows);
  void keyDoubleClicked(int key);
  void keyDeleted(int key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  int keyAt(const QPoint& pos) const;
  QButtonGroup* keys_;
};

class KeysPage : public ConfigPage {
  Q_OBJECT
 public:
  KeysPage(ConfigContext& context, QWidget* parent);
  // The two key options, then the scales and their sets.
  void loadPage() override;
  void storePage() override;

  // The set of the selected scale; nullptr when none is selected.
  store::TPreKeySetItem* selectedSet();  // nullptr while the scale has none
  store::TPreKeySetItem* editableSet();  // made empty when the scale has none
  int layerShown() const;  // 2..4, the layer of the active tab
  KeyPanel* panel(int layer) const { return panels_.at(static_cast<std::size_t>(layer - 2)); }
  void selectScale(int scaleNo);
  // Assigns the rows of the list, in order, to the keys from `key` on.
  void assignRows(int layer, int key, const std::vector<int>& rows);
  void autoDistribute();
  // Copies the selected set to the scales of a comma-separated answer.
  void copyTo(const QString& answer);
  void deleteSet();
  void deleteAllSets();
  void saveSets(const QString& fileName);
  void openSets(const QString& fileName);
  // The sheet of the selected set as printed.
  KeySheet sheet();
  // The same with the function-key panel's keys over it ("合并功能键打印").
  KeySheet mergedSheet();

  QComboBox* edt_ScaleID = nullptr;
  QTabWidget* pctrl_KEYSET = nullptr;
  QTableView* grid_ScalePLU = nullptr;
  KeyPluModel* plus = nullptr;
  QLineEdit* edt_ITEMCODE = nullptr;
  QLineEdit* edt_PLUNAME = nullptr;
  QCheckBox* chk_PLUKEYWordbreak = nullptr;
  QCheckBox* chk_PLUKEYShowItemCode = nullptr;
  QPushButton* btn_PrintKEYSET = nullptr;  // its menu: "打印", "合并功能键打印"

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void assignToSelectedKey(int row);
  // Lists every scale (appending a set where missing) and selects the first.
  void listScales();
  void scaleChanged();
  void fillPanels();
  void renameKey(int layer, int key);
  void clearKey(int layer, int key);
  void upload();
  bool showItemCode() const;

  std::array<KeyPanel*, store::TPreKeySetItem::kLayers> panels_{};
};

std::unique_ptr<ConfigPage> createKeysPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
