/*
 * Edits the function-key set held in keys_: the list shows every item numbered from 1, and a grid
 * of panel buttons shows the caption at each position. A key is placed by dragging a list row onto
 * a button or by activating a row while a button is current; Delete clears the position of the
 * item placed there, and F2 or a double-click renames it on the panel only. Every button refresh
 * also records in context_.functionKeyPanel what the preset-key page prints. The set is read from
 * or sent to scales, saved to and loaded from an image file, or cleared.
 */
#include "gui/config/funckey_page.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/content/param_jobs.h"
#include "core/i18n/error.h"
#include "gui/config/page_support.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {
// Position i+1 sits at row i/8, column i%8: key 11 is at row 1, column 2.
constexpr int kColumns = 8;
// Panel buttons carry their 1-based position under this property; eventFilter acts only on objects
// that have it.
constexpr char kPositionProperty[] = "keyPosition";
}  // namespace

FuncKeyPage::FuncKeyPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("page_FUNCKEY");
  auto* row = new QHBoxLayout(this);

  auto* listBox = new QGroupBox(msg(Id::str_cfgp_funckey_list_group), this);
  auto* listColumn = new QVBoxLayout(listBox);
  lst_FUNCList = new QListWidget(listBox);
  lst_FUNCList->setObjectName("lst_FUNCList");
  lst_FUNCList->setDragEnabled(true);
  lst_FUNCList->setDragDropMode(QAbstractItemView::DragOnly);
  listColumn->addWidget(lst_FUNCList);
  connect(lst_FUNCList, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { placeKey(lst_FUNCList->row(item), currentKey_); });
  row->addWidget(listBox, 1);

  auto* panelColumn = new QVBoxLayout;
  auto* panelBox = new QGroupBox(msg(Id::str_cfgp_funckey_panel_group), this);
  panelBox->setObjectName("bgp_FUNCKEY");
  auto* grid = new QGridLayout(panelBox);
  grid->setSpacing(2);
  for (int i = 0; i < content::TFUNCKEYItems::kPanelKeys; ++i) {
    auto* key = new QPushButton(panelBox);
    key->setObjectName(QString("btn_FUNCKEY%1").arg(i + 1));
    key->setProperty(kPositionProperty, i + 1);
    key->setAcceptDrops(true);
    key->setAutoDefault(false);
    // The page filters each button's events for drags, drops, keys, focus and double-clicks.
    key->installEventFilter(this);
    connect(key, &QPushButton::clicked, this, [this, i] { currentKey_ = i + 1; });
    grid->addWidget(key, i / kColumns, i % kColumns);
    bgp_FUNCKEY[static_cast<std::size_t>(i)] = key;
  }
  panelColumn->addWidget(panelBox, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(commandButton(context_, this, "btn_UploadFUNCKEYSET", Id::str_cfgp_receive,
                                   [this] { btn_UploadFUNCKEYSETClick(); }));
  buttons->addWidget(commandButton(context_, this, "btn_DownloadFUNCKEYSET", Id::str_cfgp_send,
                                   [this] { btn_DownloadFUNCKEYSETClick(); }));
  buttons->addWidget(commandButton(context_, this, "btn_SaveFUNCAs", Id::str_cfgp_save_as,
                                   [this] { btn_SaveFUNCAsClick(); }));
  buttons->addWidget(commandButton(context_, this, "btn_LoadFUNCVa", Id::str_cfgp_load_file,
                                   [this] { btn_LoadFUNCVaClick(); }));
  buttons->addWidget(commandButton(context_, this, "btn_DeleteAllFUNCKEYSET", Id::str_cfgp_delete_all,
                                   [this] { btn_DeleteAllFUNCKEYSETClick(); }));
  buttons->addWidget(commandButton(context_, this, "btn_PrintFUNCKEYSET", Id::str_cfg_btn_Print, [this] {
    KeySheetPreview preview(sheet(), this);
    preview.exec();
  }));
  buttons->addStretch(1);
  panelColumn->addLayout(buttons);
  row->addLayout(panelColumn, 3);
}

