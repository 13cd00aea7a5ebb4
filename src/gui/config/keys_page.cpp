/*
 * Provides the preset-key editing page. The scale combo selects a key set from
 * context_.config.KeySetItems. Three KeyPanel tabs, one per layer, show that set's captions, and
 * KeyPluModel lists the scale's PLUs, filterable and draggable. Drops, double-clicks, Delete and
 * the buttons reach the set through station.runCommand, and every edit ends in fillPanels, which
 * repaints all three panels from the set. selectedSet only finds an existing set, while
 * editableSet creates one for the scale, so merely browsing or renaming never adds sets and
 * assigning PLUs does. Printing builds a KeySheet from the same set.
 */
#include "gui/config/keys_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "core/jobs/job_class.h"
#include "core/link/scale_files.h"
#include "core/store/scale_table.h"
#include "gui/config/key_sheet.h"
#include "gui/config/page_support.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// A private drag format, so the key panels accept only row lists dragged from this page's PLU
// grid. Its payload is comma-separated row numbers in Latin-1.
constexpr const char* kPluRowsMime = "application/x-steelyard-plu-rows";
constexpr int kPanelColumns = 8;

// Stored captions may hold CRLF line breaks; turning them into LF lets the button show them as
// separate lines.
QString keyCaption(const std::string& text) { return qs(text).replace("\r\n", "\n"); }

}  // namespace

// ---------------------------------------------------------------- PLU list

void KeyPluModel::setPlus(std::vector<content::KeyPlu> plus) {
  // A new list clears any filter: shown_ holds indices into plus_, starting as 0, 1, 2 and so on.
  beginResetModel();
  plus_ = std::move(plus);
  shown_.clear();
  for (std::size_t i = 0; i < plus_.size(); ++i) shown_.push_back(i);
  endResetModel();
}

void KeyPluModel::filterByItemCode(const QString& prefix) {
  beginResetModel();
  shown_.clear();
  // Each filter starts again from the full list, so setting one replaces the other. An empty
  // prefix matches every PLU because starts_with("") is true.
  const std::string p = prefix.trimmed().toStdString();
  for (std::size_t i = 0; i < plus_.size(); ++i)
    if (plus_[i].ITEMCODE.starts_with(p)) shown_.push_back(i);
  endResetModel();
}

void KeyPluModel::filterByName(const QString& part) {
  beginResetModel();
  shown_.clear();
  const QString p = part.trimmed();
  for (std::size_t i = 0; i < plus_.size(); ++i)
    if (p.isEmpty() || qs(plus_[i].PLUNAME).contains(p, Qt::CaseInsensitive)) shown_.push_back(i);
  endResetModel();
}

std::vector<content::KeyPlu> KeyPluModel::shownPlus() const {
  std::vector<content::KeyPlu> out;
  out.reserve(shown_.size());
  // Returns PLUs in the current filtered order; autoDistribute lays out exactly this list.
  for (std::size_t i : shown_) out.push_back(plus_[i]);
  return out;
}

int KeyPluModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}
int KeyPluModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant KeyPluModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const content::KeyPlu& p = plu(index.row());
  switch (index.column()) {
    case 0:
      return p.PLUNO;
    case 1:
      return qs(p.ITEMCODE);
    default:
      return qs(p.PLUNAME);
  }
}

QVariant KeyPluModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const Id headings[] = {Id::str_displaylabel_pluno, Id::str_displaylabel_plu_ITEMCODE,
                         Id::str_displaylabel_plu_PLUNAME};
  // section is at most 2 because columnCount is 3.
  return msg(headings[section]);
}

Qt::ItemFlags KeyPluModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QStringList KeyPluModel::mimeTypes() const { return {kPluRowsMime}; }

QMimeData* KeyPluModel::mimeData(const QModelIndexList& indexes) const {
  // The view passes one index per selected cell, which makes three per row. The set keeps each row
  // once in ascending order: selecting rows 5 and 2 yields "2,5", which is the order keys are then
  // filled in.
  std::set<int> rows;  // list order, each row once
  for (const QModelIndex& i : indexes) rows.insert(i.row());
  QStringList text;
  for (int r : rows) text << QString::number(r);
  auto* data = new QMimeData;
  data->setData(kPluRowsMime, text.join(',').toLatin1());
  return data;
}

