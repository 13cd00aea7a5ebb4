#pragma once
// Page 2, "店名及文本": the 32 shop names (left) and 32 texts (right) of
// the settings, edited in place; each half sends to selected scales and
// receives from one scale. Texts can be set to their defaults.
#include "gui/config/config_page.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace steelyard::store {
class TTextConfigBasic;
}

namespace steelyard::gui {

class TextsPage : public ConfigPage {
  Q_OBJECT
 public:
  TextsPage(ConfigContext& context, QWidget* parent);
  void loadPage() override;

  // One half: a list of the items and the editors of the selected one.
  struct Half {
    store::TTextConfigBasic* items = nullptr;
    QListWidget* list = nullptr;
    QLineEdit* caption = nullptr;
    QComboBox* font = nullptr;
    QPlainTextEdit* context = nullptr;
    QPushButton* send = nullptr;
    QPushButton* receive = nullptr;
  };
  Half shopNames, texts;
  QPushButton* btn_SetTextDefaultValues = nullptr;

 private:
  // Widgets "lst_<name>", "edt_<name>Item..."; buttons "btn_Send<buttonName>ToScale", ...
  QWidget* buildHalf(Half& half, const char* name, const char* buttonName, mainconsts::Id title);
  void fillList(Half& half);
  void showItem(Half& half);
  void storeContext(Half& half);
  bool showing_ = false;  // editors are being filled: no store
};

std::unique_ptr<ConfigPage> createTextsPage(ConfigContext& context, QWidget* parent);

}  // namespace steelyard::gui
