#pragma once
// What the settings pages share: starting their jobs through the main
// window (sends from a copy of the window's settings, receives into a
// private copy that is merged only when the job succeeded), buttons whose
// errors reach the error box, captioned form rows and the file dialogs.
#include <QString>
#include <functional>
#include <memory>

#include "core/i18n/mainconsts.h"
#include "core/jobs/job_class.h"
#include "core/link/memory_stream.h"
#include "core/link/scale_files.h"
#include "gui/config/config_page.h"

class QFormLayout;
class QLabel;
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
// succeeded. What arrived stays in `image` either way.
bool receiveImage(ConfigContext& context, const jobs::JobClass& job, std::uint8_t fileNo,
                  link::MemoryStream& image);

// A push button named `name`; a click runs `click` as a command of the main
// window (an error goes to its error box).
QPushButton* commandButton(ConfigContext& context, QWidget* parent, const char* name, mainconsts::Id caption,
                           std::function<void()> click);
// A row "caption: field" whose label is the field's buddy.
QLabel* addRow(QFormLayout* form, mainconsts::Id caption, QWidget* field);

// File dialogs with a catalog filter list; empty when cancelled.
QString chooseOpenFile(QWidget* parent, mainconsts::Id filter);
QString chooseSaveFile(QWidget* parent, mainconsts::Id filter);

// The integer of an edit's text, or `previous` when it is not one.
int numberOr(const QString& text, int previous);

}  // namespace steelyard::gui