// ---------------------------------------------------------------- key panel

KeyPanel::KeyPanel(QWidget* parent) : QWidget(parent), keys_(new QButtonGroup(this)) {
  setAcceptDrops(true);
  auto* grid = new QGridLayout(this);
  grid->setSpacing(2);
  // Button ids are the 1-based key numbers, placed row by row eight across: key 9 lands in row 1,
  // column 0.
  for (int k = 1; k <= content::kPanelKeys; ++k) {
    auto* b = new QPushButton(QString("%1.").arg(k), this);
    b->setObjectName(QString("btn_Key%1").arg(k));
    b->setCheckable(true);
    b->setAutoDefault(false);
    b->setMinimumSize(88, 56);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Each button routes its mouse and key events through eventFilter, which turns them into the
    // panel's signals.
    b->installEventFilter(this);
    keys_->addButton(b, k);
    grid->addWidget(b, (k - 1) / kPanelColumns, (k - 1) % kPanelColumns);
  }
  // QButtonGroup is exclusive by default, so the checked button is the selected key; checking key
  // 1 here means a selection always exists.
  keys_->button(1)->setChecked(true);
}

void KeyPanel::setCaptions(const std::array<QString, content::kPanelKeys>& captions) {
  for (int k = 1; k <= content::kPanelKeys; ++k)
    keys_->button(k)->setText(captions[static_cast<std::size_t>(k - 1)]);
}

QString KeyPanel::caption(int key) const {
  const QAbstractButton* b = keys_->button(key);
  return b ? b->text() : QString();
}

// checkedId is -1 when no button is checked; that case is reported as 0, which callers treat as no
// key.
int KeyPanel::selectedKey() const { return std::max(keys_->checkedId(), 0); }

void KeyPanel::selectKey(int key) {
  if (QAbstractButton* b = keys_->button(key)) {
    b->setChecked(true);
    b->setFocus();
  }
}

QSize KeyPanel::keySize() const {
  const QSize size = keys_->button(1)->size();
  // Before the first layout the buttons may still be tiny, so the fallback matches KeySheet's
  // default key size.
  return size.width() > 20 && size.height() > 20 ? size : QSize(96, 64);
}

