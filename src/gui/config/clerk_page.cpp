/*
 * A page that edits the clerks held in context_.config.CashierItems. lst_Clerk holds one row per
 * clerk, in the same order as the vector, so list row i is clerk i, and every change updates both
 * together. Selecting a row fills the four fields. Save parses the number and password and hands
 * the clerk to saveClerk, which adds or updates it by CID. Delete removes the clerk whose number
 * is in the field. The send and receive buttons run clerk jobs, and a successful receive reloads
 * the page.
 */
#include "gui/config/clerk_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/content/media_records.h"
#include "core/i18n/error.h"
#include "core/store/field_limits.h"
#include "gui/config/page_support.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// For example, CID 5 and name "Front" give "5(Front)".
QString listCaption(const store::TCashierItem& clerk) {
  return QString("%1(%2)").arg(clerk.CID).arg(qs(clerk.CNAME));
}

// The integer of a field; a text that is not one is refused naming the field.
std::int32_t integerOf(const QLineEdit* edit, Id caption) {
  bool ok = false;
  // Trimmed, so " 12 " parses. Empty text, "12a" and values out of int range fail.
  const int v = edit->text().trimmed().toInt(&ok);
  if (!ok) store::raiseNotANumber(caption, edit->text().toStdString());
  return v;
}

}  // namespace

ClerkPage::ClerkPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("page_Clerk");
  auto* outer = new QVBoxLayout(this);
  auto* box = new QGroupBox(msg(Id::str_cfgp_clerk_group), this);
  auto* row = new QHBoxLayout(box);
  lst_Clerk = new QListWidget(box);
  lst_Clerk->setObjectName("lst_Clerk");
  // Emits -1 when the list is cleared. showClerk ignores that row.
  connect(lst_Clerk, &QListWidget::currentRowChanged, this, [this](int r) { showClerk(r); });
  row->addWidget(lst_Clerk, 1);

  auto* column = new QVBoxLayout;
  auto* form = new QFormLayout;
  const struct {
    QLineEdit** edit;
    const char* name;
    Id caption;
  } fields[] = {{&edt_ClerkNo, "edt_ClerkNo", Id::str_cfgp_clerk_no},
                {&edt_ClerkPWD, "edt_ClerkPWD", Id::str_cfgp_clerk_pwd},
                {&edt_ClerkName, "edt_ClerkName", Id::str_cfgp_clerk_name},
                {&edt_ClerkJOBNO, "edt_ClerkJOBNO", Id::str_cfgp_clerk_jobno}};
  // Each entry writes the new edit into its member through the stored pointer.
  for (const auto& f : fields) {
    *f.edit = new QLineEdit(box);
    (*f.edit)->setObjectName(f.name);
    addRow(form, f.caption, *f.edit);
  }
  column->addLayout(form);
  auto* edits = new QHBoxLayout;
  edits->addWidget(
      commandButton(context_, box, "btn_AddClerk", Id::str_cfgp_clerk_new, [this] { emptyFields(); }));
  edits->addWidget(commandButton(context_, box, "btn_SaveClerk", Id::str_cfgp_clerk_save,
                                 [this] { btn_SaveClerkClick(); }));
  edits->addWidget(commandButton(context_, box, "btn_DeleteClerk", Id::str_cfgp_clerk_delete,
                                 [this] { btn_DeleteClerkClick(); }));
  edits->addWidget(commandButton(context_, box, "btn_ClearClerk", Id::str_cfgp_delete_all, [this] {
    // The config and the list are cleared together, so their rows stay aligned.
    context_.config.CashierItems.clear();
    lst_Clerk->clear();
    emptyFields();
  }));
  column->addLayout(edits);
  auto* transfer = new QHBoxLayout;
  transfer->addWidget(commandButton(context_, box, "btn_SendClerk", Id::str_cfgp_send_to_scale, [this] {
    sendSettings(context_, jobs::jobClass<content::TDownloadClerkThread>());
  }));
  transfer->addWidget(commandButton(context_, box, "btn_RecvClerk", Id::str_cfgp_receive_from_scale, [this] {
    const bool received =
        receiveSettings(context_, jobs::jobClass<content::TUploadClerkThread>(), link::kFileClerk,
                        [](store::TXDBConfig& window, const store::TXDBConfig& scale) {
                          // The copy began with the window's clerks, so those
                          // the scale does not hold are kept.
                          window.CashierItems = scale.CashierItems;
                        });
    // The list is reloaded only when the receive succeeded.
    if (received) loadPage();
  }));
  column->addLayout(transfer);
  column->addStretch(1);
  row->addLayout(column, 1);
  outer->addWidget(box);
}

void ClerkPage::loadPage() {
  lst_Clerk->clear();
  for (const auto& clerk : context_.config.CashierItems) lst_Clerk->addItem(listCaption(clerk));
  emptyFields();
}

void ClerkPage::showClerk(int row) {
  const auto& clerks = context_.config.CashierItems;
  // Rows outside the clerk vector, such as -1, change nothing.
  if (row < 0 || row >= static_cast<int>(clerks.size())) return;
  const auto& clerk = clerks[static_cast<std::size_t>(row)];
  edt_ClerkNo->setText(QString::number(clerk.CID));
  edt_ClerkPWD->setText(QString::number(clerk.PWD));
  edt_ClerkJOBNO->setText(qs(clerk.JOBNO));
  edt_ClerkName->setText(qs(clerk.CNAME));
}

void ClerkPage::emptyFields() {
  // Filling the form with "0" means saving it untouched stores nothing.
  edt_ClerkNo->setText("0");
  edt_ClerkPWD->setText("0");
  edt_ClerkName->clear();
  edt_ClerkJOBNO->clear();
}

void ClerkPage::btn_SaveClerkClick() {
  // Both numbers are parsed before the vector is touched, so bad text leaves the clerks unchanged.
  const store::TCashierItem clerk{integerOf(edt_ClerkNo, Id::str_cfgp_clerk_no),
                                  integerOf(edt_ClerkPWD, Id::str_cfgp_clerk_pwd),
                                  edt_ClerkName->text().toStdString(), edt_ClerkJOBNO->text().toStdString()};
  auto& clerks = context_.config.CashierItems;
  // If the vector grew, saveClerk added the clerk and a list row is appended. Otherwise, row i's
  // caption is refreshed in place.
  const std::size_t before = clerks.size();
  if (!content::saveClerk(clerks, clerk)) return;  // number 0 saves nothing
  // Each clerk whose CID matches gets its list row updated.
  for (std::size_t i = 0; i < clerks.size(); ++i) {
    if (clerks[i].CID != clerk.CID) continue;
    if (clerks.size() > before)
      lst_Clerk->addItem(listCaption(clerks[i]));
    else
      lst_Clerk->item(static_cast<int>(i))->setText(listCaption(clerks[i]));
  }
  emptyFields();
}

void ClerkPage::btn_DeleteClerkClick() {
  // A number that does not parse is refused before anything is removed.
  const std::int32_t cid = integerOf(edt_ClerkNo, Id::str_cfgp_clerk_no);
  auto& clerks = context_.config.CashierItems;
  for (std::size_t i = 0; i < clerks.size(); ++i) {
    if (clerks[i].CID != cid) continue;
    content::deleteClerk(clerks, cid);
    // Row i of the list is the clerk at index i, so the matching row is taken out and freed. Only
    // the first clerk with that number is handled.
    delete lst_Clerk->takeItem(static_cast<int>(i));
    emptyFields();
    return;
  }
}

std::unique_ptr<ConfigPage> createClerkPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<ClerkPage>(context, parent);
}

}  // namespace steelyard::gui
