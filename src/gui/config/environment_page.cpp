/*
 * Builds the environment page: ten format edits bound by index to the items of the settings'
 * Environment, buttons that send the formats to the selected scales, read them back, read the
 * scale's clock into a label and run the date-and-time download job, two read-only version fields
 * filled from one scale, and a language choice. loadPage and storePage move the formats between
 * the edits and context_.config; the language is read from and written to the station's language
 * manager instead, and written only when it changed.
 */
#include "gui/config/environment_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/content/documents.h"
#include "core/store/global_formats.h"
#include "gui/config/page_support.h"
#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// The edits in item order (the order of store::GlobalFormats).
struct FormatEdit {
  const char* name;
  Id caption;
};
// Sized by the item count, so an entry left out would leave a null name; position i here is
// Environment item i, which loadFormats and storePage rely on.
constexpr std::array<FormatEdit, store::TEnvironment::kItemCount> kFormatEdits{{
    {"edt_DateFormat", Id::str_cfgp_env_dateformat},
    {"edt_TimeFormat", Id::str_cfgp_env_timeformat},
    {"edt_WeightFormat", Id::str_cfgp_env_weightformat},
    {"edt_QuantityFormat", Id::str_cfgp_env_quantityformat},
    {"edt_CsprcFormat", Id::str_cfgp_env_csprcformat},
    {"edt_SlprcFormat", Id::str_cfgp_env_slprcformat},
    {"edt_AmountFormat", Id::str_cfgp_env_amountformat},
    {"edt_AmountSign", Id::str_cfgp_env_amountsign},
    {"edt_TaxFormat", Id::str_cfgp_env_taxformat},
    {"edt_AmountSignChr", Id::str_cfgp_env_amountsignchr},
}};

QLineEdit* readOnlyEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