bool KeyPanel::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QAbstractButton*>(watched);
  const int key = button ? keys_->id(button) : -1;
  // A double-click asks for a rename and is consumed, so the button does not also toggle.
  if (key > 0 && event->type() == QEvent::MouseButtonDblClick) {
    emit keyDoubleClicked(key);
    return true;
  }
  if (key > 0 && event->type() == QEvent::KeyPress) {
    auto* press = static_cast<QKeyEvent*>(event);
    if (press->key() == Qt::Key_Delete) {
      // Delete clears the checked key, which is not necessarily the focused button.
      emit keyDeleted(selectedKey());
      return true;
    }
    if (press->key() == Qt::Key_F2) {  // rename from the keyboard
      emit keyDoubleClicked(key);
      return true;
    }
    // Arrows move the selection across the panel.
    const int step = press->key() == Qt::Key_Left    ? -1
                     : press->key() == Qt::Key_Right ? 1
                     : press->key() == Qt::Key_Up    ? -kPanelColumns
                     : press->key() == Qt::Key_Down  ? kPanelColumns
                                                     : 0;
    // Arrow keys are consumed even when the target lies off the panel. From key 8, Right goes to
    // key 9 on the next row; from key 3, Up gives -5, which is ignored.
    if (step != 0) {
      const int next = key + step;
      if (next >= 1 && next <= content::kPanelKeys) selectKey(next);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

int KeyPanel::keyAt(const QPoint& pos) const {
  // Positions are in the panel's coordinates; the 2-pixel gaps between buttons hit no key and
  // return 0.
  for (QAbstractButton* b : keys_->buttons())
    if (b->geometry().contains(pos)) return keys_->id(b);
  return 0;
}

void KeyPanel::dragEnterEvent(QDragEnterEvent* event) {
  // A null source means the drag came from another application; those drags are refused.
  if (event->mimeData()->hasFormat(kPluRowsMime) && event->source()) event->acceptProposedAction();
}

void KeyPanel::dragMoveEvent(QDragMoveEvent* event) {
  // Accepting only over a key lets the cursor show that a drop between keys will do nothing.
  if (keyAt(event->position().toPoint()) > 0)
    event->acceptProposedAction();
  else
    event->ignore();
}

void KeyPanel::dropEvent(QDropEvent* event) {
  if (dropAt(event->position().toPoint(), *event->mimeData())) event->acceptProposedAction();
}

bool KeyPanel::dropAt(const QPoint& pos, const QMimeData& data) {
  const int key = keyAt(pos);
  if (key <= 0 || !data.hasFormat(kPluRowsMime)) return false;
  std::vector<int> rows;
  // Empty pieces are skipped, so an empty payload gives an empty list and nothing is assigned.
  for (const QByteArray& r : data.data(kPluRowsMime).split(','))
    if (!r.isEmpty()) rows.push_back(r.toInt());
  // Selecting the target first leaves the dropped-on key highlighted after the assignment.
  selectKey(key);
  emit rowsDropped(key, rows);
  return true;
}

// ---------------------------------------------------------------- page

KeysPage::KeysPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("tsht_Keys");
  Station& station = context_.station;

  auto* left = new QVBoxLayout;
  auto* top = new QHBoxLayout;
  edt_ScaleID = new QComboBox(this);
  edt_ScaleID->setObjectName("edt_ScaleID");
  auto* scaleLabel = new QLabel(msg(Id::str_cfg_lbl_ScaleID), this);
  scaleLabel->setBuddy(edt_ScaleID);
  top->addWidget(scaleLabel);
  top->addWidget(edt_ScaleID);
  chk_PLUKEYWordbreak = namedCheck("chk_PLUKEYWordbreak", Id::str_cfg_chk_PLUKEYWordbreak, this);
  chk_PLUKEYShowItemCode = namedCheck("chk_PLUKEYShowItemCode", Id::str_cfg_chk_PLUKEYShowItemCode, this);
  top->addWidget(chk_PLUKEYWordbreak);
  top->addWidget(chk_PLUKEYShowItemCode);
  top->addStretch(1);
  left->addLayout(top);

  pctrl_KEYSET = new QTabWidget(this);
  pctrl_KEYSET->setObjectName("pctrl_KEYSET");
  const Id layerCaptions[] = {Id::str_cfg_tab_KeyLayer1, Id::str_cfg_tab_KeyLayer2,
                              Id::str_cfg_tab_KeyLayer3};
  for (int l = 0; l < store::TPreKeySetItem::kLayers; ++l) {
    auto* p = new KeyPanel(pctrl_KEYSET);
    p->setObjectName(QString("bgp_KEYSET%1").arg(l + 1));
    // Each panel's lambdas capture its layer number, offset by kFirstLayer, rather than its tab
    // index.
    const int layer = l + store::TPreKeySetItem::kFirstLayer;
    connect(p, &KeyPanel::rowsDropped, this, [this, layer, &station](int key, std::vector<int> rows) {
      station.runCommand([&] { assignRows(layer, key, rows); });
    });
    connect(p, &KeyPanel::keyDoubleClicked, this,
            [this, layer, &station](int key) { station.runCommand([&] { renameKey(layer, key); }); });
    connect(p, &KeyPanel::keyDeleted, this,
            [this, layer, &station](int key) { station.runCommand([&] { clearKey(layer, key); }); });
    panels_[static_cast<std::size_t>(l)] = p;
    pctrl_KEYSET->addTab(p, msg(layerCaptions[l]));
  }
  left->addWidget(pctrl_KEYSET, 1);

  auto* buttons = new QGridLayout;
  int placed = 0;
  // Buttons fill a grid five columns wide in creation order; the tenth, "打印", lands in row 1,
  // column 4.
  auto place = [&](QPushButton* b) {
    buttons->addWidget(b, placed / 5, placed % 5);
    ++placed;
  };
  auto button = [&](const char* name, Id caption, std::function<void()> action) {
    place(commandButton(context_, this, name, caption, std::move(action)));
  };
  button("btn_AutoDistKEYSET", Id::str_cfg_btn_AutoDistKEYSET, [this] { autoDistribute(); });
  button("btn_CopyKEYSET", Id::str_cfg_btn_CopyKEYSET, [this] {
    // Copying needs an existing set; a cancelled or blank answer does nothing and shows no
    // completion message.
    if (!selectedSet()) return;
    bool ok = false;
    const QString answer =
        QInputDialog::getText(this, msg(Id::str_cfg_input_copykeyset_caption),
                              msg(Id::str_cfg_input_copykeyset_prompt), QLineEdit::Normal, {}, &ok);
    if (!ok || answer.trimmed().isEmpty()) return;
    copyTo(answer);
    QMessageBox::information(this, window()->windowTitle(), msg(Id::str_message_copykeyset_completed));
  });
  button("btn_DeleteKEYSET", Id::str_caption_btn_delete, [this] { deleteSet(); });
  button("btn_DeleteAllKEYSET", Id::str_cfg_btn_DeleteAllKEYSET, [this] { deleteAllSets(); });
  button("btn_RefreshKEYSET", Id::str_cfg_btn_RefreshKEYSET, [this] { listScales(); });
  button("btn_DownloadKEYSET", Id::str_cfg_btn_Download,
         [this] { sendSettings(context_, jobs::jobClass<content::TDownloadKeysetThread>()); });
  button("btn_UploadKEYSET", Id::str_cfg_btn_Upload, [this] { upload(); });
  button("btn_SaveAsKEYSET", Id::str_displaylabel_savefileas, [this] {
    const QString name = chooseSaveFile(this, Id::str_cfg_filter_keyset);
    if (!name.isEmpty()) saveSets(name);
  });
  button("btn_OpenKEYSET", Id::str_caption_btn_open, [this] {
    const QString name = chooseOpenFile(this, Id::str_cfg_filter_keyset);
    if (!name.isEmpty()) openSets(name);
  });
  // "打印" opens its menu; Enter, Space and Alt+Down open it from the keyboard.
  btn_PrintKEYSET = new QPushButton(msg(Id::str_cfg_btn_Print), this);
  btn_PrintKEYSET->setObjectName("btn_PrintKEYSET");
  btn_PrintKEYSET->setAutoDefault(true);  // Enter opens the menu, not the window's default button
  btn_PrintKEYSET->installEventFilter(this);
  auto* printMenu = new QMenu(btn_PrintKEYSET);
  // Both menu entries share one handler, which differs only in the KeysPage member that builds the
  // sheet; the preview runs modally inside runCommand.
  const struct {
    const char* name;
    Id caption;
    KeySheet (KeysPage::*sheet)();
  } printings[] = {{"menu_Print", Id::str_cfg_btn_Print, &KeysPage::sheet},
                   {"menu_MergePrint", Id::str_cfg_menu_MergePrint, &KeysPage::mergedSheet}};
  for (const auto& p : printings) {
    QAction* action = printMenu->addAction(msg(p.caption));
    action->setObjectName(p.name);
    connect(action, &QAction::triggered, this, [this, sheetOf = p.sheet, &station] {
      station.runCommand([&] {
        KeySheetPreview preview((this->*sheetOf)(), this);
        preview.exec();
      });
    });
  }
  btn_PrintKEYSET->setMenu(printMenu);
  place(btn_PrintKEYSET);
  left->addLayout(buttons);

  auto* right = new QVBoxLayout;
  auto* filters = new QFormLayout;
  edt_ITEMCODE = namedEdit("edt_ITEMCODE", this);
  edt_PLUNAME = namedEdit("edt_PLUNAME", this);
  filters->addRow(msg(Id::str_displaylabel_plu_ITEMCODE), edt_ITEMCODE);
  filters->addRow(msg(Id::str_displaylabel_plu_PLUNAME), edt_PLUNAME);
  right->addLayout(filters);
  auto* clear = new QPushButton(msg(Id::str_cfg_btn_ClearSelection), this);
  clear->setObjectName("btn_ClearSelection");
  clear->setAutoDefault(false);
  right->addWidget(clear);
  plus = new KeyPluModel(this);
  grid_ScalePLU = new QTableView(this);
  grid_ScalePLU->setObjectName("grid_ScalePLU");
  grid_ScalePLU->setModel(plus);
  grid_ScalePLU->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_ScalePLU->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_ScalePLU->setDragEnabled(true);
  grid_ScalePLU->setDragDropMode(QAbstractItemView::DragOnly);
  grid_ScalePLU->horizontalHeader()->setStretchLastSection(true);
  grid_ScalePLU->verticalHeader()->hide();
  keepHeadingsWhole(grid_ScalePLU->horizontalHeader());
  right->addWidget(grid_ScalePLU, 1);

  auto* row = new QHBoxLayout(this);
  row->addLayout(left, 3);
  row->addLayout(right, 2);

  connect(edt_ScaleID, &QComboBox::currentIndexChanged, this,
          [this, &station] { station.runCommand([this] { scaleChanged(); }); });
  connect(edt_ITEMCODE, &QLineEdit::textChanged, plus, &KeyPluModel::filterByItemCode);
  connect(edt_PLUNAME, &QLineEdit::textChanged, plus, &KeyPluModel::filterByName);
  connect(clear, &QPushButton::clicked, grid_ScalePLU, &QTableView::clearSelection);
  // Panel captions include the item code but not the word-break setting, so only this box repaints
  // the panels.
  connect(chk_PLUKEYShowItemCode, &QCheckBox::toggled, this, [this] { fillPanels(); });
  // Double-click or Enter on a PLU: the selected key of the shown layer takes it.
  connect(grid_ScalePLU, &QTableView::doubleClicked, this, [this, &station](const QModelIndex& index) {
    station.runCommand([&] { assignToSelectedKey(index.row()); });
  });
  grid_ScalePLU->installEventFilter(this);
}

bool KeysPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == btn_PrintKEYSET && event->type() == QEvent::KeyPress) {
    const auto* press = static_cast<QKeyEvent*>(event);
    // Alt+Down opens the print menu; Enter and Space already open it because the button is
    // autoDefault and has a menu.
    if (press->key() == Qt::Key_Down && press->modifiers() & Qt::AltModifier) {
      btn_PrintKEYSET->showMenu();
      return true;
    }
  }
  if (watched == grid_ScalePLU && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Taken here, so the window's default button does not save.
      const QModelIndex current = grid_ScalePLU->currentIndex();
      // Assigns the grid's current row, which is not necessarily a selected row, to the selected
      // key of the visible layer.
      if (current.isValid()) context_.station.runCommand([&] { assignToSelectedKey(current.row()); });
      return true;
    }
  }
  return ConfigPage::eventFilter(watched, event);
}

