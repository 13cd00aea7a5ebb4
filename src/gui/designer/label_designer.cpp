/*
 * Runs the label designer window: an item palette, the label panel between two rulers, and an
 * element list with property editors, all showing the one layout owned by label_. Every edit is a
 * command pushed onto that layout's own undo stack, and the undo group exposes the stack as the
 * undo and redo actions. Both push and the stack's index signal lead to refresh, which rebuilds
 * the palette state, element list, properties, panel size, rulers and title from the layout. User
 * actions go through run, which shows any exception in an error box and refreshes. setLabel swaps
 * in a new layout with a fresh stack, so new, open and template actions each start an empty undo
 * history.
 */
#include "gui/designer/label_designer.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>

#include "core/labels/label_jobs.h"
#include "core/labels/label_templates.h"
#include "core/link/codec.h"
#include "core/link/memory_stream.h"
#include "gui/designer/item_palette.h"
#include "gui/designer/label_panel.h"
#include "gui/designer/label_ruler.h"
#include "gui/designer/move_item_command.h"
#include "gui/designer/place_item_command.h"
#include "gui/designer/property_panel.h"
#include "gui/designer/replace_content_command.h"
#include "gui/designer/set_property_command.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using labels::LabelKind;
using labels::TLabelItem;
using labels::TPrintLabelBasic;
using mainconsts::Id;

// The built-in templates are kept at the station's own protocol version.
struct Template {
  Id caption;
  LabelKind kind;
  std::string_view name;
};
// Each template is looked up by name among the built-in templates and read into a new layout of
// its kind.
constexpr Template kTemplates[] = {{Id::str_designer_template_total, LabelKind::Total, "XLBL56370TOTAL"},
                                   {Id::str_designer_template_sum, LabelKind::Sum, "XLBL56370SUM"}};

// The label-mode radio button with id i stands for kModes[i].
constexpr LabelKind kModes[] = {LabelKind::Plu, LabelKind::Total, LabelKind::Sum};

int modeOf(LabelKind kind) {
  // A kind missing from kModes gives 3, one past the end; button lookups with that id find no
  // button and are skipped.
  return static_cast<int>(std::find(std::begin(kModes), std::end(kModes), kind) - kModes);
}

}  // namespace

Tfrm_LabelDesigner::Tfrm_LabelDesigner(Station* station, QWidget* parent)
    : QMainWindow(parent),
      station_(station),
      renderer_(station ? station->logos() : nullptr),
      undoGroup_(new QUndoGroup(this)) {
  setObjectName("Tfrm_LabelDesigner");
  buildToolbar();
  setCentralWidget(buildCentre());
  buildShortcuts();
  // The window starts with a new PLU layout, which also creates the first undo stack.
  setLabel(labels::createLabel(LabelKind::Plu));
  resize(1100, 700);
}

Tfrm_LabelDesigner::~Tfrm_LabelDesigner() {
  // The filter from buildShortcuts sits on the application object, so it must be removed before
  // this window goes away.
  qApp->removeEventFilter(this);
  // A stack being cleared reports its index: nothing may listen by then.
  if (stack_) stack_->disconnect(this);
  // The panel and the callbacks must not reach a freed layout.
  if (label_) {
    label_->OnInvalidate = nullptr;
    label_->OnItemSelect = nullptr;
  }
}

// The window counts as changed only while its undo stack is away from the clean index, which each
// save sets.
bool Tfrm_LabelDesigner::isChanged() const { return stack_ && !stack_->isClean(); }

// ---- building ----------------------------------------------------------------------

