/*
 * Edits the six user-defined barcode layouts held in the window's settings through a single set of
 * controls. The layout combo box picks the layout, which is reached through a table of member
 * pointers. showLayout fills the flag controls and the block list, and showBlock fills the block
 * editors. storeFlags and storeBlock write each control change straight back into the chosen
 * layout and redraw the preview. The showing_ flag separates filling from storing, so controls
 * being filled never overwrite the layout. The send button encodes a file image from the settings
 * for the selected scales; the receive button reads one scale's file and copies only the layouts
 * into the settings.
 */
#include "gui/config/udf_barcode_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "core/content/param_jobs.h"
#include "core/content/udf_barcode.h"
#include "gui/config/page_support.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// Combo box index i reaches settings member UDF(i+1). layout() looks the member up here, so this
// order must match the order of the combo box entries.
constexpr store::TEANParser store::TXDBConfig::*kLayouts[content::kUDFCount] = {
    &store::TXDBConfig::UDF1, &store::TXDBConfig::UDF2, &store::TXDBConfig::UDF3,
    &store::TXDBConfig::UDF4, &store::TXDBConfig::UDF5, &store::TXDBConfig::UDF6};
// These are the entry counts filled into the data source and shift mode combo boxes; the chosen
// index is stored as the block's value.
constexpr int kDataSources = 17;
constexpr int kShiftModes = 8;

QSpinBox* byteBox(QWidget* parent, const char* name) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(name);
  // The range keeps each spin box value within one byte, since the values are stored in uint8_t
  // fields.
  box->setRange(0, 255);
  return box;
}

}  // namespace

