#pragma once
// Page "广告及视频": the 32 scroll messages (file 130, edited in place), the
// advertising picture and video packages (files 128, 129) and the media
// control values (file 127, stored when the window saves).
#include <array>

#include "gui/config/config_page.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace steelyard::gui {

class MediaPage : public ConfigPage {
  Q_OBJECT
 public:
  MediaPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;
  // MSGIdle and JPGIdle (a text that is no number keeps the old value, one
  // beyond a byte is refused), MediaMode and the two package names.
  void storePage() override;

  QListWidget* lst_SCROLLMSG = nullptr;
  QLineEdit* edt_SCROLLMSG_FONT = nullptr;
  QLineEdit* edt_SCROLLMSG_CONTEXT = nullptr;
  QComboBox* edt_SCROLLMSG_MODE = nullptr;
  QLineEdit* edt_SCROLLMSG_COLORR = nullptr;
  QLineEdit* edt_SCROLLMSG_COLORG = nullptr;
  QLineEdit* edt_SCROLLMSG_COLORB = nullptr;
  QLineEdit* edt_PICTFileName = nullptr;
  QLineEdit* edt_MPEGFileName = nullptr;
  QLineEdit* edt_MSGIDLE = nullptr;
  QLineEdit* edt_PICTIDLE = nullptr;
  std::array<QRadioButton*, 3> rgp_MediaMode{};

 private:
  void loadScrollMessages();
  void loadMediaControl();
  void showMessage();
  void storeMessage();
  void btn_SELECTCOLORClick();

  bool showing_ = false;  // controls are being filled: store nothing
};

std::unique_ptr<ConfigPage> createMediaPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
