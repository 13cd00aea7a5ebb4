#pragma once
// Tfrm_LabelDesigner ("标签设计器"): edits one label layout at a time at one
// pixel per printer dot, keeps it in files on the PC and moves it to and
// from scales through the station's job runner.
//
// The layout is the only state: the panel, the palette, the combo box of
// placed items and the property panel are filled from it and repaint
// through its callbacks. Every edit is an undoable command on the layout's
// own undo stack; the stack's clean state is the "changed" flag that makes
// the window ask before a layout is dropped.
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

#include "core/jobs/job_class.h"
#include "core/labels/label_files.h"
#include "core/labels/print_label.h"
#include "render/label_renderer.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QUndoCommand;
class QUndoGroup;
class QUndoStack;

namespace steelyard::gui {

class Station;
class ItemPalette;
class LabelPanel;
class LabelRuler;
class PropertyPanel;

class Tfrm_LabelDesigner : public QMainWindow {
  Q_OBJECT
 public:
  // `station` runs the scale jobs and holds the program settings.
  explicit Tfrm_LabelDesigner(Station* station, QWidget* parent = nullptr);
  ~Tfrm_LabelDesigner() override;

  labels::TPrintLabelBasic& label() const { return *label_; }
  QUndoStack* undoStack() const { return stack_; }
  // Unsaved changes.
  bool isChanged() const;

  // ---- commands (the toolbar's, without their dialogs) ----
  // A new, empty layout of the kind (asks first when there are changes).
  void newLabel(labels::LabelKind kind);
  // Template 0 "小计标签模板(56*37)", 1 "统计标签模板(56*37)".
  void newFromTemplate(int index);
  bool saveLabel();
  bool saveLabelAs();
  void openLabel();
  // Reads a layout file of either kind; a file that cannot be read shows
  // the error and leaves the current layout as it was.
  bool openFile(const QString& name);
  bool saveFile(const QString& name);
  // Source label files: read into / written from the current layout.
  void openSourceFile(const QString& name);
  void saveSourceFile(const QString& name);
  void deleteSelected();
  void placeItem(int index, const QPoint& at);
  void moveItem(labels::TLabelItem* item, const labels::TRect& to);
  // A property of the layout's table ("ShopName.Font") set as a command;
  // `continuous` edits of one property merge into one step.
  void setProperty(const QString& path, const QString& value, bool continuous = false);
  void loadTextsFromConfig();
  void saveTextsToConfig();

  // ---- parts ----
  QAction *tbtn_LabelNew, *tbtn_LabelSave, *tbtn_LabelSaveAs, *tbtn_LabelOpen, *tbtn_DeleteItem,
      *tbtn_LoadTextFromConfig, *tbtn_SaveTextToConfig, *tbtn_LoadLabelFromScale, *tbtn_SaveLabelToScale,
      *tbtn_LoadLabelContextFromScale, *tbtn_SaveLabelContextToScale, *tbtn_Quit, *btn_OpenLabelSource,
      *btn_SaveLabelSource;
  QList<QAction*> templateActions;
  QButtonGroup* rgrp_LabelMode;
  ItemPalette* palette;
  LabelPanel* pan_Label;
  LabelRuler *rulerX, *rulerY;
  PropertyPanel* properties;
  QComboBox* cbx_Items;  // "标签元素"
  QAction *act_Undo, *act_Redo;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildToolbar();
  void buildShortcuts();
  QWidget* buildCentre();
  // Takes the layout: a fresh undo stack, callbacks, palette and combo box.
  void setLabel(std::unique_ptr<labels::TPrintLabelBasic> label,
                labels::LabelFileFormat format = labels::LabelFileFormat::ComponentStream);
  // After every change of the model: what shows it follows.
  void refresh();
  void itemSelected(labels::TLabelItem* item);
  void push(std::unique_ptr<QUndoCommand> command);
  // True when the current layout may be dropped (saved, or the user says so).
  bool mayDrop();
  void run(const std::function<void()>& command);
  void showError(const QString& text);
  // Shift moves the selected item a dot, Ctrl resizes it.
  void nudge(int key, bool resize);
  void receiveFromScale(const jobs::JobClass& job, bool content);
  void sendToScale(const jobs::JobClass& job, bool content);
  QString askFileName(bool save);

  Station* station_;
  render::LabelRenderer renderer_;
  std::unique_ptr<labels::TPrintLabelBasic> label_;
  labels::LabelFileFormat format_ = labels::LabelFileFormat::ComponentStream;
  QUndoGroup* undoGroup_;
  QUndoStack* stack_ = nullptr;
  bool refreshing_ = false;
  bool pushing_ = false;  // the stack's signals of a push do not refresh: the push does, once
};

}  // namespace steelyard::gui