// Shows keys_ as it stands; nothing here reads it from the settings.
void FuncKeyPage::loadPage() { rebuild(); }

void FuncKeyPage::rebuild() {
  lst_FUNCList->clear();
  for (std::size_t i = 0; i < keys_.Count(); ++i)
    lst_FUNCList->addItem(QString("%1.%2").arg(i + 1).arg(qs(keys_.Items[i].Caption)));
  for (int position = 1; position <= content::TFUNCKEYItems::kPanelKeys; ++position) showKey(position);
}

void FuncKeyPage::showKey(int position) { showCaption(position, qs(keys_.PanelCaption(position))); }

void FuncKeyPage::showCaption(int position, const QString& caption) {
  const auto at = static_cast<std::size_t>(position - 1);
  QPushButton* key = bgp_FUNCKEY[at];
  key->setText(twoLineCaption(caption));
  key->setMinimumSize(key->sizeHint().expandedTo(QSize(56, 0)));  // the panel grows rather than cut a caption
  // The window's panel, so that the preset-key page prints what shows here.
  const int index = keys_.FindByPosition(static_cast<std::uint8_t>(position));
  // Placed means an item holds this position and its FUNCKEY is above 0; otherwise the panel
  // record is empty, even when the button shows a caption.
  const bool placed = index >= 0 && keys_.Items[static_cast<std::size_t>(index)].FUNCKEY > 0;
  context_.functionKeyPanel[at] = placed ? std::optional(caption) : std::nullopt;
}

// Takes the captions as the buttons show them, renamed ones included, with the key size taken from
// the first button.
KeySheet FuncKeyPage::sheet() const {
  KeySheet s =
      emptyKeySheet(context_.config.PrintKeysFontSize.load(), context_.config.PLUKEYWordbreak.load());
  for (std::size_t i = 0; i < bgp_FUNCKEY.size(); ++i) s.keys[i] = bgp_FUNCKEY[i]->text();
  s.keySize = sheetKeySize(bgp_FUNCKEY[0]->size());
  return s;
}

// A row or position out of range is ignored. Moving an item from position 5 to 12 sets it to 12,
// then refreshes button 5 and button 12.
void FuncKeyPage::placeKey(int row, int position) {
  if (row < 0 || row >= static_cast<int>(keys_.Count())) return;
  if (position < 1 || position > content::TFUNCKEYItems::kPanelKeys) return;
  auto& item = keys_.Items[static_cast<std::size_t>(row)];
  const int old = item.KEYPosition;
  item.KEYPosition = static_cast<std::uint8_t>(position);
  // The button the key left shows what is left there.
  if (old >= 1 && old <= content::TFUNCKEYItems::kPanelKeys && old != position) showKey(old);
  showKey(position);
}

// Only positions some item holds can be renamed. The new text goes to the button and the panel
// record through showCaption; the item keeps its caption, so the next refresh of that button shows
// the item's caption again.
void FuncKeyPage::renameKey(int position) {
  if (keys_.FindByPosition(static_cast<std::uint8_t>(position)) < 0) return;
  QPushButton* key = bgp_FUNCKEY[static_cast<std::size_t>(position - 1)];
  bool ok = false;
  const QString name =
      QInputDialog::getText(this, msg(Id::str_message_input_funcname_caption),
                            msg(Id::str_message_input_funcname_prompt), QLineEdit::Normal, key->text(), &ok);
  // Shown on the panel (and its prints) only: the item keeps the caption the scale gave it.
  if (ok) showCaption(position, name);
}

