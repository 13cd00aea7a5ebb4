/*
 * The parameter list lives in params_ and is shown as one tree row per item, with row i matching
 * item i; rebuild() recreates every row after a receive or file load. Selecting a row makes
 * showEditor pick one of four editors in the stack by the item's type. Finishing a line edit calls
 * storeText and choosing in the combo calls storeChoice. Both write into the item through
 * station.runCommand, so a refusal reaches the error box, and then redraw only that row. The
 * buttons receive the file from one scale, send it to selected scales, and save or load it as an
 * image or a text listing.
 */
#include "gui/config/param_file_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "core/content/param_jobs.h"
#include "core/i18n/error.h"
#include "gui/config/page_support.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

ParamFilePage::ParamFilePage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("page_ParamMGR");
  auto* column = new QVBoxLayout(this);

  bgp_Params = new QTreeWidget(this);
  bgp_Params->setObjectName("bgp_Params");
  bgp_Params->setColumnCount(2);
  bgp_Params->setHeaderHidden(true);
  bgp_Params->setRootIsDecorated(false);
  bgp_Params->setTextElideMode(Qt::ElideMiddle);  // a cut value keeps its closing "]"
  bgp_Params->header()->setStretchLastSection(false);
  bgp_Params->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  bgp_Params->header()->setSectionResizeMode(1, QHeaderView::Interactive);
  bgp_Params->header()->resizeSection(1, 260);
  // The editor follows the selection. After clear() there is no current item, and showEditor then
  // disables the editors.
  connect(bgp_Params, &QTreeWidget::currentItemChanged, this, [this] { showEditor(); });
  column->addWidget(bgp_Params, 1);

  auto* editRow = new QHBoxLayout;
  lbl_Value = new QLabel(msg(Id::str_cfgp_spec_value), this);
  editRow->addWidget(lbl_Value);
  editors = new QStackedWidget(this);
  edt_AsString = new QLineEdit(editors);
  edt_AsString->setObjectName("edt_AsString");
  edt_AsGroupItem = new QComboBox(editors);
  edt_AsGroupItem->setObjectName("edt_AsGroupItem");
  edt_AsInt = new QLineEdit(editors);
  edt_AsInt->setObjectName("edt_AsInt");
  // The validator accepts an optional leading minus followed by digits, and the empty text too.
  // The numeric validator below accepts digits with at most one dot and no sign: "12.5" and ".5"
  // pass, "-1" does not.
  edt_AsInt->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*"), edt_AsInt));
  edt_AsNumeric = new QLineEdit(editors);
  edt_AsNumeric->setObjectName("edt_AsNumeric");
  edt_AsNumeric->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]*\\.?[0-9]*"), edt_AsNumeric));
  // The three line edits share storeText. The captured editor lets storeText ignore a signal from
  // an editor that is not the one on show. editingFinished comes on Enter or when focus leaves.
  for (QLineEdit* editor : {edt_AsString, edt_AsInt, edt_AsNumeric}) {
    editors->addWidget(editor);
    connect(editor, &QLineEdit::editingFinished, this, [this, editor] { storeText(editor); });
  }
  editors->addWidget(edt_AsGroupItem);
  lbl_Value->setBuddy(edt_AsString);  // a buddy from the start, so "&V" shows as a mnemonic
  // activated is emitted only for a choice the user makes, so setCurrentIndex in showEditor stores
  // nothing.
  connect(edt_AsGroupItem, &QComboBox::activated, this, [this](int index) { storeChoice(index); });
  editors->setFixedWidth(240);
  // Stays disabled until a row is current.
  editors->setEnabled(false);
  editRow->addWidget(editors);
  editRow->addStretch(1);
  column->addLayout(editRow);

  auto* buttons = new QHBoxLayout;
  // A false result means the operator stopped the job, and the list is left as it was. A failed
  // receive has already thrown from receiveImage into runCommand.
  buttons->addWidget(commandButton(context_, this, "btn_UploadSPEC", Id::str_cfgp_receive, [this] {
    link::MemoryStream image;
    if (!receiveImage(context_, jobs::jobClass<content::TUploadSPECThread>(), link::kFileParameters, image))
      return;
    // The received bytes replace the whole list.
    params_.LoadFromStream(image.bytes());
    rebuild();
  }));
  buttons->addWidget(commandButton(context_, this, "btn_DownloadSPEC", Id::str_cfgp_send,
                                   [this] { btn_DownloadSPECClick(); }));
  buttons->addWidget(commandButton(context_, this, "btn_SaveSPECAs", Id::str_cfgp_save_as,
                                   [this] { btn_SaveSPECAsClick(); }));
  buttons->addWidget(commandButton(context_, this, "btn_LoadSPECVa", Id::str_cfgp_load_file, [this] {
    const QString path = chooseOpenFile(this, Id::str_cfgp_filter_image);
    if (path.isEmpty()) return;
    params_.LoadFromFile(path.toStdString());
    rebuild();
  }));
  buttons->addWidget(commandButton(context_, this, "btn_SaveSPECAsText", Id::str_cfgp_spec_save_text,
                                   [this] { btn_SaveSPECAsTextClick(); }));
  buttons->addStretch(1);
  column->addLayout(buttons);
}

void ParamFilePage::loadPage() { rebuild(); }

