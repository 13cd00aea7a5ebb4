/*
 * Shows and edits the logo pictures held in the shared context's logo settings. A list with one
 * row per logo slot drives a preview label. Buttons load a picture file into the selected slot,
 * clear one slot or all of them, and run the send and receive jobs. Every change writes straight
 * into context_.logos and then calls showLogo, so the preview always follows the stored bytes; the
 * page itself keeps no copy of any picture.
 */
#include "gui/config/logo_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/content/media_records.h"
#include "gui/config/page_support.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

LogoPage::LogoPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("page_LOGO");
  auto* row = new QHBoxLayout(this);
  lst_LOGO = new QListWidget(this);
  lst_LOGO->setObjectName("lst_LOGO");
  lst_LOGO->setMaximumWidth(160);
  // n starts at 1, so the rows read LOGO01, LOGO02 and so on. Row r still addresses Logos[r] and
  // is passed on as logo number r+1.
  for (std::size_t n = 1; n <= store::TLOGOConfig::kCount; ++n)
    lst_LOGO->addItem(QString("LOGO%1").arg(n, 2, 10, QChar('0')));
  connect(lst_LOGO, &QListWidget::currentRowChanged, this, [this] { showLogo(); });
  row->addWidget(lst_LOGO);

  auto* column = new QVBoxLayout;
  img_LOGO = new QLabel(this);
  img_LOGO->setObjectName("img_LOGO");
  img_LOGO->setFrameShape(QFrame::Box);
  img_LOGO->setAlignment(Qt::AlignCenter);
  img_LOGO->setMinimumSize(320, 240);
  column->addWidget(img_LOGO, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(commandButton(context_, this, "btn_LoadLOGOFromFile", Id::str_cfgp_load_file, [this] {
    // With no row selected the file dialog is not opened at all.
    if (lst_LOGO->currentRow() < 0) return;
    const QString path = chooseOpenFile(this, Id::str_cfgp_filter_picture);
    if (!path.isEmpty()) loadSelectedLogo(path);
  }));
  buttons->addWidget(commandButton(context_, this, "btn_DeleteLOGO", Id::str_cfgp_logo_delete, [this] {
    const int n = lst_LOGO->currentRow();
    if (n < 0) return;
    // The emptied slot makes showLogo load nothing, so the preview goes blank.
    context_.logos.Logos[static_cast<std::size_t>(n)].clear();
    showLogo();
  }));
  buttons->addWidget(commandButton(context_, this, "btn_ClearLOGO", Id::str_cfgp_delete_all, [this] {
    // This clears every slot, yet it still needs a selected row; with none the button does
    // nothing.
    if (lst_LOGO->currentRow() < 0) return;
    for (auto& logo : context_.logos.Logos) logo.clear();
    showLogo();
  }));
  buttons->addWidget(commandButton(context_, this, "btn_SendLOGO", Id::str_cfgp_send_to_scale, [this] {
    sendLogos(context_, jobs::jobClass<content::TDownloadLOGOThread>());
  }));
  buttons->addWidget(commandButton(context_, this, "btn_RecvLOGO", Id::str_cfgp_receive_from_scale, [this] {
    // The preview is refreshed only when the receive reports success.
    if (receiveLogos(context_, jobs::jobClass<content::TUploadLOGOThread>())) showLogo();
  }));
  buttons->addStretch(1);
  column->addLayout(buttons);
  row->addLayout(column, 1);
}

void LogoPage::loadPage() {
  // The first showing selects logo 1. Later loads keep the row the user chose.
  if (lst_LOGO->currentRow() < 0) lst_LOGO->setCurrentRow(0);
  showLogo();
}

void LogoPage::loadSelectedLogo(const QString& path) {
  const int n = lst_LOGO->currentRow();
  if (n < 0) return;
  // Logo numbers given to the loader count from 1, so row 0 is logo 1.
  content::loadLogoFromFile(context_.logos, n + 1, path.toStdString());
  showLogo();
}

void LogoPage::showLogo() {
  const int n = lst_LOGO->currentRow();
  QPixmap picture;
  if (n >= 0) {
    const auto& bytes = context_.logos.Logos[static_cast<std::size_t>(n)];
    // Empty or unreadable bytes leave the pixmap null, and a null pixmap clears the label.
    picture.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
  }
  img_LOGO->setPixmap(picture);
}

std::unique_ptr<ConfigPage> createLogoPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<LogoPage>(context, parent);
}

}  // namespace steelyard::gui
