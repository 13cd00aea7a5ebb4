/*
 * A dialog that edits one record of one kind: a department, a group with its department, or a
 * scale with its address, description, enabled state and groups. The page index, clamped to 0..2,
 * decides which fields are built. Editing the number field and leaving it loads the record with
 * that number into the other fields, and Save writes the fields back through the store.
 * EditScaleData runs the dialog modally and reports whether any save succeeded.
 */
#include "gui/scale_manager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/store/dept_group_table.h"
#include "core/store/scale_table.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {
using mainconsts::Id;

// A number field's value; a text that is not a number counts as 0.
int numberIn(const QLineEdit* edit) { return edit->text().trimmed().toInt(); }

// Creates a named line edit in a new row of the form, with the caption as its label.
QLineEdit* field(QFormLayout* form, const char* name, Id caption) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  form->addRow(msg(caption), edit);
  return edit;
}
}  // namespace

Tfrm_ScaleManager::Tfrm_ScaleManager(store::Connection& connection, int page, int number, QWidget* parent)
    : QDialog(parent), connection_(connection), page_(std::clamp(page, 0, 2)) {
  setObjectName("frm_ScaleManager");
  setWindowTitle(msg(Id::str_caption_scalemanager));
  auto* layout = new QVBoxLayout(this);
  // Only the chosen page's widgets are created, so this constructor does not set the other pages'
  // pointer members.
  QWidget* body = page_ == Department ? departmentPage() : page_ == Group ? groupPage() : scalePage();
  layout->addWidget(body, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* save = new QPushButton(msg(Id::str_caption_btn_save), this);
  save->setObjectName("btn_Save");
  auto* close = new QPushButton(msg(Id::str_caption_btn_close_plain), this);
  close->setObjectName("btn_Close");
  buttons->addWidget(save);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // A store error is shown and the dialog stays open; savePage throws before it sets saved_.
  connect(save, &QPushButton::clicked, this, [this] {
    try {
      savePage();
    } catch (const std::exception& e) {
      QMessageBox::critical(this, QApplication::applicationName(), QString::fromUtf8(e.what()));
    }
  });

  QLineEdit* numberEdit = page_ == Department ? edt_DPTNO : page_ == Group ? edt_GRPNO : edt_SCALENO;
  // A number of 0 or less leaves the field empty, and loadPage then looks up number 0.
  if (number > 0) numberEdit->setText(QString::number(number));
  connect(numberEdit, &QLineEdit::editingFinished, this, &Tfrm_ScaleManager::loadPage);
  loadPage();
  // The department page has only two fields, hence the lower height.
  resize(520, page_ == Department ? 160 : 380);
}

Tfrm_ScaleManager::~Tfrm_ScaleManager() {
  // The number field loses its focus while the children go, after this
  // class's part is gone: it must not load a page into it then.
  for (QLineEdit* edit : {edt_DPTNO, edt_GRPNO, edt_SCALENO})
    if (edit) edit->disconnect(this);
}

QWidget* Tfrm_ScaleManager::departmentPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  edt_DPTNO = field(form, "edt_DPTNO", Id::str_caption_edt_DPTNO);
  edt_DPTNAME = field(form, "edt_DPTNAME", Id::str_caption_edt_DPTNAME);
  return page;
}

QWidget* Tfrm_ScaleManager::groupPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  edt_GRPNO = field(form, "edt_GRPNO", Id::str_caption_edt_GRPNO);
  edt_GRPNAME = field(form, "edt_GRPNAME", Id::str_caption_edt_GRPNAME);
  auto* box = new QGroupBox(msg(Id::str_caption_rgp_DEPT), page);
  box->setObjectName("rgp_DEPT");
  auto* grid = new QGridLayout(box);
  rgp_DEPT = new QButtonGroup(box);
  int i = 0;
  for (const auto& d : store::listDepartments(connection_)) {
    auto* radio = new QRadioButton(QString("%1 [%2]").arg(d.deptNo).arg(qs(d.name)), box);
    // Each button's id is its department number, which loadPage compares and savePage reads back.
    rgp_DEPT->addButton(radio, d.deptNo);
    // Example: the seventh department, i = 6, goes to row 2, column 0.
    grid->addWidget(radio, i / 3, i % 3);  // three columns
    ++i;
  }
  form->addRow(box);
  return page;
}

