/*
 * Builds the scale-choice dialog in one of two modes and turns its ticks into a ScaleList. fill()
 * loads the enabled scales into scales_ and adds one list row per scale in the same order, so
 * chosen() can map a ticked row straight to scales_[row]. In multi mode a department or group tick
 * reaches listChanged, which ticks the matching groups or scales through setNamed; group ticks set
 * that way re-enter listChanged and pass on to scales. The filling_ and ticking_ flags keep
 * itemChanged handlers from reacting to ticks the code sets itself.
 */
#include "gui/scale_select.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/store/dept_group_table.h"
#include "core/store/scale_table.h"
#include "gui/texts.h"

namespace steelyard::gui {

namespace {

using mainconsts::Id;

// Remembered for the life of the process.
struct Remembered {
  // A row index, not a scale number: next time it ticks whatever scale sits in that row, and it is
  // ignored when the list has fewer rows; -1 means nothing remembered.
  int singleIndex = -1;
  // Written only by accept() in multi mode; fill() matches it by scaleNo, so it still finds scales
  // whose rows have moved.
  store::ScaleList multi;
};
// Function-local static, created on first use and kept until the process ends, shared by every
// dialog instance.
Remembered& remembered() {
  static Remembered r;
  return r;
}

constexpr int kNumberRole = Qt::UserRole;

QListWidget* checkList(QWidget* parent, const char* name, int columns) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  showInColumns(list, columns);
  list->setUniformItemSizes(true);
  return list;
}

// Items are checkable but not selectable, start unchecked and are appended, so row order equals
// the order of the source list; the number is kept in kNumberRole, not parsed from the text.
QListWidgetItem* addItem(QListWidget* list, int number, const QString& text) {
  auto* item = new QListWidgetItem(QString("%1=%2").arg(number).arg(text), list);
  item->setData(kNumberRole, number);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  return item;
}

QWidget* framed(const QString& title, QWidget* inner, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(inner);
  return box;
}

}  // namespace

Tfrm_SelectScaleList::Tfrm_SelectScaleList(store::Connection& connection, Mode mode, QWidget* parent)
    : QDialog(parent), connection_(connection), mode_(mode) {
  setObjectName("frm_SelectScaleList");
  setWindowTitle(msg(Id::str_caption_selectscale));
  auto* pages = new QTabWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages, 1);

  if (mode == Mode::Single) {
    auto* page = new QWidget;
    page->setObjectName("page_SelectSingle");
    chkl_SingleList = checkList(page, "chkl_SingleList", 1);
    auto* l = new QVBoxLayout(page);
    l->addWidget(chkl_SingleList);
    pages->addTab(page, msg(Id::str_caption_page_SelectSingle));
    connect(chkl_SingleList, &QListWidget::itemChanged, this, &Tfrm_SelectScaleList::singleClicked);
    resize(480, 360);
  } else {
    auto* page = new QWidget;
    page->setObjectName("page_SelectMulti");
    chkl_DepartmentList = checkList(page, "chkl_DepartmentList", 2);
    chkl_GroupList = checkList(page, "chkl_GroupList", 2);
    chkl_MultiList = checkList(page, "chkl_MultiList", 2);
    auto* l = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    top->addWidget(framed(msg(Id::str_caption_chkl_DepartmentList), chkl_DepartmentList, page));
    top->addWidget(framed(msg(Id::str_caption_chkl_GroupList), chkl_GroupList, page));
    l->addLayout(top, 1);
    l->addWidget(framed(msg(Id::str_caption_chkl_MultiList), chkl_MultiList, page), 1);
    auto* buttons = new QHBoxLayout;
    const struct {
      Id caption;
      QListWidget* list;
      bool checked;
    } all[] = {{Id::str_caption_btn_CheckAllDept, chkl_DepartmentList, true},
               {Id::str_caption_btn_UncheckAllDept, chkl_DepartmentList, false},
               {Id::str_caption_btn_CheckAllGroup, chkl_GroupList, true},
               {Id::str_caption_btn_UncheckAllGroup, chkl_GroupList, false},
               {Id::str_caption_btn_CheckAllScale, chkl_MultiList, true},
               {Id::str_caption_btn_UncheckAllScale, chkl_MultiList, false}};
    // Each button captures its list and state by value, so the lambdas do not refer to the local
    // table after the constructor returns.
    for (const auto& a : all) {
      auto* b = new QPushButton(msg(a.caption), page);
      buttons->addWidget(b);
      connect(b, &QPushButton::clicked, this, [this, list = a.list, checked = a.checked] { setAll(list, checked); });
    }
    l->addLayout(buttons);
    pages->addTab(page, msg(Id::str_caption_page_SelectMulti));
    for (QListWidget* list : {chkl_DepartmentList, chkl_GroupList})
      connect(list, &QListWidget::itemChanged, this, [this, list](QListWidgetItem* item) { listChanged(list, item); });
    resize(640, 520);
  }

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  auto* ok = new QPushButton(msg(Id::str_caption_btn_ok), this);
  ok->setObjectName("btn_OK");
  ok->setDefault(true);
  auto* close = new QPushButton(msg(Id::str_caption_btn_close), this);
  close->setObjectName("btn_Close");
  bottom->addWidget(ok);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  // Filled after the signals are connected; filling_ then keeps the remembered ticks from
  // cascading or moving the single tick.
  fill();
}

