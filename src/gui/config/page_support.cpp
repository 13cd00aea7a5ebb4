/*
 * Helpers shared by the settings pages. A send gives the station job a freshly allocated copy of
 * the settings or logos. A receive fills a separate copy and writes it back into the context only
 * after the job reports success. Buttons run their click through station.runCommand. Form rows
 * make the label the field's buddy, which lets captionOf find that label again and name the field
 * in an out-of-range error. The rest are widget factories, a key filter for digit-only edits, a
 * radio-button group and file dialog wrappers.
 */
#include "gui/config/page_support.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "gui/station.h"
#include "gui/texts.h"

namespace steelyard::gui {

using mainconsts::Id;

namespace {

// The filter is parented to the edit it watches, so it is destroyed with that edit. Returning true
// from eventFilter drops the event; returning false lets it through.
class DigitsOnlyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Only key presses are judged. For example, "5" passes, "a" is dropped, and Backspace passes
  // because its text is a control character below 0x20.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Return and Enter are swallowed before the edit receives them.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
    const QString text = key->text();
    // Shortcuts (Ctrl+C, Alt+letter) and keys without text pass.
    if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    // Only the first character of the key's text decides.
    const QChar c = text.at(0);
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;  // control characters
    return !(c >= '0' && c <= '9');
  }
};

}  // namespace

// The copy is filled through the property table's assign, and it is shared so the job can keep it
// after the caller returns.
std::shared_ptr<store::TXDBConfig> settingsCopy(const store::TXDBConfig& config) {
  auto copy = std::make_shared<store::TXDBConfig>();
  store::TXDBConfig::properties().assign(*copy, config);
  return copy;
}

// Only the Logos member is carried over.
std::shared_ptr<store::TLOGOConfig> logosCopy(const store::TLOGOConfig& logos) {
  auto copy = std::make_shared<store::TLOGOConfig>();
  copy->Logos = logos.Logos;
  return copy;
}

bool sendSettings(ConfigContext& context, const jobs::JobClass& job) {
  return context.station.RunJobOnSelectedScales(job, settingsCopy(context.config), {});
}

bool sendLogos(ConfigContext& context, const jobs::JobClass& job) {
  return context.station.RunJobOnSelectedScales(job, logosCopy(context.logos), {});
}

// The received copy starts from the current settings, so merge sees the window's values in any
// part the job leaves alone. On failure context.config is untouched.
bool receiveSettings(ConfigContext& context, const jobs::JobClass& job, std::uint8_t fileNo,
                     const SettingsMerge& merge) {
  const auto received = settingsCopy(context.config);
  if (!context.station.RunJobOnOneScale(job, fileNo, received, {}).succeeded) return false;
  merge(context.config, *received);
  return true;
}

// The whole Logos list is replaced, and only on success.
bool receiveLogos(ConfigContext& context, const jobs::JobClass& job) {
  const auto received = logosCopy(context.logos);
  if (!context.station.RunJobOnOneScale(job, link::kFileLogo, received, {}).succeeded) return false;
  context.logos.Logos = received->Logos;
  return true;
}

// The job writes into its own stream. A failure with an error text throws before image is touched.
// A failure without one still moves the stream's contents into image and returns false.
bool receiveImage(ConfigContext& context, const jobs::JobClass& job, std::uint8_t fileNo,
                  link::MemoryStream& image) {
  auto target = std::make_shared<link::MemoryStream>();
  const jobs::JobOutcome outcome = context.station.RunJobOnOneScale(job, fileNo, target, {});
  if (!outcome.succeeded && !outcome.lastError.empty())
    throw Exception::fromCatalog(Id::err_message_receive_failed, outcome.lastError);
  image = std::move(*target);
  return outcome.succeeded;
}

// setAutoDefault(false) stops the button becoming the default button when it has focus. The lambda
// holds the station by reference, and the connection's context is parent, so the connection ends
// with parent.
QPushButton* commandButton(ConfigContext& context, QWidget* parent, const char* name, Id caption,
                           std::function<void()> click) {
  auto* button = new QPushButton(msg(caption), parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, parent,
                   [&station = context.station, click = std::move(click)] { station.runCommand(click); });
  return button;
}

// The label is parented to the form's widget. Its buddy link is what captionOf searches for later.
QLabel* addRow(QFormLayout* form, Id caption, QWidget* field) {
  auto* label = new QLabel(msg(caption), form->parentWidget());
  label->setBuddy(field);
  form->addRow(label, field);
  return label;
}

// Searches every label in the field's top-level window, and the first buddy match wins. For
// example, "标签格式(&F):" becomes "标签格式" and "&Name: " becomes "Name". The regex strips "(&X)" groups
// and a lone "&", then trailing ':', full-width '：' and spaces are chopped.
QString captionOf(const QWidget* field) {
  for (const QLabel* label : field->window()->findChildren<QLabel*>()) {
    if (label->buddy() != field) continue;
    QString caption = label->text();
    caption.remove(QRegularExpression(R"(\(&.\)|&(?=.))"));
    while (caption.endsWith(':') || caption.endsWith(QChar(0xFF1A)) || caption.endsWith(' ')) caption.chop(1);
    return caption;
  }
  return {};
}

// Falls back to the property name when no label names the field.
void raiseFieldRefused(const QWidget* field, const char* property, const store::EValueRefused& refused) {
  const QString caption = captionOf(field);
  throw Exception::fromCatalog(Id::err_field_out_of_range,
                               caption.isEmpty() ? property : caption.toStdString(), refused.value,
                               refused.allowed);
}

QLineEdit* namedEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

QCheckBox* namedCheck(const char* name, Id caption, QWidget* parent) {
  auto* box = new QCheckBox(msg(caption), parent);
  box->setObjectName(name);
  return box;
}

void acceptDigitsOnly(QLineEdit* edit) { edit->installEventFilter(new DigitsOnlyFilter(edit)); }

// For example, " 42 " gives 42, while "", "4x" or a value beyond the long long range gives
// nullopt.
std::optional<long long> numberOf(const QString& text) {
  bool ok = false;
  const long long n = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<long long>(n) : std::nullopt;
}

// Button ids are the item positions from 0, so index() is -1 while no button is checked.
RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    buttons_->addButton(button, i);
    layout->addWidget(button);
  }
  // idToggled fires for both the button turned off and the one turned on. Emitting only for the
  // one turned on gives one indexChanged per change, including changes made through setIndex.
  connect(buttons_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) emit indexChanged(id);
  });
}

int RadioGroup::index() const { return buttons_->checkedId(); }

// An index with no button is ignored and the current choice stays.
void RadioGroup::setIndex(int index) {
  if (QAbstractButton* b = buttons_->button(index)) b->setChecked(true);
}

// The filter chosen in the dialog is written back into selectedFilter, but that value is not used
// afterwards.
QString chooseOpenFile(QWidget* parent, Id filters, int selected) {
  const QString pairs = msg(filters);
  QString selectedFilter = qtFilterAt(pairs, selected);
  return QFileDialog::getOpenFileName(parent, msg(Id::str_displaylabel_openfile), {}, qtFilters(pairs),
                                      &selectedFilter);
}

QString chooseSaveFile(QWidget* parent, Id filters) {
  return QFileDialog::getSaveFileName(parent, msg(Id::str_displaylabel_savefileas), {},
                                      qtFilters(msg(filters)));
}

// QFile::encodeName converts the name into the local 8-bit encoding.
std::string systemFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace steelyard::gui
