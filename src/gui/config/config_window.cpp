#include "gui/config/config_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// SaveAllPages' order: the general page with the batch page's file names,
// environment, market information, the pages that edit their objects in
// place, then media and import last.
using P = ConfigPageId;
constexpr std::array<ConfigPageId, kConfigPageCount> kStoreOrder = {
    P::General,     P::Batch,    P::Environment, P::Market, P::Scales,     P::Texts,
    P::PluKeys,     P::FuncKeys, P::Origins,     P::Brands, P::Promotions, P::Spec,
    P::UdfBarcodes, P::Logo,     P::Clerks,      P::Media,  P::Import};

// The text a page of the table shows while it has no page of its own.
QWidget* missingPage(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  auto* text = new QLabel(msg(Id::str_config_page_missing), holder);
  text->setObjectName("lbl_PageMissing");
  text->setAlignment(Qt::AlignCenter);
  layout->addWidget(text);
  return holder;
}

}  // namespace

Tfrm_Config::Tfrm_Config(Station& station, QWidget* parent)
    : QDialog(parent), context_{station, station.config(), station.logoConfig()} {
  setObjectName("frm_Config");
  setWindowTitle(msg(Id::str_cfg_caption));
  auto* layout = new QVBoxLayout(this);
  // The pages are chosen from a list at the side: seventeen tabs in one row
  // would scroll out of sight.
  auto* pages = new QHBoxLayout;
  lst_Pages = new QListWidget(this);
  lst_Pages->setObjectName("lst_Pages");
  pctrl_Main = new QTabWidget(this);
  pctrl_Main->setObjectName("pctrl_Main");
  pctrl_Main->tabBar()->hide();
  for (int i = 0; i < kConfigPageCount; ++i) {
    const ConfigPageEntry& entry = kConfigPages[static_cast<std::size_t>(i)];
    QWidget* tab = nullptr;
    if (entry.create) {
      ConfigPage* p = entry.create(context_, pctrl_Main).release();
      pages_[static_cast<std::size_t>(i)] = p;
      tab = p;
    } else {
      tab = missingPage(pctrl_Main);
    }
    pctrl_Main->addTab(tab, msg(entry.caption));
    lst_Pages->addItem(msg(entry.caption));
  }
  lst_Pages->setFixedWidth(lst_Pages->sizeHintForColumn(0) + 2 * lst_Pages->frameWidth() + 8);
  lst_Pages->setCurrentRow(0);
  connect(lst_Pages, &QListWidget::currentRowChanged, pctrl_Main, &QTabWidget::setCurrentIndex);
  connect(pctrl_Main, &QTabWidget::currentChanged, lst_Pages,
          [this](int index) { lst_Pages->setCurrentRow(index); });
  pages->addWidget(lst_Pages);
  pages->addWidget(pctrl_Main, 1);
  layout->addLayout(pages, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btn_Apply = new QPushButton(msg(Id::str_cfg_btn_Apply), this);
  btn_Apply->setObjectName("btn_Apply");
  btn_OK = new QPushButton(msg(Id::str_cfg_btn_OK), this);
  btn_OK->setObjectName("btn_OK");
  btn_Close = new QPushButton(msg(Id::str_caption_btn_close), this);
  btn_Close->setObjectName("btn_Close");
  for (QPushButton* b : {btn_Apply, btn_OK, btn_Close}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  // No default button: Enter confirms a field only, so 关闭 can still
  // discard every change of the window.
  layout->addLayout(buttons);
  connect(btn_Apply, &QPushButton::clicked, this, &Tfrm_Config::btn_ApplyClick);
  connect(btn_OK, &QPushButton::clicked, this, &Tfrm_Config::btn_OKClick);
  connect(btn_Close, &QPushButton::clicked, this, &QDialog::reject);

  for (ConfigPage* p : pages_)
    if (p) p->loadPage();
  resize(1024, 720);
}

void Tfrm_Config::selectPage(ConfigPageId page) { pctrl_Main->setCurrentIndex(static_cast<int>(page)); }

void Tfrm_Config::SaveAllPages() {
  // Pages store into the live objects; a refusal puts them back whole.
  const auto& configTable = store::TXDBConfig::properties();
  const auto& logoTable = store::TLOGOConfig::properties();
  store::TXDBConfig configBefore;
  store::TLOGOConfig logosBefore;
  configTable.assign(configBefore, context_.config);
  logoTable.assign(logosBefore, context_.logos);
  try {
    for (ConfigPageId id : kStoreOrder)
      if (ConfigPage* p = page(id)) p->storePage();
  } catch (...) {
    configTable.assign(context_.config, configBefore);
    logoTable.assign(context_.logos, logosBefore);
    throw;
  }
  context_.station.saveLogoConfig();
  context_.station.saveConfig();
}

void Tfrm_Config::btn_ApplyClick() {
  context_.station.runCommand([this] { SaveAllPages(); });
}

void Tfrm_Config::btn_OKClick() {
  bool saved = false;
  context_.station.runCommand([&] {
    SaveAllPages();
    saved = true;
  });
  if (saved) accept();
}

bool Tfrm_Config::OpenSettingsPage(Station& station, ConfigPageId page, QWidget* parent) {
  Tfrm_Config window(station, parent);
  window.selectPage(page);
  return window.exec() == QDialog::Accepted;
}

}  // namespace steelyard::gui