UdfBarcodePage::UdfBarcodePage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("page_UDFBarcode");
  auto* column = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  edt_UDFList = new QComboBox(this);
  edt_UDFList->setObjectName("edt_UDFList");
  for (int i = 1; i <= content::kUDFCount; ++i) edt_UDFList->addItem(QString("UDF%1").arg(i));
  addRow(form, Id::str_cfgp_udf_layout, edt_UDFList);
  chk_HasF1 = new QCheckBox(msg(Id::str_cfgp_udf_hasf1), this);
  chk_HasF1->setObjectName("chk_HasF1");
  chk_HasF2 = new QCheckBox(msg(Id::str_cfgp_udf_hasf2), this);
  chk_HasF2->setObjectName("chk_HasF2");
  chk_HasCRC = new QCheckBox(msg(Id::str_cfgp_udf_hascrc), this);
  chk_HasCRC->setObjectName("chk_HasCRC");
  form->addRow(chk_HasF1);
  form->addRow(chk_HasF2);
  edt_ITEMCODELEN = byteBox(this, "edt_ITEMCODELEN");
  addRow(form, Id::str_cfgp_udf_itemcodelen, edt_ITEMCODELEN);
  form->addRow(chk_HasCRC);
  column->addLayout(form);

  auto* blocks = new QHBoxLayout;
  edt_BlockItems = new QListWidget(this);
  edt_BlockItems->setObjectName("edt_BlockItems");
  blocks->addWidget(edt_BlockItems, 1);
  auto* blockForm = new QFormLayout;
  edt_DATASOURCE = new QComboBox(this);
  edt_DATASOURCE->setObjectName("edt_DATASOURCE");
  for (int i = 0; i < kDataSources; ++i) edt_DATASOURCE->addItem(qs(content::dataSourceCaption(i)));
  addRow(blockForm, Id::str_cfgp_udf_datasource, edt_DATASOURCE);
  edt_DATASOURCELEN = byteBox(this, "edt_DATASOURCELEN");
  addRow(blockForm, Id::str_cfgp_udf_datasourcelen, edt_DATASOURCELEN);
  edt_SHIFTMODE = new QComboBox(this);
  edt_SHIFTMODE->setObjectName("edt_SHIFTMODE");
  for (int i = 0; i < kShiftModes; ++i) edt_SHIFTMODE->addItem(qs(content::shiftModeCaption(i)));
  addRow(blockForm, Id::str_cfgp_udf_shiftmode, edt_SHIFTMODE);
  auto* blockButtons = new QHBoxLayout;
  blockButtons->addWidget(commandButton(context_, this, "btn_AddBlock", Id::str_cfgp_udf_add_block, [this] {
    // A new block takes default values and becomes the current row, so its editors show it at
    // once.
    layout().BlockItems.push_back({});
    showLayout(static_cast<int>(layout().BlockItems.size()) - 1);
  }));
  blockButtons->addWidget(
      commandButton(context_, this, "btn_DelBlock", Id::str_cfgp_udf_delete_block, [this] {
        auto& items = layout().BlockItems;
        const int row = edt_BlockItems->currentRow();
        if (row < 0 || row >= static_cast<int>(items.size())) return;
        items.erase(items.begin() + row);
        // After a delete, the following block moves up into the deleted row; deleting the last
        // block selects the new last one. An emptied list gives -1, which leaves the block editors
        // disabled; for example, row 0 of one block gives min(0, -1).
        showLayout(std::min(row, static_cast<int>(items.size()) - 1));
      }));
  blockForm->addRow(blockButtons);
  blocks->addLayout(blockForm, 1);
  column->addLayout(blocks);

  pan_PreviewUDF = new QLabel(this);
  pan_PreviewUDF->setObjectName("pan_PreviewUDF");
  pan_PreviewUDF->setFrameShape(QFrame::Panel);
  pan_PreviewUDF->setFrameShadow(QFrame::Sunken);
  pan_PreviewUDF->setAlignment(Qt::AlignCenter);
  QFont big = pan_PreviewUDF->font();
  big.setPointSize(big.pointSize() * 2);
  pan_PreviewUDF->setFont(big);
  column->addWidget(pan_PreviewUDF);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(commandButton(context_, this, "btn_DownloadUDF", Id::str_cfgp_send, [this] {
    // The file image is built from the window's settings at the moment of the click and handed to
    // the job for the selected scales.
    auto image = std::make_shared<link::MemoryStream>(content::udfFileImage(context_.config));
    context_.station.RunJobOnSelectedScales(jobs::jobClass<content::TDownloadBCDUDFThread>(), image, {});
  }));
  buttons->addWidget(
      commandButton(context_, this, "btn_UploadUDF", Id::str_cfgp_receive, [this] { btn_UploadUDFClick(); }));
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addStretch(1);

  // Switching layouts selects the first block. When the layout has no blocks, showBlock disables
  // the block editors.
  connect(edt_UDFList, &QComboBox::currentIndexChanged, this, [this] { showLayout(0); });
  connect(chk_HasF1, &QCheckBox::toggled, this, [this] { storeFlags(); });
  connect(chk_HasF2, &QCheckBox::toggled, this, [this] { storeFlags(); });
  connect(chk_HasCRC, &QCheckBox::toggled, this, [this] { storeFlags(); });
  connect(edt_ITEMCODELEN, &QSpinBox::valueChanged, this, [this] { storeFlags(); });
  connect(edt_BlockItems, &QListWidget::currentRowChanged, this, [this] { showBlock(); });
  connect(edt_DATASOURCE, &QComboBox::currentIndexChanged, this, [this] { storeBlock(); });
  connect(edt_DATASOURCELEN, &QSpinBox::valueChanged, this, [this] { storeBlock(); });
  connect(edt_SHIFTMODE, &QComboBox::currentIndexChanged, this, [this] { storeBlock(); });
}

store::TEANParser& UdfBarcodePage::layout() {
  // A combo box with no current entry (index -1) falls back to the first layout, so the lookup
  // stays within the table.
  return context_.config.*kLayouts[std::max(edt_UDFList->currentIndex(), 0)];
}

void UdfBarcodePage::loadPage() { showLayout(0); }

void UdfBarcodePage::showLayout(int block) {
  showing_ = true;
  const store::TEANParser& l = layout();
  chk_HasF1->setChecked(l.HasF1());
  chk_HasF2->setChecked(l.HasF2());
  chk_HasCRC->setChecked(l.HasCRC);
  edt_ITEMCODELEN->setValue(l.ItemCodeCount);
  edt_BlockItems->clear();
  // Blocks are captioned by their position, counted from 0.
  for (std::size_t i = 0; i < l.BlockItems.size(); ++i)
    edt_BlockItems->addItem(msg(Id::str_udfbcdfmt_blockitem_caption) + QString::number(i));
  // Setting the row reaches showBlock through currentRowChanged only when the row changes. The
  // explicit call covers the no-change case, such as -1 on an empty list.
  showing_ = false;
  edt_BlockItems->setCurrentRow(block);
  showBlock();
}