void KeysPage::assignToSelectedKey(int row) {
  const int layer = layerShown();
  // A selectedKey of 0 means no key is selected, and nothing is assigned.
  if (const int key = panel(layer)->selectedKey()) assignRows(layer, key, {row});
}

void KeysPage::loadPage() {
  chk_PLUKEYWordbreak->setChecked(context_.config.PLUKEYWordbreak.load());
  chk_PLUKEYShowItemCode->setChecked(context_.config.PLUKEYShowItemCode.load());
  listScales();
}

void KeysPage::storePage() {
  context_.config.PLUKEYWordbreak = chk_PLUKEYWordbreak->isChecked();
  context_.config.PLUKEYShowItemCode = chk_PLUKEYShowItemCode->isChecked();
}

void KeysPage::listScales() {
  // Blocking signals keeps clear and addItem from firing scaleChanged once per item; it is called
  // once explicitly at the end instead.
  const QSignalBlocker quiet(edt_ScaleID);
  edt_ScaleID->clear();
  // A scale without a set shows empty panels; its set is made by the first
  // edit, so that a save never adds blank sets no one filled.
  for (const store::ScaleRecord& s : store::listScales(context_.station.database().mainConnection()))
    edt_ScaleID->addItem(QString::number(s.scaleNo), s.scaleNo);
  // With no scales, the index stays -1, and scaleChanged then shows empty panels and an empty PLU
  // list.
  if (edt_ScaleID->count() > 0) edt_ScaleID->setCurrentIndex(0);
  scaleChanged();
}