// Rows are created in list order, because current() maps a row's position straight to the item at
// that index.
void ParamFilePage::rebuild() {
  bgp_Params->clear();
  for (std::size_t i = 0; i < params_.Count(); ++i) {
    auto* row = new QTreeWidgetItem(bgp_Params);
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setForeground(1, Qt::blue);
    showRow(static_cast<int>(i));
  }
  showEditor();
}

// For example, ID 7 named "Tare" is shown as "SPEC-0007.Tare", and the value is wrapped in
// brackets.
void ParamFilePage::showRow(int row) {
  const auto& item = params_.Items(static_cast<std::size_t>(row));
  QTreeWidgetItem* line = bgp_Params->topLevelItem(row);
  line->setText(0, qs(fmt::format("SPEC-{:04d}.{}", item.ID, item.Name)));
  line->setText(1, qs("[" + item.DisplayValue() + "]"));
}

// Returns null when no row is current (indexOfTopLevelItem gives -1) or when the row is beyond the
// list.
content::TConfigItem* ParamFilePage::current() {
  const int row = bgp_Params->indexOfTopLevelItem(bgp_Params->currentItem());
  return row >= 0 && row < static_cast<int>(params_.Count()) ? &params_.Items(static_cast<std::size_t>(row))
                                                             : nullptr;
}

void ParamFilePage::showEditor() {
  content::TConfigItem* item = current();
  editors->setEnabled(item != nullptr);
  if (!item) return;
  QWidget* editor = nullptr;
  switch (item->ParamType) {
    case content::ptBool:
    case content::ptChoice:
      edt_AsGroupItem->clear();
      for (const auto& option : item->Options()) edt_AsGroupItem->addItem(qs(option));
      // The option at the stored integer is selected only when it exists. With 3 options and a
      // value of 5, the index is -1 and nothing is shown.
      edt_AsGroupItem->setCurrentIndex(item->AsInteger() < edt_AsGroupItem->count() ? item->AsInteger() : -1);
      editor = edt_AsGroupItem;
      break;
    case content::ptInteger:
      editor = edt_AsInt;
      break;
    case content::ptDecimal:
      editor = edt_AsNumeric;
      break;
    default:
      editor = edt_AsString;
      break;
  }
  if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(qs(item->AsString()));
  editors->setCurrentWidget(editor);
  // Moving the buddy makes the label's mnemonic focus the editor now on show.
  lbl_Value->setBuddy(editor);
}

void ParamFilePage::storeText(QLineEdit* editor) {
  content::TConfigItem* item = current();
  // Returns early when the text equals the stored value. This is what happens when showEditor has
  // just reloaded the text or a refusal has put it back, so losing focus then stores nothing.
  if (!item || editors->currentWidget() != editor || editor->text() == qs(item->AsString())) return;
  // The row is taken before the store, because showRow needs it afterwards.
  const int row = bgp_Params->indexOfTopLevelItem(bgp_Params->currentItem());
  context_.station.runCommand([&] {
    try {
      item->SetAsString(editor->text().toStdString());
    } catch (...) {
      editor->setText(qs(item->AsString()));  // before the box, so losing focus to it stores nothing
      throw;
    }
    // A text that is no integer leaves an integer parameter as it was.
    editor->setText(qs(item->AsString()));
    // Only this row is redrawn; the rest of the tree is left alone.
    showRow(row);
  });
}

void ParamFilePage::storeChoice(int index) {
  content::TConfigItem* item = current();
  if (!item || index < 0) return;
  const int row = bgp_Params->indexOfTopLevelItem(bgp_Params->currentItem());
  context_.station.runCommand([&] {
    try {
      item->SetAsInteger(index);
    } catch (...) {
      // On refusal the combo is rebuilt from the stored value, so it shows the value actually
      // kept.
      showEditor();
      throw;
    }
    showRow(row);
  });
}

void ParamFilePage::btn_DownloadSPECClick() {
  // An empty list is refused before any scale is chosen.
  if (params_.empty()) throw Exception::fromCatalog(Id::err_empty_param_list);
  // The list is serialised at click time into a shared stream that the job reads.
  auto image = std::make_shared<link::MemoryStream>(params_.SaveToBytes());
  // Holding every modifier key while clicking picks the CYCLE download job instead of the plain
  // one.
  const auto job = allModifiersHeld() ? jobs::jobClass<content::TDownloadSPECCYCLEThread>()
                                      : jobs::jobClass<content::TDownloadSPECThread>();
  context_.station.RunJobOnSelectedScales(job, image, {});
}

void ParamFilePage::btn_SaveSPECAsClick() {
  if (params_.empty()) throw Exception::fromCatalog(Id::err_empty_param_list);
  const QString path = chooseSaveFile(this, Id::str_cfgp_filter_image);
  if (!path.isEmpty()) params_.SaveToFile(path.toStdString());
}

void ParamFilePage::btn_SaveSPECAsTextClick() {
  const QString path = chooseSaveFile(this, Id::str_cfgp_filter_text);
  if (path.isEmpty()) return;
  // Unlike the image save, this one does not refuse an empty list.
  const std::string text = content::SpecText(params_);
  link::MemoryStream(text.data(), text.size()).saveToFile(path.toStdString());
}

std::unique_ptr<ConfigPage> createParamFilePage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<ParamFilePage>(context, parent);
}

}  // namespace steelyard::gui
