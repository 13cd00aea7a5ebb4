/*
 * Shows the window's shop-name entries and text entries as two matching halves. Each half is a
 * list of captions beside editors for the selected entry's font and text. Edits write straight
 * into the settings entry at the list's current row. The showing_ flag keeps the editors' own
 * change signals from writing back while showItem fills them. Each half has buttons that send the
 * settings to scales or receive one file and merge only that half's part. A further button resets
 * the texts to their defaults and refills both lists.
 */
#include "gui/config/texts_page.h"

#include "gui/config/page_support.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/content/text_records.h"
#include "core/jobs/job_class.h"
#include "core/link/scale_files.h"
#include "gui/plu_model.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// The memo shows line feeds; the settings keep CR LF line breaks.
QString shownText(const std::string& stored) { return qs(stored).replace("\r\n", "\n"); }
std::string storedText(const QString& shown) {
  QString text = shown;
  // The memo text is normalised first so that CR LF already present is not doubled: both "a\r\nb"
  // and "a\nb" become "a\r\nb".
  return text.replace("\r\n", "\n").replace("\n", "\r\n").toStdString();
}

}  // namespace

TextsPage::TextsPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("tsht_Texts");
  shopNames.items = &context_.config.ShopNameConfig;
  texts.items = &context_.config.TextConfig;
  auto* row = new QHBoxLayout(this);
  row->addWidget(buildHalf(shopNames, "ShopName", "Shop", Id::str_cfg_gbox_ShopNames));
  row->addWidget(buildHalf(texts, "Text", "Text", Id::str_cfg_gbox_Texts));

  // Sends take a copy of the window's settings; a receive is merged only
  // when it completed.
  const auto send = [this](QPushButton* button, jobs::JobClass job) {
    // The job is captured by value because the button's lambda outlives the send helper's
    // parameters.
    connect(button, &QPushButton::clicked, this,
            [this, job] { context_.station.runCommand([&] { sendSettings(context_, job); }); });
  };
  const auto receive = [this](QPushButton* button, jobs::JobClass job, std::uint8_t fileNo,
                              SettingsMerge merge) {
    // fileNo and merge are captured by value for the same reason. The page reloads only when
    // receiveSettings reports success, so a failed receive leaves the editors as they were.
    connect(button, &QPushButton::clicked, this, [this, job, fileNo, merge] {
      context_.station.runCommand([&] {
        if (receiveSettings(context_, job, fileNo, merge)) loadPage();
      });
    });
  };
  send(shopNames.send, jobs::jobClass<content::TDownloadShopNameThread>());
  send(texts.send, jobs::jobClass<content::TDownloadTextThread>());
  // Each merge copies only its own half's entries from the received settings into the window's
  // settings, leaving the other half as it was.
  receive(shopNames.receive, jobs::jobClass<content::TUploadShopNameThread>(), link::kFileShopName,
          [](store::TXDBConfig& window, const store::TXDBConfig& received) {
            window.ShopNameConfig = received.ShopNameConfig;
          });
  receive(texts.receive, jobs::jobClass<content::TUploadTextThread>(), link::kFileText,
          [](store::TXDBConfig& window, const store::TXDBConfig& received) {
            window.TextConfig = received.TextConfig;
          });
  btn_SetTextDefaultValues = new QPushButton(msg(Id::str_cfg_btn_SetTextDefaultValues), this);
  btn_SetTextDefaultValues->setObjectName("btn_SetTextDefaultValues");
  // The defaults button joins the text half's button row, which is the layout of the send button's
  // parent widget.
  texts.send->parentWidget()->layout()->addWidget(btn_SetTextDefaultValues);
  connect(btn_SetTextDefaultValues, &QPushButton::clicked, this, [this] {
    // Defaults are written into the settings at once and shown by reloading; nothing is sent to a
    // scale.
    context_.config.TextConfig.SetDefaultValues();
    loadPage();
  });
}

