#pragma once
// Small pieces the settings pages share: the digits-only key filter of the
// numeric edits, a captioned group of radio buttons (a position setting),
// file choices and labelled rows.
#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QButtonGroup;
class QFormLayout;
class QLineEdit;

namespace steelyard::gui {

// Lets through the digits 0-9 and control keys other than Enter; every
// other key, Enter included, is dropped.
void acceptDigitsOnly(QLineEdit* edit);
// The whole number of an edit's text; nullopt when it is empty or no number.
std::optional<long long> numberOf(const QLineEdit* edit);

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

// The settings window's open-file dialog (its file-type list), with the
// given entry (from 1) chosen; empty when cancelled.
QString chooseConfigFile(QWidget* parent, int filterNumber);
// A file name as the system passes it to file calls (its code page).
std::string systemFileName(const QString& name);
// A line edit with its object name.
QLineEdit* namedEdit(const char* name, QWidget* parent);

}  // namespace steelyard::gui