EnvironmentPage::EnvironmentPage(ConfigContext& context, QWidget* parent) : ConfigPage(context, parent) {
  setObjectName("page_Environment");
  auto* column = new QVBoxLayout(this);

  auto* formats = new QGroupBox(msg(Id::str_cfgp_env_group), this);
  auto* formatsRow = new QHBoxLayout(formats);
  auto* form = new QFormLayout;
  // Each edit goes into formatEdits at its item's index, the slot loadFormats and storePage read.
  for (std::size_t i = 0; i < kFormatEdits.size(); ++i) {
    auto* edit = new QLineEdit(formats);
    edit->setObjectName(kFormatEdits[i].name);
    addRow(form, kFormatEdits[i].caption, edit);
    formatEdits[i] = edit;
  }
  formatsRow->addLayout(form, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(commandButton(context_, formats, "btn_DownloadEnvironment", Id::str_cfgp_send, [this] {
    sendSettings(context_, jobs::jobClass<content::TDownloadEnvironmentThread>());
  }));
  buttons->addWidget(commandButton(context_, formats, "btn_UploadEnvironment", Id::str_cfgp_receive,
                                   [this] { btn_UploadEnvironmentClick(); }));
  buttons->addWidget(commandButton(context_, formats, "btn_UploadScaleTime", Id::str_cfgp_env_receive_time,
                                   [this] { btn_UploadScaleTimeClick(); }));
  buttons->addWidget(
      commandButton(context_, formats, "btn_PhaseScaleTime", Id::str_cfgp_env_sync_time, [this] {
        // Runs the date-and-time download job on the scales the station has selected, with both
        // remaining arguments empty.
        context_.station.RunJobOnSelectedScales(
            jobs::jobClass<content::TDownloadEnvironmentCurrentDateTimeThread>(), {}, {});
      }));
  lbl_ScaleTime = new QLabel(formats);
  lbl_ScaleTime->setObjectName("lbl_ScaleTime");
  buttons->addWidget(lbl_ScaleTime);
  buttons->addStretch(1);
  formatsRow->addLayout(buttons);
  column->addWidget(formats);

  auto* versions = new QGroupBox(msg(Id::str_cfgp_version_group), this);
  auto* versionRow = new QHBoxLayout(versions);
  auto* versionForm = new QFormLayout;
  edt_VERSION = readOnlyEdit(versions, "edt_VERSION");
  edt_CVERSION = readOnlyEdit(versions, "edt_CVERSION");
  addRow(versionForm, Id::str_cfgp_version, edt_VERSION);
  addRow(versionForm, Id::str_cfgp_cversion, edt_CVERSION);
  versionRow->addLayout(versionForm, 1);
  versionRow->addWidget(commandButton(context_, versions, "btn_UploadVERSION", Id::str_cfgp_version_receive,
                                      [this] { btn_UploadVERSIONClick(); }),
                        0, Qt::AlignTop);
  column->addWidget(versions);

  auto* language = new QGroupBox(msg(Id::str_cfgp_language_group), this);
  auto* languageForm = new QFormLayout(language);
  edt_Language = new QComboBox(language);
  edt_Language->setObjectName("edt_Language");
  addRow(languageForm, Id::str_cfgp_language, edt_Language);
  column->addWidget(language);
  column->addStretch(1);
}

void EnvironmentPage::loadPage() {
  loadFormats();
  const auto manager = context_.station.languages();
  // The language the station runs in: the choice, else the locale's.
  const QString current = qs(manager.ReadCurrentLanguage(i18n::LanguageManager::localeDefaultLanguage()));
  edt_Language->clear();
  int selected = -1;
  for (const auto& entry : manager.ListLanguages()) {
    edt_Language->addItem(qs(entry.description), qs(entry.id));
    // The last entry of that ID wins when several share it.
    if (qs(entry.id).compare(current, Qt::CaseInsensitive) == 0) selected = edt_Language->count() - 1;
  }
  edt_Language->setCurrentIndex(selected);
  // Remembered so that storePage can tell whether the operator picked another entry.
  languageShown_ = selected;
}

void EnvironmentPage::loadFormats() {
  for (std::size_t i = 0; i < formatEdits.size(); ++i)
    formatEdits[i]->setText(qs(context_.config.Environment.Item(i)));
}

// Every format item is set from its edit as typed. The language is written only on a real change:
// loaded at entry 2 and switched to 0, the ID of entry 0 is written and languageShown_ becomes 0,
// so a second save through btn_Apply and then btn_OK writes nothing and shows no second message.
void EnvironmentPage::storePage() {
  for (std::size_t i = 0; i < formatEdits.size(); ++i)
    context_.config.Environment.SetItem(i, formatEdits[i]->text().toStdString());
  // Written only when the operator chose another: the page never turns the
  // locale's default into a stored choice.
  if (edt_Language->currentIndex() < 0 || edt_Language->currentIndex() == languageShown_) return;
  context_.station.languages().WriteCurrentLanguage(edt_Language->currentData().toString().toStdString());
  languageShown_ = edt_Language->currentIndex();
  QMessageBox::information(this, QApplication::applicationName(), msg(Id::str_message_language_restart));
}

void EnvironmentPage::btn_UploadEnvironmentClick() {
  // The lambda copies only the ten Environment items from the scale's settings into the window's;
  // the edits are reloaded only when receiveSettings reports success.
  const bool received =
      receiveSettings(context_, jobs::jobClass<content::TUploadFileEnvironmentThread>(),
                      link::kFileEnvironment, [](store::TXDBConfig& window, const store::TXDBConfig& scale) {
                        for (std::size_t i = 0; i < store::TEnvironment::kItemCount; ++i)
                          window.Environment.SetItem(i, scale.Environment.Item(i));
                      });
  if (received) loadFormats();
}

void EnvironmentPage::btn_UploadScaleTimeClick() {
  link::MemoryStream image;
  receiveImage(context_, jobs::jobClass<content::TUploadFileEnvironmentCurrentDateTimeThread>(),
               link::kFileEnvironment, image);
  const auto clock = content::scaleClockOf(image.bytes());
  // When scaleClockOf finds no clock, the label shows the not-set message instead of a time.
  if (!clock) {
    lbl_ScaleTime->setText(msg(Id::err_scale_clock_not_set));
    return;
  }
  // Built from the clock's fields; the casts turn them into the ints QDate and QTime take.
  const QDateTime shown(
      QDate(clock->date.year, static_cast<int>(clock->date.month), static_cast<int>(clock->date.day)),
      QTime(static_cast<int>(clock->time.hour), static_cast<int>(clock->time.minute),
            static_cast<int>(clock->time.second)));
  const auto& environment = context_.config.Environment;
  // Formatted with the date and time formats stored in context_.config, so a format typed in the
  // edits but not yet stored does not apply; the two patterns are joined by a space.
  lbl_ScaleTime->setText(
      shown.toString(qtDateTimePattern(environment.Item(store::GlobalFormats::DateFormat)) + " " +
                     qtDateTimePattern(environment.Item(store::GlobalFormats::TimeFormat))));
}

void EnvironmentPage::btn_UploadVERSIONClick() {
  // Cleared first: if the job ends in an exception the fields stay empty rather than showing an
  // earlier scale's versions.
  edt_VERSION->clear();
  edt_CVERSION->clear();
  // The job fills this shared object; its fields are read once RunJobOnOneScale has returned.
  auto info = std::make_shared<content::TScaleVersionInfo>();
  context_.station.RunJobOnOneScale(jobs::jobClass<content::TUploadVERSIONThread>(), link::kFileSystemInfo,
                                    info, {});
  edt_VERSION->setText(qs(info->VERSION));
  edt_CVERSION->setText(qs(info->CVERSION));
}

std::unique_ptr<ConfigPage> createEnvironmentPage(ConfigContext& context, QWidget* parent) {
  return std::make_unique<EnvironmentPage>(context, parent);
}

}  // namespace steelyard::gui