void Tfrm_LabelDesigner::buildToolbar() {
  QToolBar* bar = addToolBar(msg(Id::str_caption_tbtn_LabelManager));
  bar->setObjectName("tbar_Designer");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->setMovable(false);
  // Each action runs its slot through run, so a thrown error becomes a message box instead of
  // leaving the slot.
  auto action = [this, bar](const char* name, Id caption, auto slot, bool visible = true) {
    QAction* a = bar->addAction(msg(caption));
    a->setObjectName(name);
    a->setVisible(visible);
    connect(a, &QAction::triggered, this, [this, slot] { run(slot); });
    return a;
  };
  // New uses the checked mode, or the first mode when none is checked (checkedId -1).
  tbtn_LabelNew = action("tbtn_LabelNew", Id::str_designer_new,
                         [this] { newLabel(kModes[std::max(0, rgrp_LabelMode->checkedId())]); });
  tbtn_LabelNew->setToolTip(msg(Id::str_designer_new_hint));
  auto* templates = new QMenu(this);
  for (int i = 0; i < static_cast<int>(std::size(kTemplates)); ++i) {
    QAction* t = templates->addAction(msg(kTemplates[i].caption));
    connect(t, &QAction::triggered, this, [this, i] { run([this, i] { newFromTemplate(i); }); });
    templateActions.append(t);
  }
  tbtn_LabelNew->setMenu(templates);
  // The tool button keeps its click for a new layout and opens the template menu from its arrow.
  if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(tbtn_LabelNew)))
    button->setPopupMode(QToolButton::MenuButtonPopup);
  tbtn_LabelSave = action("tbtn_LabelSave", Id::str_designer_save, [this] { saveLabel(); });
  tbtn_LabelSave->setShortcut(QKeySequence::Save);
  tbtn_LabelSaveAs = action("tbtn_LabelSaveAs", Id::str_designer_saveas, [this] { saveLabelAs(); });
  tbtn_LabelOpen = action("tbtn_LabelOpen", Id::str_designer_open, [this] { openLabel(); });
  tbtn_LabelOpen->setShortcut(QKeySequence::Open);
  bar->addSeparator();
  tbtn_DeleteItem = action("tbtn_DeleteItem", Id::str_designer_deleteitem, [this] { deleteSelected(); });
  tbtn_LoadTextFromConfig = action(
      "tbtn_LoadTextFromConfig", Id::str_designer_loadtext, [this] { loadTextsFromConfig(); }, false);
  tbtn_SaveTextToConfig = action(
      "tbtn_SaveTextToConfig", Id::str_designer_savetext, [this] { saveTextsToConfig(); }, false);
  bar->addSeparator();
  tbtn_LoadLabelFromScale = action("tbtn_LoadLabelFromScale", Id::str_designer_recvformat, [this] {
    receiveFromScale(jobs::jobClass<labels::TUploadPrintLabelThread>(), false);
  });
  tbtn_SaveLabelToScale = action("tbtn_SaveLabelToScale", Id::str_designer_sendformat, [this] {
    sendToScale(jobs::jobClass<labels::TDownloadPrintLabelThread>(), false);
  });
  tbtn_LoadLabelContextFromScale = action(
      "tbtn_LoadLabelContextFromScale", Id::str_designer_recvcontent,
      [this] { receiveFromScale(jobs::jobClass<labels::TUploadPrintLabelContextThread>(), true); }, false);
  tbtn_SaveLabelContextToScale = action(
      "tbtn_SaveLabelContextToScale", Id::str_designer_sendcontent,
      [this] { sendToScale(jobs::jobClass<labels::TDownloadPrintLabelContextThread>(), true); }, false);
  bar->addSeparator();
  btn_OpenLabelSource = action("btn_OpenLabelSource", Id::str_designer_opensource, [this] {
    const QString name = askFileName(false);
    if (!name.isEmpty()) openSourceFile(name);
  });
  btn_SaveLabelSource = action("btn_SaveLabelSource", Id::str_designer_savesource, [this] {
    const QString name = askFileName(true);
    if (!name.isEmpty()) saveSourceFile(name);
  });
  bar->addSeparator();

  auto* modeBox = new QGroupBox(msg(Id::str_designer_labelmode), bar);
  modeBox->setObjectName("rgrp_LabelMode");
  auto* modeRow = new QHBoxLayout(modeBox);
  modeRow->setContentsMargins(4, 0, 4, 0);
  rgrp_LabelMode = new QButtonGroup(modeBox);
  const Id modeCaptions[] = {Id::str_labeltype_plu, Id::str_labeltype_total, Id::str_labeltype_sum};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(msg(modeCaptions[i]), modeBox);
    rgrp_LabelMode->addButton(radio, i);
    modeRow->addWidget(radio);
  }
  connect(rgrp_LabelMode, &QButtonGroup::idClicked, this, [this](int id) {
    // Clicking the mode already shown does nothing, so no save question is asked.
    if (kModes[id] == label_->kind()) return;
    run([this, id] { newLabel(kModes[id]); });
    // A cancelled switch keeps the old type chosen.
    if (QAbstractButton* b = rgrp_LabelMode->button(modeOf(label_->kind()))) b->setChecked(true);
  });
  bar->addWidget(modeBox);
  bar->addSeparator();
  tbtn_Quit = action("tbtn_Quit", Id::str_designer_quit, [this] { close(); });
}

