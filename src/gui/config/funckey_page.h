#pragma once
// Page "功能键": the function keys of a scale (file 56), kept only while the
// window is open. The list holds the keys the scale offers; the panel of 56
// buttons shows where each is placed. Keys are placed by dragging a list
// entry onto a button, or from the keyboard: a button pressed becomes the
// current one, Enter (or a double-click) on the list places the entry
// there; Delete on a button takes its key off, F2 (or a double-click) gives
// the button another name for this session.
#include <array>

#include "core/content/funckeys.h"
#include "gui/config/config_page.h"
#include "gui/config/key_sheet.h"

class QListWidget;
class QPushButton;

namespace steelyard::gui {

class FuncKeyPage : public ConfigPage {
  Q_OBJECT
 public:
  FuncKeyPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;

  const content::TFUNCKEYItems& keys() const { return keys_; }
  QListWidget* lst_FUNCList = nullptr;
  std::array<QPushButton*, content::TFUNCKEYItems::kPanelKeys> bgp_FUNCKEY{};

  // Places the key of list row `row` at position 1..56.
  void placeKey(int row, int position);
  // The panel as "打印" prints it: each key with its button's caption.
  KeySheet sheet() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void showKey(int position);
  // The button at position and the window's function-key panel show `caption`.
  void showCaption(int position, const QString& caption);
  void renameKey(int position);
  void btn_UploadFUNCKEYSETClick();
  void btn_DownloadFUNCKEYSETClick();
  void btn_SaveFUNCAsClick();
  void btn_LoadFUNCVaClick();
  void btn_DeleteAllFUNCKEYSETClick();

  content::TFUNCKEYItems keys_;
  int currentKey_ = 1;
};

std::unique_ptr<ConfigPage> createFuncKeyPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