bool FuncKeyPage::eventFilter(QObject* watched, QEvent* event) {
  const QVariant positionValue = watched->property(kPositionProperty);
  // Objects without the position property go to the base filter.
  if (!positionValue.isValid()) return ConfigPage::eventFilter(watched, event);
  const int position = positionValue.toInt();
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      // Only drags that start in the list are accepted; any other is ignored but still consumed.
      if (drag->source() == lst_FUNCList) {
        drag->acceptProposedAction();
        return true;
      }
      drag->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->source() != lst_FUNCList) return true;
      // The list's current row stands for the dragged item; nothing is read from the drop's own
      // data.
      placeKey(lst_FUNCList->currentRow(), position);
      drop->acceptProposedAction();
      return true;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      const int index = keys_.FindByPosition(static_cast<std::uint8_t>(position));
      // Delete sets the item's position to 0 and refreshes the button; on a position no item holds
      // it falls through to the base filter.
      if (key == Qt::Key_Delete && index >= 0) {
        keys_.Items[static_cast<std::size_t>(index)].KEYPosition = 0;
        showKey(position);
        return true;
      }
      if (key == Qt::Key_F2) {
        renameKey(position);
        return true;
      }
      break;
    }
    // Focus makes the button current for list activation and the event still passes on.
    case QEvent::FocusIn:
      currentKey_ = position;
      break;
    case QEvent::MouseButtonDblClick:
      renameKey(position);
      return true;
    default:
      break;
  }
  return ConfigPage::eventFilter(watched, event);
}

void FuncKeyPage::btn_UploadFUNCKEYSETClick() {
  // Read before the job runs, so the modifiers count as held when the button was pressed.
  const bool writeText = allModifiersHeld();
  link::MemoryStream image;
  // When receiveImage returns false, keys_ and the panel stay as they were.
  if (!receiveImage(context_, jobs::jobClass<content::TUploadFUNCKEYThread>(), link::kFileFunctionKey, image))
    return;
  keys_.LoadFromFileImage(image.bytes());
  rebuild();
  if (writeText) {
    // With every modifier held, the received set is also written as text to FUNCKEY.TXT in the
    // station's root folder.
    const std::string text = keys_.FuncKeyText();
    link::MemoryStream(text.data(), text.size())
        .saveToFile((context_.station.folder().root() / "FUNCKEY.TXT").string());
  }
}

void FuncKeyPage::btn_DownloadFUNCKEYSETClick() {
  // An empty set is refused with an error instead of being sent.
  if (keys_.Count() == 0) throw Exception::fromCatalog(Id::err_empty_funckey_list);
  auto image = std::make_shared<link::MemoryStream>();
  keys_.SaveToFileImage(*image);
  context_.station.RunJobOnSelectedScales(jobs::jobClass<content::TDownloadFUNCKEYThread>(), image, {});
}

void FuncKeyPage::btn_SaveFUNCAsClick() {
  if (keys_.Count() == 0) throw Exception::fromCatalog(Id::err_empty_funckey_list);
  const QString path = chooseSaveFile(this, Id::str_cfgp_filter_image);
  // A cancelled dialog gives an empty path and nothing is written.
  if (path.isEmpty()) return;
  link::MemoryStream image;
  keys_.SaveToFileImage(image);
  image.saveToFile(path.toStdString());
}

void FuncKeyPage::btn_LoadFUNCVaClick() {
  const QString path = chooseOpenFile(this, Id::str_cfgp_filter_image);
  if (path.isEmpty()) return;
  const auto image = link::MemoryStream::loadFromFile(path.toStdString());
  // Replaces keys_ with the file's set before the panel is rebuilt.
  keys_.LoadFromFileImage(image.bytes());
  rebuild();
}

void FuncKeyPage::btn_DeleteAllFUNCKEYSETClick() {
  // Items stay in the list; only their positions are cleared, so the rebuild refreshes every
  // button and its panel record.
  for (auto& item : keys_.Items) item.KEYPosition = 0;
  rebuild();
}

std::unique_ptr<ConfigPage> createFuncKeyPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<FuncKeyPage>(context, parent);
}

}  // namespace steelyard::gui