QWidget* Tfrm_LabelDesigner::buildCentre() {
  auto* split = new QSplitter(this);

  auto* paletteBox = new QGroupBox(msg(Id::str_designer_palette), split);
  palette = new ItemPalette(paletteBox);
  auto* paletteScroll = new QScrollArea(paletteBox);
  paletteScroll->setWidget(palette);
  paletteScroll->setWidgetResizable(true);
  (new QVBoxLayout(paletteBox))->addWidget(paletteScroll);

  // Rulers above and to the left; the label's corner one pixel right of and
  // below them.
  auto* sheet = new QWidget;
  // Column 0 and row 0 hold the rulers, and cell (1, 1) holds the panel. The stretch in column 2
  // and row 2 keeps the panel at its own size in the top-left corner.
  auto* grid = new QGridLayout(sheet);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);
  rulerX = new LabelRuler(Qt::Horizontal, msg(Id::str_designer_ruler_x), sheet);
  rulerY = new LabelRuler(Qt::Vertical, msg(Id::str_designer_ruler_y), sheet);
  pan_Label = new LabelPanel(renderer_, sheet);
  pan_Label->setObjectName("pan_Label");
  grid->addWidget(rulerX, 0, 1, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(rulerY, 1, 0, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(pan_Label, 1, 1, Qt::AlignLeft | Qt::AlignTop);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(2, 1);
  auto* sheetScroll = new QScrollArea(split);
  sheetScroll->setWidget(sheet);
  sheetScroll->setWidgetResizable(true);
  // Panel requests become edits through run, so a failed edit shows an error instead of escaping
  // the signal.
  connect(pan_Label, &LabelPanel::dropRequested, this,
          [this](int index, const QPoint& at) { run([=, this] { placeItem(index, at); }); });
  connect(pan_Label, &LabelPanel::moveRequested, this,
          [this](TLabelItem* item, const labels::TRect& to) { run([=, this] { moveItem(item, to); }); });
  connect(pan_Label, &LabelPanel::deleteRequested, this, [this] { run([this] { deleteSelected(); }); });

  auto* right = new QWidget(split);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  auto* itemsCaption = new QLabel(msg(Id::str_designer_elements), right);
  cbx_Items = new QComboBox(right);
  cbx_Items->setObjectName("cbx_Items");
  itemsCaption->setBuddy(cbx_Items);
  rightColumn->addWidget(itemsCaption);
  rightColumn->addWidget(cbx_Items);
  properties = new PropertyPanel;
  auto* propertyScroll = new QScrollArea(right);
  propertyScroll->setWidget(properties);
  propertyScroll->setWidgetResizable(true);
  // The properties fit the panel's width and scroll only down.
  propertyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rightColumn->addWidget(propertyScroll, 1);
  connect(cbx_Items, &QComboBox::activated, this, [this](int row) {
    // Each element entry carries its item's index in the layout as data, as set in refresh.
    const int index = cbx_Items->itemData(row).toInt();
    if (index >= 0 && index < label_->Count()) label_->setSelectedItem(&label_->Items(index));
  });
  connect(properties, &PropertyPanel::edited, this,
          [this](const QString& path, const QString& value, bool continuous) {
            // continuous marks an edit that is part of a series, such as a held nudge key, so the
            // series is one step to undo.
            run([=, this] { setProperty(path, value, continuous); });
          });

  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setStretchFactor(2, 0);
  // These are the starting widths of the palette, sheet and properties; only the sheet takes extra
  // width.
  split->setSizes({230, 600, 270});
  return split;
}

void Tfrm_LabelDesigner::buildShortcuts() {
  // The group's undo and redo actions follow whichever stack is active, and setLabel makes each
  // new layout's stack the active one.
  act_Undo = undoGroup_->createUndoAction(this, msg(Id::str_designer_undo));
  act_Undo->setShortcut(QKeySequence::Undo);
  act_Redo = undoGroup_->createRedoAction(this, msg(Id::str_designer_redo));
  act_Redo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
  addAction(act_Undo);
  addAction(act_Redo);
  // Shift/Ctrl + arrows reach the window before its controls (eventFilter).
  qApp->installEventFilter(this);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape first clears the selection. With nothing selected it closes the window, and closing
  // still asks about unsaved changes.
  connect(escape, &QShortcut::activated, this, [this] {
    if (label_->SelectedItem())
      label_->setSelectedItem(nullptr);
    else
      close();
  });
}

// ---- the layout and what shows it -------------------------------------------------

void Tfrm_LabelDesigner::setLabel(std::unique_ptr<TPrintLabelBasic> label, labels::LabelFileFormat format) {
  // The new stack is made first, and the old one is deleted only after the new layout is in place.
  auto* stack = new QUndoStack(undoGroup_);
  std::unique_ptr<TPrintLabelBasic> old = std::move(label_);
  QUndoStack* oldStack = stack_;
  if (old) {
    // The old layout's callbacks are cleared so nothing it does while being freed reaches this
    // window.
    old->OnInvalidate = nullptr;
    old->OnItemSelect = nullptr;
  }
  label_ = std::move(label);
  format_ = format;
  stack_ = stack;
  undoGroup_->setActiveStack(stack_);
  // The old stack's signals are cut before deletion, so its teardown triggers no refresh against
  // the new layout.
  if (oldStack) oldStack->disconnect(this);
  delete oldStack;  // its commands refer to the old layout
  // The old layout is freed last, after the stack whose commands refer to it.
  old.reset();

  label_->setSelectedItem(nullptr);
  label_->OnInvalidate = [this](const labels::TRect* area) {
    if (area) {
      // A changed area is repainted with a 4-pixel margin on each side. For example, a 10x10 area
      // at (20, 30) repaints 18x18 at (16, 26).
      pan_Label->invalidate(
          QRect(area->Left, area->Top, area->width(), area->height()).adjusted(-4, -4, 4, 4));
    } else if (refreshing_) {
      // During refresh, a whole-layout change only repaints, since refresh sets the panel size and
      // rulers itself.
      pan_Label->invalidate();
    } else {
      pan_Label->updateSize();  // invalidates it too
      // Outside refresh, the ruler lengths follow the layout's new size.
      rulerX->setLength(label_->XLength());
      rulerY->setLength(label_->YLength());
    }
  };
  label_->OnItemSelect = [this](TLabelItem* item) { itemSelected(item); };
  // Undo and redo refresh here; a push refreshes once itself.
  connect(stack_, &QUndoStack::indexChanged, this, [this] {
    // push sets pushing_, so a new command gets exactly one refresh, from push itself.
    if (!pushing_) refresh();
  });
  // Reaching or leaving the saved state changes only the modified mark.
  connect(stack_, &QUndoStack::cleanChanged, this, [this](bool clean) { setWindowModified(!clean); });
  pan_Label->setLabel(label_.get());
  palette->rebuild(*label_);
  // The mode radio follows the new layout's kind; a kind outside kModes checks none.
  if (QAbstractButton* b = rgrp_LabelMode->button(modeOf(label_->kind()))) b->setChecked(true);
  refresh();
}

void Tfrm_LabelDesigner::refresh() {
  // Re-entry is ignored, and itemSelected and OnInvalidate also check this flag while it is set.
  if (refreshing_) return;
  refreshing_ = true;
  // An undone placement takes its item off the label, and the selection with it.
  if (TLabelItem* selected = label_->SelectedItem(); selected && !selected->placed())
    label_->setSelectedItem(nullptr);
  palette->refresh(*label_);
  cbx_Items->clear();
  for (int i = 0; i < label_->Count(); ++i) {
    const TLabelItem& item = label_->Items(i);
    if (item.placed() && label_->IsDesignable(item, link::kStationProtocolVersion))
      cbx_Items->addItem(qs(item.Caption()), i);
  }
  // When the selection is not among the listed items, findData gives -1 and the combo box shows no
  // entry.
  cbx_Items->setCurrentIndex(cbx_Items->findData(label_->IndexOf(label_->SelectedItem())));
  properties->fill(label_.get(), label_->SelectedItem());
  pan_Label->updateSize();
  rulerX->setLength(label_->XLength());
  rulerY->setLength(label_->YLength());
  QString title = msg(Id::str_caption_tbtn_LabelManager);
  if (!label_->FileName().empty()) title += " - " + qs(label_->FileName());
  // [*] is where Qt shows the modified mark that setWindowModified sets.
  setWindowTitle(title + "[*]");
  setWindowModified(isChanged());
  refreshing_ = false;
}

void Tfrm_LabelDesigner::itemSelected(TLabelItem* item) {
  if (refreshing_) return;
  cbx_Items->setCurrentIndex(cbx_Items->findData(label_->IndexOf(item)));
  properties->fill(label_.get(), item);  // the layout invalidates the panel itself
}

void Tfrm_LabelDesigner::push(std::unique_ptr<QUndoCommand> command) {
  // Without a command the model kept its value: the editors show it again.
  if (command) {
    // The rollback resets pushing_ even if push throws, and while it is set the indexChanged
    // handler skips its refresh.
    const QScopedValueRollback<bool> pushing(pushing_, true);
    stack_->push(command.release());
  }
  refresh();
}

bool Tfrm_LabelDesigner::mayDrop() {
  if (!isChanged()) return true;
  // The box title is the window title without the modified placeholder.
  QMessageBox box(QMessageBox::Question, windowTitle().remove("[*]"), msg(Id::str_designer_ask_save),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  box.setObjectName("box_AskSave");
  box.setDefaultButton(QMessageBox::Yes);
  switch (box.exec()) {
    case QMessageBox::Yes:
      // Yes goes ahead only if the save succeeds; a cancelled Save As dialog or a failed write
      // keeps the layout.
      return saveLabel();
    case QMessageBox::No:
      return true;
    default:
      // Cancel, or closing the box, keeps the current layout.
      return false;
  }
}

void Tfrm_LabelDesigner::run(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
    // A failed command may leave editors showing values the layout does not hold, so everything is
    // shown again from the layout.
    refresh();
  }
}

void Tfrm_LabelDesigner::showError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, windowTitle().remove("[*]"), text, QMessageBox::Ok, this);
  box.setObjectName("box_Error");
  box.exec();
}

