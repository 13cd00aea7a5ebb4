#include "gui/texts.h"

#include <QGuiApplication>
#include <QStringList>

namespace steelyard::gui {

QString qtFilters(const QString& pairs) {
  const QStringList parts = pairs.split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    filters << QString("%1 (%2)").arg(parts[i].section('(', 0, 0), patterns.replace(';', ' '));
  }
  return filters.join(";;");
}

QString qtFilterAt(const QString& pairs, int number) {
  const QStringList filters = qtFilters(pairs).split(";;");
  return number >= 1 && number <= filters.size() ? filters[number - 1] : QString();
}

QString qtDateTimePattern(const std::string& pattern) {
  QString out;
  const QString in = QString::fromStdString(pattern);
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i].toUpper();
    if (c == 'Y') out += 'y';
    else if (c == 'D') out += 'd';
    else if (c == 'N') out += 'm';
    else if (c == 'S') out += 's';
    else if (c == 'H') out += 'H';
    else if (c == 'M') out += 'M';
    else out += in[i];
  }
  return out;
}

bool allModifiersHeld() {
  const auto held = QGuiApplication::queryKeyboardModifiers();
  return (held & Qt::ShiftModifier) && (held & Qt::ControlModifier) && (held & Qt::AltModifier);
}

}  // namespace steelyard::gui