void UdfBarcodePage::showBlock() {
  const auto& items = layout().BlockItems;
  const int row = edt_BlockItems->currentRow();
  const bool any = row >= 0 && row < static_cast<int>(items.size());
  showing_ = true;
  // With no block selected, the block editors are disabled and keep the values last shown.
  for (QWidget* w : {static_cast<QWidget*>(edt_DATASOURCE), static_cast<QWidget*>(edt_DATASOURCELEN),
                     static_cast<QWidget*>(edt_SHIFTMODE)})
    w->setEnabled(any);
  if (any) {
    const auto& b = items[static_cast<std::size_t>(row)];
    edt_DATASOURCE->setCurrentIndex(static_cast<int>(b.EANDataSource));
    edt_DATASOURCELEN->setValue(b.SourceCount);
    edt_SHIFTMODE->setCurrentIndex(b.ShiftMode);
  }
  showing_ = false;
  // The preview is drawn from the whole layout after every fill.
  pan_PreviewUDF->setText(qs(content::Preview(layout())));
}

void UdfBarcodePage::storeFlags() {
  if (showing_) return;
  store::TEANParser& l = layout();
  // F1 brings F2 with it, so F2 cannot be cleared while F1 is set.
  l.SetHasF1(chk_HasF1->isChecked());
  // F2 is stored as set whenever F1 is checked. For example, F1 on with F2 off stores both as on.
  l.SetHasF2(chk_HasF1->isChecked() || chk_HasF2->isChecked());
  l.HasCRC = chk_HasCRC->isChecked();
  l.ItemCodeCount = static_cast<std::uint8_t>(edt_ITEMCODELEN->value());
  // The F2 box is synced to the stored value while showing_ is set, so its toggled signal does not
  // call storeFlags again.
  showing_ = true;
  chk_HasF2->setChecked(l.HasF2());
  showing_ = false;
  pan_PreviewUDF->setText(qs(content::Preview(l)));
}

void UdfBarcodePage::storeBlock() {
  if (showing_) return;
  auto& items = layout().BlockItems;
  const int row = edt_BlockItems->currentRow();
  // Ignored when no block is selected, as after deleting the last one.
  if (row < 0 || row >= static_cast<int>(items.size())) return;
  auto& b = items[static_cast<std::size_t>(row)];
  // Combo box indexes are stored directly as the enum and byte values, so entry i stands for value
  // i.
  b.EANDataSource = static_cast<store::TEANDataSource>(edt_DATASOURCE->currentIndex());
  b.SourceCount = static_cast<std::uint8_t>(edt_DATASOURCELEN->value());
  b.ShiftMode = static_cast<std::uint8_t>(edt_SHIFTMODE->currentIndex());
  pan_PreviewUDF->setText(qs(content::Preview(layout())));
}

void UdfBarcodePage::btn_UploadUDFClick() {
  link::MemoryStream image;
  if (!receiveImage(context_, jobs::jobClass<content::TUploadBCDUDFThread>(), link::kFileBarcodeFormat,
                    image))
    return;
  // Decoded whole into a copy first, so a damaged record changes no layout.
  const auto received = settingsCopy(context_.config);
  // The whole file is decoded into this copy of the settings; the window's settings are untouched
  // until the next step.
  content::readUDFFileImage(image.bytes(), *received);
  // Only the layout members listed in kLayouts are copied into the window's settings; the rest of
  // the copy is discarded.
  for (auto member : kLayouts) context_.config.*member = received.get()->*member;
  // The chosen layout is shown again with its first block selected.
  showLayout(0);
}

std::unique_ptr<ConfigPage> createUdfBarcodePage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<UdfBarcodePage>(context, parent);
}

}  // namespace steelyard::gui