bool Tfrm_LabelDesigner::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses while an item is selected are considered; every other event passes on.
  if (event->type() != QEvent::KeyPress || !label_ || !label_->SelectedItem()) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter sees events for every window in the application, so keys aimed at other windows are
  // left alone.
  if (!widget || widget->window() != this) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods =
      key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Up || key->key() == Qt::Key_Right ||
                     key->key() == Qt::Key_Down;
  // Shift alone moves and Ctrl alone resizes; Alt, or both modifiers together, leave the key to
  // the widget.
  if (!arrow || (mods != Qt::ShiftModifier && mods != Qt::ControlModifier)) return false;
  run([this, k = key->key(), resize = mods == Qt::ControlModifier] { nudge(k, resize); });
  // Returning true consumes the key, so the focused control does not also act on the arrow.
  return true;
}

void Tfrm_LabelDesigner::closeEvent(QCloseEvent* event) {
  // Closing asks about unsaved changes, and Cancel keeps the window open.
  if (mayDrop())
    event->accept();
  else
    event->ignore();
}

// ---- layouts and files -------------------------------------------------------------

void Tfrm_LabelDesigner::newLabel(LabelKind kind) {
  if (!mayDrop()) return;
  // setLabel gives the new layout a fresh undo stack, so the old history goes with the old layout.
  setLabel(labels::createLabel(kind));
}