store::TPreKeySetItem* KeysPage::selectedSet() {
  if (edt_ScaleID->currentIndex() < 0) return nullptr;
  // Returns null when the scale has no set yet; it never creates one.
  return store::findKeySet(context_.config.KeySetItems, edt_ScaleID->currentData().toInt());
}

store::TPreKeySetItem* KeysPage::editableSet() {
  if (edt_ScaleID->currentIndex() < 0) return nullptr;
  // Unlike selectedSet, this creates the scale's set when missing, so the first assignment gives a
  // scale its set.
  return &content::keySetOfScale(context_.config.KeySetItems, edt_ScaleID->currentData().toInt());
}

// Tab index 0 maps to layer kFirstLayer.
int KeysPage::layerShown() const { return pctrl_KEYSET->currentIndex() + store::TPreKeySetItem::kFirstLayer; }

bool KeysPage::showItemCode() const { return chk_PLUKEYShowItemCode->isChecked(); }

// findData gives -1 for a scale not in the list, which clears the combo's selection.
void KeysPage::selectScale(int scaleNo) { edt_ScaleID->setCurrentIndex(edt_ScaleID->findData(scaleNo)); }

void KeysPage::scaleChanged() {
  fillPanels();
  // The scale's PLUs, whether or not it has a set yet.
  plus->setPlus(edt_ScaleID->currentIndex() >= 0
                    ? content::scalePlus(context_.station.database().mainConnection(),
                                         edt_ScaleID->currentData().toInt())
                    : std::vector<content::KeyPlu>{});
  // setPlus dropped the filter, so the typed filter is applied again; when both boxes hold text,
  // the name filter wins.
  if (!edt_PLUNAME->text().isEmpty())
    plus->filterByName(edt_PLUNAME->text());
  else if (!edt_ITEMCODE->text().isEmpty())
    plus->filterByItemCode(edt_ITEMCODE->text());
}