QWidget* TextsPage::buildHalf(Half& half, const char* name, const char* buttonName, Id title) {
  auto* box = new QGroupBox(msg(title), this);
  auto* column = new QVBoxLayout(box);
  half.list = new QListWidget(box);
  half.list->setObjectName(QString("lst_%1").arg(name));
  column->addWidget(half.list, 1);
  auto* form = new QFormLayout;
  half.caption = new QLineEdit(box);
  half.caption->setObjectName(QString("edt_%1Item").arg(name));
  half.caption->setReadOnly(true);
  half.font = new QComboBox(box);
  half.font->setObjectName(QString("edt_%1ItemFont").arg(name));
  half.font->addItems(fontNames());
  half.context = new QPlainTextEdit(box);
  half.context->setObjectName(QString("edt_%1ItemContext").arg(name));
  half.context->setTabChangesFocus(true);
  form->addRow(half.caption);
  form->addRow(msg(Id::str_cfg_lbl_ItemFont), half.font);
  form->addRow(half.context);
  column->addLayout(form);
  auto* buttons = new QHBoxLayout;
  half.send = new QPushButton(msg(Id::str_cfg_btn_SendToScale), box);
  half.send->setObjectName(QString("btn_Send%1ToScale").arg(buttonName));
  half.receive = new QPushButton(msg(Id::str_cfg_btn_RecvFromScale), box);
  half.receive->setObjectName(QString("btn_Recv%1FromScale").arg(buttonName));
  auto* buttonRow = new QWidget(box);
  buttonRow->setLayout(buttons);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(half.send);
  buttons->addWidget(half.receive);
  column->addWidget(buttonRow);

  // The lambdas keep a pointer to the Half, a member of this page, so the pointer stays valid for
  // as long as the connections live.
  Half* h = &half;
  connect(half.list, &QListWidget::currentRowChanged, this, [this, h] { showItem(*h); });
  connect(half.context, &QPlainTextEdit::textChanged, this, [this, h] { storeContext(*h); });
  connect(half.font, &QComboBox::currentIndexChanged, this, [this, h](int index) {
    const int row = h->list->currentRow();
    // Nothing is stored while showItem fills the editors, when no row is selected, or when the
    // combo box reports index -1.
    if (showing_ || row < 0 || index < 0) return;
    // The combo box index is stored as the entry's Font byte, because the box holds fontNames() in
    // order.
    h->items->Items(static_cast<std::size_t>(row)).Font = static_cast<std::uint8_t>(index);
  });
  return box;
}

void TextsPage::loadPage() {
  fillList(shopNames);
  fillList(texts);
}

void TextsPage::fillList(Half& half) {
  // The current row is remembered before the list is cleared, with 0 used when none was selected,
  // so a reload keeps the operator on the same entry.
  const int current = std::max(half.list->currentRow(), 0);
  half.list->clear();
  // List entries show DisplayCaption, while the read-only caption editor shows Caption.
  for (std::size_t i = 0; i < half.items->Count(); ++i) half.list->addItem(qs(half.items->DisplayCaption(i)));
  half.list->setCurrentRow(current);
  showItem(half);
}

void TextsPage::showItem(Half& half) {
  const int row = half.list->currentRow();
  if (row < 0) return;
  const store::TTextItem& item = half.items->Items(static_cast<std::size_t>(row));
  // showing_ is set around the three setters so their change signals do not write the shown values
  // back into the entry.
  showing_ = true;
  half.caption->setText(qs(half.items->Caption(static_cast<std::size_t>(row))));
  half.font->setCurrentIndex(item.Font);
  half.context->setPlainText(shownText(item.Context));
  showing_ = false;
}

void TextsPage::storeContext(Half& half) {
  const int row = half.list->currentRow();
  if (showing_ || row < 0) return;
  half.items->Items(static_cast<std::size_t>(row)).Context = storedText(half.context->toPlainText());
  // The list entry's text is taken again from DisplayCaption after each stored change of the text.
  half.list->item(row)->setText(qs(half.items->DisplayCaption(static_cast<std::size_t>(row))));
}

std::unique_ptr<ConfigPage> createTextsPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<TextsPage>(context, parent);
}

}  // namespace steelyard::gui
