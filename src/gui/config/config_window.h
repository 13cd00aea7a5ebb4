#pragma once
// Tfrm_Config ("系统设置"): the settings window. Its pages (pctrl_Main, in
// the order of the page table) edit the station's live settings object
// in memory; SaveAllPages stores every page and saves logocfg.dat and
// config.dat under the data folder's lock, so closing without saving leaves
// the files as they were. Table pages commit their own rows.
#include <QDialog>
#include <array>

#include "gui/config/config_page.h"
#include "gui/config/config_page_table.h"

class QPushButton;
class QListWidget;
class QTabWidget;

namespace steelyard::gui {

class Tfrm_Config : public QDialog {
  Q_OBJECT
 public:
  Tfrm_Config(Station& station, QWidget* parent = nullptr);

  // Builds the window, selects the page and shows it modally; true exactly
  // when it was closed with "保存关闭(&O)".
  static bool OpenSettingsPage(Station& station, ConfigPageId page, QWidget* parent = nullptr);

  // Stores the pages into the settings (general and batch, environment,
  // market, the other pages, media, import), then saves logocfg.dat and
  // config.dat. A page that refuses its values raises: the settings in
  // memory are put back as they were and no file is written.
  void SaveAllPages();

  void selectPage(ConfigPageId page);
  // The page, nullptr where the page table has none yet.
  ConfigPage* page(ConfigPageId page) const { return pages_.at(static_cast<std::size_t>(page)); }

  QListWidget* lst_Pages = nullptr;  // the pages' captions, beside them
  QTabWidget* pctrl_Main = nullptr;  // its tab bar hidden: the list chooses
  QPushButton* btn_Apply = nullptr;
  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Close = nullptr;

 private:
  void btn_ApplyClick();
  void btn_OKClick();

  ConfigContext context_;
  std::array<ConfigPage*, kConfigPageCount> pages_{};
};

}  // namespace steelyard::gui