void KeysPage::fillPanels() {
  const store::TPreKeySetItem* set = selectedSet();
  for (int l = 0; l < store::TPreKeySetItem::kLayers; ++l) {
    const int layer = l + store::TPreKeySetItem::kFirstLayer;
    std::array<QString, content::kPanelKeys> captions;
    for (int k = 1; k <= content::kPanelKeys; ++k)
      captions[static_cast<std::size_t>(k - 1)] =
          set ? keyCaption(content::keyButtonCaption(*set, layer, k, showItemCode())) : QString("%1.").arg(k);
    panel(layer)->setCaptions(captions);
  }
}

void KeysPage::assignRows(int layer, int key, const std::vector<int>& rows) {
  store::TPreKeySetItem* set = editableSet();
  if (!set) return;
  for (int row : rows) {
    // Dropped rows fill consecutive keys from the target onward: rows 4, 7 and 9 dropped on key 10
    // go to keys 10, 11 and 12. Rows that would pass the last key are discarded.
    if (key > content::kPanelKeys) break;
    // Rows are positions in the filtered list; an out-of-range row is skipped without using up a
    // key.
    if (row < 0 || row >= plus->rowCount()) continue;
    content::assignKey(*set, layer, key++, plus->plu(row), showItemCode());
  }
  fillPanels();
}

void KeysPage::renameKey(int layer, int key) {
  store::TPreKeySetItem* set = selectedSet();
  if (!set) return;
  store::TPreKeySetItem::Layer& keys = *set->layer(layer);
  const auto index = static_cast<std::size_t>(key - 1);
  // Only keys that hold a PLU can be renamed; cancelling keeps the caption, and an empty answer is
  // stored as an empty caption.
  if (keys.PluNo[index] <= 0) return;
  bool ok = false;
  const QString name = QInputDialog::getText(this, msg(Id::str_message_input_pluname_caption),
                                             msg(Id::str_message_input_pluname_prompt), QLineEdit::Normal,
                                             qs(keys.Caption[index]), &ok);
  if (!ok) return;
  keys.Caption[index] = name.toStdString();
  fillPanels();
}

