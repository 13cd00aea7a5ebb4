/*
 * Provides the helpers the settings pages share: a key filter for numeric edits, a whole-number
 * reader, a radio group that reports its checked position, the open-file dialog with a chosen file
 * type, and file-name conversion.
 */
#include "gui/config/config_widgets.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/texts.h"

namespace steelyard::gui {

namespace {

class DigitsOnlyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  // True drops the key. Enter is dropped before the modifier test, so Ctrl+Enter goes too; keys
  // with Ctrl or Alt, keys without text such as arrows, and control characters such as Backspace
  // pass; only the text's first character is tested against 0-9.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
    const QString text = key->text();
    // Shortcuts (Ctrl+C, Alt+letter) and keys without text pass.
    if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    const QChar c = text.at(0);
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;  // control characters
    return !(c >= '0' && c <= '9');
  }
};

}  // namespace

void acceptDigitsOnly(QLineEdit* edit) { edit->installEventFilter(new DigitsOnlyFilter(edit)); }

// Empty text, "4a" or a number beyond long long fail the conversion and give nullopt; " 42 " gives
// 42.
std::optional<long long> numberOf(const QLineEdit* edit) {
  bool ok = false;
  const long long n = edit->text().trimmed().toLongLong(&ok);
  return ok ? std::optional<long long>(n) : std::nullopt;
}

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    buttons_->addButton(button, i);
    layout->addWidget(button);
  }
  // idToggled fires for the button turned off as well; passing on only the checked one gives one
  // signal per change.
  connect(buttons_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) emit indexChanged(id);
  });
}

int RadioGroup::index() const { return buttons_->checkedId(); }

void RadioGroup::setIndex(int index) {
  // An index without a button is ignored; checking a different button emits indexChanged through
  // the toggle.
  if (QAbstractButton* b = buttons_->button(index)) b->setChecked(true);
}

QString chooseConfigFile(QWidget* parent, int filterNumber) {
  const QString pairs = msg(mainconsts::Id::str_cfg_filter_open);
  QString selected = qtFilterAt(pairs, filterNumber);
  return QFileDialog::getOpenFileName(parent, msg(mainconsts::Id::str_displaylabel_openfile), {},
                                      qtFilters(pairs), &selected);
}

std::string systemFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

QLineEdit* namedEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

}  // namespace steelyard::gui