void Tfrm_LabelDesigner::newFromTemplate(int index) {
  const Template& t = kTemplates[index];
  // The save question comes before anything is read, so a cancel leaves everything unchanged.
  if (!mayDrop()) return;
  for (const labels::LabelTemplate& file : labels::builtInTemplates()) {
    if (file.name != t.name) continue;
    auto label = labels::createLabel(t.kind);
    // The record alone: the label number stays the layout's default.
    link::ByteReader r(file.sourceFile.subspan(link::kRecordHeadSize));
    label->ReadBinary(r, link::kStationProtocolVersion);
    setLabel(std::move(label));
    return;
  }
  // Reached only when no built-in template carries the name; run shows the error.
  throw Exception::fromCatalog(Id::err_label_template_unknown, std::string(t.name));
}

QString Tfrm_LabelDesigner::askFileName(bool save) {
  const QString filters = msg(Id::str_designer_filter);
  QFileDialog dialog(this, msg(save ? Id::str_designer_save : Id::str_designer_open), {}, qtFilters(filters));
  dialog.setObjectName("dlg_LabelFile");
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (save) dialog.setDefaultSuffix("DAT");
  // A cancelled dialog returns an empty name, which every caller treats as doing nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

bool Tfrm_LabelDesigner::saveLabel() {
  // A layout that has never been saved has no file name and goes through Save As.
  if (label_->FileName().empty()) return saveLabelAs();
  return saveFile(qs(label_->FileName()));
}

bool Tfrm_LabelDesigner::saveLabelAs() {
  const QString name = askFileName(true);
  return !name.isEmpty() && saveFile(name);
}

bool Tfrm_LabelDesigner::saveFile(const QString& name) {
  try {
    // The layout is written in the format held in format_, which is the format it was opened in.
    labels::saveLabelFile(*label_, name.toStdString(), format_);
  } catch (const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
    return false;
  }
  // Only after a successful write does the layout take the new name and the stack mark the saved
  // state, which clears the modified mark.
  label_->setFileName(name.toStdString());
  stack_->setClean();
  refresh();
  return true;
}

void Tfrm_LabelDesigner::openLabel() {
  if (!mayDrop()) return;
  const QString name = askFileName(false);
  if (!name.isEmpty()) openFile(name);
}

bool Tfrm_LabelDesigner::openFile(const QString& name) {
  std::unique_ptr<TPrintLabelBasic> loaded;
  labels::LabelFileFormat format;
  try {
    const link::MemoryStream file = link::MemoryStream::loadFromFile(name.toStdString());
    // The file's format is kept so that saveLabel writes the file back in the same format.
    format = labels::fileFormatOf(file.bytes());
    // Read aside: a damaged file leaves the current layout untouched.
    loaded = labels::loadLabel(file.bytes(), name.toStdString());
  } catch (const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
    return false;
  }
  // The loaded layout replaces the current one with a fresh undo history.
  setLabel(std::move(loaded), format);
  return true;
}

void Tfrm_LabelDesigner::openSourceFile(const QString& name) {
  run([&] {
    const link::MemoryStream file = link::MemoryStream::loadFromFile(name.toStdString());
    // Loading source text replaces the layout's content as one undoable command; run shows any
    // failure.
    push(ReplaceContentCommand::apply(*label_, [&] { label_->LoadSourceFromBytes(file.bytes()); }));
  });
}

void Tfrm_LabelDesigner::saveSourceFile(const QString& name) {
  // Saving source changes neither the file name nor the saved state.
  run([&] { labels::saveLabelFile(*label_, name.toStdString(), labels::LabelFileFormat::Source); });
}

// ---- edits -------------------------------------------------------------------------------

void Tfrm_LabelDesigner::placeItem(int index, const QPoint& at) {
  if (index < 0 || index >= label_->Count()) return;
  TLabelItem& item = label_->Items(index);
  // Items already placed, and items not designable at the station's protocol version, are not
  // placed; this covers a repeated drop of the same button.
  if (item.placed() || !label_->IsDesignable(item, link::kStationProtocolVersion)) return;
  // Negative drop coordinates are clamped to the label's left and top edges. For example, (-3, 12)
  // places the item at (0, 12).
  push(std::make_unique<PlaceItemCommand>(item, std::max(0, at.x()), std::max(0, at.y())));
  label_->setSelectedItem(&item);
}

void Tfrm_LabelDesigner::moveItem(TLabelItem* item, const labels::TRect& to) {
  // A move to the same rectangle pushes no command, so a click without dragging leaves the undo
  // history unchanged.
  if (!item || item->BoundsRect() == to) return;
  push(std::make_unique<MoveItemCommand>(*item, to));
}

void Tfrm_LabelDesigner::setProperty(const QString& path, const QString& value, bool continuous) {
  push(SetPropertyCommand::apply(*label_, path.toStdString(), value.toStdString(), continuous));
}

void Tfrm_LabelDesigner::deleteSelected() {
  // Deleting is a property edit that sets the item's Status to "[]" as one undoable command.
  if (TLabelItem* item = label_->SelectedItem()) setProperty(qs(item->Name() + ".Status"), "[]");
}

void Tfrm_LabelDesigner::nudge(int key, bool resize) {
  TLabelItem* item = label_->SelectedItem();
  if (!item) return;
  const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
  // Left and Up step by -1, Right and Down by +1. Horizontal keys change Left or Width, vertical
  // keys Top or Height.
  const int step = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1;
  const char* property = resize ? (horizontal ? "Width" : "Height") : (horizontal ? "Left" : "Top");
  const int now =
      resize ? (horizontal ? item->Width() : item->Height()) : (horizontal ? item->Left() : item->Top());
  // A step below zero is refused. For example, Shift+Left with Left at 0 leaves the item where it
  // is.
  if (now + step < 0) return;
  // A held key makes one step to undo.
  setProperty(qs(item->Name() + "." + property), QString::number(now + step), true);
}

// ---- scales and settings ------------------------------------------------------------------

void Tfrm_LabelDesigner::receiveFromScale(const jobs::JobClass& job, bool content) {
  labels::requireLabelJobAllowed(*label_, content);
  if (!station_) return;
  // The job reads into a copy; the result arrives as one undoable change.
  std::shared_ptr<TPrintLabelBasic> copy = label_->createSame();
  copy->Assign(*label_);
  // The job runs on one scale for the layout's file number, reading into the copy.
  const jobs::JobOutcome outcome =
      station_->RunJobOnOneScale(job, label_->FileNo(), jobs::JobValue(copy), {});
  // A job that did not succeed leaves the layout and the undo history unchanged.
  if (!outcome.succeeded) return;
  // The copy's contents replace the layout as a single undoable change.
  push(ReplaceContentCommand::apply(*label_, [&] { label_->Assign(*copy); }));
}

void Tfrm_LabelDesigner::sendToScale(const jobs::JobClass& job, bool content) {
  labels::requireLabelJobAllowed(*label_, content);
  if (!station_) return;
  // The job gets a copy, so later edits in the window do not change what is sent.
  std::shared_ptr<TPrintLabelBasic> copy = label_->createSame();
  copy->Assign(*label_);
  station_->RunJobOnSelectedScales(job, jobs::JobValue(copy), {});
}

namespace {

// The placed scale-text items of a PLU label with their settings entries.
template <class F>
void forEachSettingsText(TPrintLabelBasic& label, store::TXDBConfig& config, F&& each) {
  if (label.kind() != LabelKind::Plu) return;
  // The shop-name item pairs with the first shop-name entry.
  if (TLabelItem* shop = label.find("ShopName"); shop && shop->placed())
    each(*shop, config.ShopNameConfig.Items(0));
  for (std::size_t k = 1; k <= store::TTextConfigBasic::kCount; ++k) {
    // Text items below 10 are named with two digits. For example, k = 3 gives "Text03" and k = 12
    // gives "Text12", each paired with text entry k-1.
    TLabelItem* text = label.find((k < 10 ? "Text0" : "Text") + std::to_string(k));
    if (text && text->placed()) each(*text, config.TextConfig.Items(k - 1));
  }
}

}  // namespace

void Tfrm_LabelDesigner::loadTextsFromConfig() {
  if (!station_) return;
  push(ReplaceContentCommand::apply(*label_, [this] {
    forEachSettingsText(*label_, station_->config(), [](TLabelItem& item, const store::TTextItem& text) {
      // A stored font index outside the font-size names is not applied; the item keeps its font
      // but still takes the text.
      if (text.Font < store::kFontSizeNames.size()) item.setFont(static_cast<store::TFontSize>(text.Font));
      item.setAsString(text.Context);
    });
  }));
}

void Tfrm_LabelDesigner::saveTextsToConfig() {
  // Only PLU layouts carry these texts; forEachSettingsText makes the same check.
  if (!station_ || label_->kind() != LabelKind::Plu) return;
  forEachSettingsText(*label_, station_->config(), [](TLabelItem& item, store::TTextItem& text) {
    text.Font = static_cast<std::uint8_t>(item.Font());
    text.Context = item.AsString();
  });
  // The changed entries are saved at once. This change goes through no undo command.
  station_->saveConfig();
}

}  // namespace steelyard::gui