QWidget* Tfrm_ScaleManager::scalePage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  edt_SCALENO = field(form, "edt_SCALENO", Id::str_caption_edt_SCALENO);
  edt_ADDR = field(form, "edt_ADDR", Id::str_caption_edt_ADDR);
  edt_DSEC = field(form, "edt_DSEC", Id::str_caption_edt_DSEC);
  auto* box = new QGroupBox(msg(Id::str_caption_chk_Group), page);
  auto* boxLayout = new QVBoxLayout(box);
  chk_Group = new QListWidget(box);
  chk_Group->setObjectName("chk_Group");
  showInColumns(chk_Group, 3);
  for (const auto& g : store::listGroups(connection_)) {
    auto* item = new QListWidgetItem(QString("%1 [%2]").arg(g.groupNo).arg(qs(g.name)), chk_Group);
    // The group number travels in UserRole, so loading and saving need not parse the label.
    item->setData(Qt::UserRole, g.groupNo);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  boxLayout->addWidget(chk_Group);
  form->addRow(box);
  chk_IsValid = new QCheckBox(msg(Id::str_caption_chk_IsValid), page);
  chk_IsValid->setObjectName("chk_IsValid");
  form->addRow(chk_IsValid);
  return page;
}

void Tfrm_ScaleManager::loadPage() {
  switch (page_) {
    case Department: {
      const auto d = store::findDepartment(connection_, numberIn(edt_DPTNO));
      edt_DPTNAME->setText(d ? qs(d->name) : QString());
      break;
    }
    case Group: {
      const auto g = store::findGroup(connection_, numberIn(edt_GRPNO));
      edt_GRPNAME->setText(g ? qs(g->name) : QString());
      // An exclusive group does not let its checked button be unchecked, so exclusivity is off
      // while every button is set. This leaves none checked when no group is found or no button
      // matches its department.
      rgp_DEPT->setExclusive(false);
      for (QAbstractButton* b : rgp_DEPT->buttons()) b->setChecked(g && g->deptNo == rgp_DEPT->id(b));
      rgp_DEPT->setExclusive(true);
      break;
    }
    case Scale: {
      const auto s = store::findScale(connection_, numberIn(edt_SCALENO));
      edt_ADDR->setText(s ? qs(s->address) : QString());
      edt_DSEC->setText(s ? qs(s->description) : QString());
      chk_IsValid->setChecked(!s || s->enabled);  // a new scale starts enabled
      for (int i = 0; i < chk_Group->count(); ++i) {
        QListWidgetItem* item = chk_Group->item(i);
        const bool carried =
            s && std::find(s->groups.begin(), s->groups.end(), item->data(Qt::UserRole).toInt()) != s->groups.end();
        item->setCheckState(carried ? Qt::Checked : Qt::Unchecked);
      }
      break;
    }
  }
}

void Tfrm_ScaleManager::savePage() {
  switch (page_) {
    case Department:
      store::saveDepartment(connection_, {numberIn(edt_DPTNO), edt_DPTNAME->text().toStdString(), std::nullopt});
      break;
    case Group: {
      // checkedId() is -1 when no button is checked, and both that and 0 are saved as no
      // department.
      const int dept = rgp_DEPT->checkedId();
      store::saveGroup(connection_, {numberIn(edt_GRPNO), dept > 0 ? std::optional<int>(dept) : std::nullopt,
                                     edt_GRPNAME->text().toStdString(), std::nullopt});
      break;
    }
    case Scale: {
      store::ScaleRecord s;
      s.scaleNo = numberIn(edt_SCALENO);
      // Only the address is trimmed; the description is saved as typed.
      s.address = edt_ADDR->text().trimmed().toStdString();
      s.description = edt_DSEC->text().toStdString();
      s.enabled = chk_IsValid->isChecked();
      for (int i = 0; i < chk_Group->count(); ++i)
        if (chk_Group->item(i)->checkState() == Qt::Checked) s.groups.push_back(chk_Group->item(i)->data(Qt::UserRole).toInt());
      store::saveScale(connection_, s);
      break;
    }
  }
  // saved_ stays true after a later failed save, so the result reports whether any save went
  // through.
  saved_ = true;
}

bool EditScaleData(store::Connection& connection, int page, int number, QWidget* parent) {
  Tfrm_ScaleManager editor(connection, page, number, parent);
  // Closing through Close, the window or Escape still returns true if a save happened earlier.
  editor.exec();
  return editor.saved();
}

}  // namespace steelyard::gui
