#pragma once
// What the settings pages share: starting their jobs through the
// station (sends from a copy of the window's settings, receives into a
// private copy that is merged only when the job succeeded), buttons whose
// errors reach the error box, captioned form rows, named and digits-only
// edits with their numbers, a radio-button group, and the file dialogs.
#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/i18n/mainconsts.h"
#include "core/jobs/job_class.h"
#include "core/link/memory_stream.h"
#include "core/link/scale_files.h"
#include "core/store/property_table.h"
#include "gui/config/config_page.h"

class QButtonGroup;
class QFormLayout;
class QLabel;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace steelyard::gui {

// A copy of the window's settings for a send: the job reads it on its own
// thread while the window goes on (and may close).
std::shared_ptr<store::TXDBConfig> settingsCopy(const store::TXDBConfig& config);
std::shared_ptr<store::TLOGOConfig> logosCopy(const store::TLOGOConfig& logos);

// Sends from a copy of the window's settings (logos: of its logo settings)
// to the scales the user chooses; false when the choice was cancelled.
bool sendSettings(ConfigContext& context, const jobs::JobClass& job);
bool sendLogos(ConfigContext& context, const jobs::JobClass& job);

// Receives from the scale the user chooses into a copy of the window's
// settings; only when the job succeeded, `merge` copies the received part
// into the window's settings, and true is returned.
using SettingsMerge = std::function<void(store::TXDBConfig& window, const store::TXDBConfig& received)>;
bool receiveSettings(ConfigContext& context, const jobs::JobClass& job, std::uint8_t fileNo,
                     const SettingsMerge& merge);
bool receiveLogos(ConfigContext& context, const jobs::JobClass& job);
// Receives a whole file into `image` (emptied first); true when the job
// succeeded, false when the operator stopped it. A receive that failed
// raises its error, so the page shows it and keeps its lists.
bool receiveImage(ConfigContext& context, const jobs::JobClass& job, std::uint8_t fileNo,
                  link::MemoryStream& image);

// A push button named `name`; a click runs `click` as a command of the
// station (an error goes to its error box).
QPushButton* commandButton(ConfigContext& context, QWidget* parent, const char* name, mainconsts::Id caption,
                           std::function<void()> click);
// A row "caption: field" whose label is the field's buddy.
QLabel* addRow(QFormLayout* form, mainconsts::Id caption, QWidget* field);
// The caption of the label whose buddy is `field`, as shown without its
// mnemonic and colon ("标签格式"); empty when no label names it.
QString captionOf(const QWidget* field);
// Stores a typed text into a settings property; a value the property cannot
// take is refused naming the field by the caption the page shows.
[[noreturn]] void raiseFieldRefused(const QWidget* field, const char* property,
                                    const store::EValueRefused& refused);
template <typename T>
void storeTyped(const store::PropertyTable<T>& table, T& object, const char* property, const QString& text,
                const QWidget* field) {
  try {
    table.setText(object, property, text.toStdString());
  } catch (const store::EValueRefused& refused) {
    raiseFieldRefused(field, property, refused);
  }
}
// A line edit, a check box with its caption, each with its object name.
QLineEdit* namedEdit(const char* name, QWidget* parent);
QCheckBox* namedCheck(const char* name, mainconsts::Id caption, QWidget* parent);
// Lets through the digits 0-9 and control keys other than Enter; every
// other key, Enter included, is dropped.
void acceptDigitsOnly(QLineEdit* edit);
// The whole number of a text (blanks around it ignored); nullopt when it is
// empty or no number.
std::optional<long long> numberOf(const QString& text);

// A group box of radio buttons, one per item; index() is the position.
class RadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
  int index() const;
  void setIndex(int index);

 signals:
  void indexChanged(int index);

 private:
  QButtonGroup* buttons_;
};

// File dialogs titled "打开文件" and "另存为" over a catalog list of filters
// ("caption|pattern|..."), the open dialog starting on entry `selected`
// (from 1); empty when cancelled.
QString chooseOpenFile(QWidget* parent, mainconsts::Id filters, int selected = 1);
QString chooseSaveFile(QWidget* parent, mainconsts::Id filters);
// A file name as the system passes it to file calls (its code page).
std::string systemFileName(const QString& name);

}  // namespace steelyard::gui