void KeysPage::clearKey(int layer, int key) {
  store::TPreKeySetItem* set = selectedSet();
  // key is 0 when Delete arrived with no key selected.
  if (!set || key <= 0) return;
  content::clearKey(*set, layer, key);
  fillPanels();
}

void KeysPage::autoDistribute() {
  store::TPreKeySetItem* set = editableSet();
  if (!set) return;
  const auto shown = plus->shownPlus();
  content::autoDistribute(*set, shown);
  fillPanels();
}

// Every listed scale number is handed over so that copyKeySet can resolve the answer against them.
void KeysPage::copyTo(const QString& answer) {
  const store::TPreKeySetItem* set = selectedSet();
  if (!set) return;
  std::vector<std::int32_t> scales;
  for (int i = 0; i < edt_ScaleID->count(); ++i) scales.push_back(edt_ScaleID->itemData(i).toInt());
  content::copyKeySet(context_.config.KeySetItems, set->ScaleNo, answer.toStdString(), scales);
}

void KeysPage::deleteSet() {
  const store::TPreKeySetItem* set = selectedSet();
  if (!set) return;
  auto& items = context_.config.KeySetItems;
  // set points into KeySetItems, so its distance from data() is its index. The pointer is not used
  // after the erase.
  items.erase(items.begin() + (set - items.data()));
  listScales();
}

void KeysPage::deleteAllSets() {
  context_.config.KeySetItems.clear();
  listScales();
}

void KeysPage::saveSets(const QString& fileName) {
  store::saveKeySetFile(systemFileName(fileName), context_.config.KeySetItems);
}

void KeysPage::openSets(const QString& fileName) {
  // The loaded file replaces the sets in memory; re-listing then shows the loaded set of the
  // current first scale.
  store::loadKeySetFile(systemFileName(fileName), context_.config.KeySetItems);
  listScales();
}

void KeysPage::upload() {
  if (edt_ScaleID->currentIndex() < 0) return;
  // The job fills a copy while the window waits; the keys' PLU numbers come
  // back, then their names from the PLU table.
  const std::int32_t scaleNo = edt_ScaleID->currentData().toInt();
  auto received = std::make_shared<store::TPreKeySetItem>();
  // The job starts from a copy of the existing set, or from a blank set carrying only the scale
  // number.
  if (const store::TPreKeySetItem* set = selectedSet()) *received = *set;
  received->ScaleNo = scaleNo;
  if (!context_.station
           .RunJobOnOneScale(jobs::jobClass<content::TUploadFileKeysetThread>(), link::kFileKeyset, received,
                             {})
           .succeeded)
    return;  // a failed receive keeps the set as it was (or none)
  // Only PLU numbers come from the scale. The set is created here if missing, and captions are
  // rebuilt from the PLU table's names, so the scale's own captions are not kept.
  store::TPreKeySetItem* set = &content::keySetOfScale(context_.config.KeySetItems, scaleNo);
  for (std::size_t l = 0; l < set->Layers.size(); ++l) set->Layers[l].PluNo = received->Layers[l].PluNo;
  store::Connection& c = context_.station.database().mainConnection();
  content::captionsFromPlus(*set, [&c](std::int32_t pluNo) { return content::pluName(c, pluNo); });
  fillPanels();
}

KeySheet KeysPage::sheet() {
  const store::TPreKeySetItem* set = selectedSet();
  // Without a set the sheet keeps KeySheet's defaults: blank keys at 15 pt, whatever font size is
  // configured.
  KeySheet s = set ? keySheetOf(*set, context_.config.PrintKeysFontSize.load(),
                                chk_PLUKEYWordbreak->isChecked(), showItemCode())
                   : KeySheet{};
  // As large as a key of the first panel.
  s.keySize = sheetKeySize(panel(store::TPreKeySetItem::kFirstLayer)->keySize());
  return s;
}

// Function-key captions from the context replace the PLU texts at their positions.
KeySheet KeysPage::mergedSheet() { return withFunctionKeys(sheet(), context_.functionKeyPanel); }

std::unique_ptr<ConfigPage> createKeysPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<KeysPage>(context, parent);
}

}  // namespace steelyard::gui