void Tfrm_SelectScaleList::fill() {
  const auto scales = store::listScales(connection_, store::ScaleFilter::EnabledOnly);
  // scales_ and the list rows come from the same scales vector, keeping row i and scales_[i] the
  // same scale.
  scales_ = store::toScaleList(scales);
  filling_ = true;
  if (mode_ == Mode::Single) {
    for (const auto& s : scales) addItem(chkl_SingleList, s.scaleNo, QString::fromStdString(store::selectionText(s)));
    const int index = remembered().singleIndex;
    // Out-of-range rows are skipped, e.g. a remembered row 5 with only 3 enabled scales now ticks
    // nothing.
    if (index >= 0 && index < chkl_SingleList->count()) chkl_SingleList->item(index)->setCheckState(Qt::Checked);
  } else {
    for (const auto& d : store::listDepartments(connection_)) addItem(chkl_DepartmentList, d.deptNo, qs(d.name));
    for (const auto& g : store::listGroups(connection_)) addItem(chkl_GroupList, g.groupNo, qs(g.name));
    for (const auto& s : scales) {
      auto* item = addItem(chkl_MultiList, s.scaleNo, QString::fromStdString(store::selectionText(s)));
      const auto& last = remembered().multi;
      // A remembered scale that is no longer enabled has no row, so it is silently dropped from
      // the new choice.
      if (std::any_of(last.begin(), last.end(), [&](const auto& e) { return e.scaleNo == s.scaleNo; }))
        item->setCheckState(Qt::Checked);
    }
  }
  filling_ = false;
}

void Tfrm_SelectScaleList::singleClicked(QListWidgetItem* item) {
  // The setCheckState calls below emit itemChanged again; ticking_ makes those nested calls return
  // at once.
  if (filling_ || ticking_) return;
  ticking_ = true;
  const int row = chkl_SingleList->row(item);
  // Clicking the chosen scale again keeps it ticked; another one replaces it.
  item->setCheckState(Qt::Checked);
  for (int i = 0; i < chkl_SingleList->count(); ++i)
    if (i != row) chkl_SingleList->item(i)->setCheckState(Qt::Unchecked);
  // Remembered on every click, even if the dialog is then closed without OK.
  remembered().singleIndex = row;
  ticking_ = false;
}

void Tfrm_SelectScaleList::setNamed(QListWidget* list, int number, bool checked) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(kNumberRole).toInt() == number)
      list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void Tfrm_SelectScaleList::listChanged(QListWidget* list, QListWidgetItem* item) {
  // Changes pass downwards only: department -> groups -> scales.
  if (filling_) return;
  const bool checked = item->checkState() == Qt::Checked;
  const int number = item->data(kNumberRole).toInt();
  // Setting a group tick here emits itemChanged on the group list, which re-enters listChanged and
  // passes the state to that group's scales.
  if (list == chkl_DepartmentList) {
    for (int group : store::groupsOfDepartment(connection_, number)) setNamed(chkl_GroupList, group, checked);
  } else if (list == chkl_GroupList) {
    for (int scale : store::scalesOfGroup(connection_, number)) setNamed(chkl_MultiList, scale, checked);
  }
}

void Tfrm_SelectScaleList::setAll(QListWidget* list, bool checked) {
  // On the department or group list each changed item emits itemChanged, so check-all cascades
  // downwards like a single tick.
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void Tfrm_SelectScaleList::setDepartmentChecked(int row, bool checked) {
  chkl_DepartmentList->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void Tfrm_SelectScaleList::setGroupChecked(int row, bool checked) {
  chkl_GroupList->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

store::ScaleList Tfrm_SelectScaleList::chosen() const {
  // Row i maps to scales_[i]; e.g. ticks on rows 0 and 2 return scales_[0] and scales_[2], in list
  // order.
  const QListWidget* list = mode_ == Mode::Single ? chkl_SingleList : chkl_MultiList;
  store::ScaleList out;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) out.push_back(scales_.at(static_cast<size_t>(i)));
  return out;
}

void Tfrm_SelectScaleList::accept() {
  // Single mode already stored its row in singleClicked; a cancelled multi dialog remembers
  // nothing.
  if (mode_ == Mode::Multi) remembered().multi = chosen();
  QDialog::accept();
}

std::optional<std::string> SelectOneScale(store::Connection& connection, QWidget* parent) {
  Tfrm_SelectScaleList dialog(connection, Tfrm_SelectScaleList::Mode::Single, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const auto chosen = dialog.chosen();
  // OK with nothing ticked is treated like a cancel.
  if (chosen.empty()) return std::nullopt;
  // Single mode keeps at most one tick, so front() is the only chosen scale.
  return chosen.front().address;
}

std::optional<store::ScaleList> SelectScales(store::Connection& connection, QWidget* parent) {
  Tfrm_SelectScaleList dialog(connection, Tfrm_SelectScaleList::Mode::Multi, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Unlike single mode, an accepted empty choice comes back as an empty list, not nullopt.
  return dialog.chosen();
}

void forgetScaleSelection() { remembered() = Remembered{}; }

}  // namespace steelyard::gui
