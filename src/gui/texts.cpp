/*
 * Converts filter lists and date-time patterns into Qt's forms, swaps the Qt translation that is
 * installed, and attaches layout behaviour to views. The view helpers connect to signals or
 * install event filters, so their effect follows later changes to the header or list, not only the
 * state at the time of the call.
 */
#include "gui/texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QStringList>
#include <QStyle>
#include <QTranslator>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace steelyard::gui {

QString qtFilters(const QString& pairs) {
  const QStringList parts = pairs.split('|');
  QStringList filters;
  // Parts are read in pairs, description then patterns, and a trailing unpaired part is dropped.
  // For example, "DAT File(*.DAT)|*.DAT;*.BAK" gives "DAT File (*.DAT *.BAK)", with the
  // description cut at its first parenthesis.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    filters << QString("%1 (%2)").arg(parts[i].section('(', 0, 0), patterns.replace(';', ' '));
  }
  return filters.join(";;");
}

QString qtFilterAt(const QString& pairs, int number) {
  const QStringList filters = qtFilters(pairs).split(";;");
  // The number counts from 1; 0, a negative number or one past the end gives an empty string.
  return number >= 1 && number <= filters.size() ? filters[number - 1] : QString();
}

QString qtDateTimePattern(const std::string& pattern) {
  QString out;
  const QString in = QString::fromStdString(pattern);
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i].toUpper();
    // Letters are matched in either case and written out in Qt's case, so "yyyy-mm-dd hh:nn:ss"
    // becomes "yyyy-MM-dd HH:mm:ss". Any other character is copied unchanged.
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

void installQtTranslations(const std::string& languageId) {
  // The static remembers the last translator installed so the next call can remove it. An empty or
  // English id, or a failed load, leaves no translator installed.
  static std::unique_ptr<QTranslator> installed;
  if (installed) QCoreApplication::removeTranslator(installed.get());
  installed.reset();
  const QLocale locale(QString::fromStdString(languageId));
  if (languageId.empty() || locale.language() == QLocale::English) return;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
}

namespace {

void fitHeadings(QHeaderView* header) {
  for (int i = 0; i < header->count(); ++i)
    if (header->sectionSize(i) < header->sectionSizeHint(i))
      header->resizeSection(i, header->sectionSizeHint(i));
}

// Sizes a list's grid cells to a share of its width on every resize.
class ColumnGrid : public QObject {
 public:
  ColumnGrid(QListView* list, int columns) : QObject(list), list_(list), columns_(columns) {
    list->viewport()->installEventFilter(this);
  }
  void apply() {
    // The list wraps as if its scroll bar were showing, whether it is or not,
    // and a row may not end flush with the edge.
    const int scrollBar = list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    // Two pixels per column are held back. With a 400-pixel viewport, a 16-pixel scroll bar and 3
    // columns, each cell is (400-16-6)/3 = 126 pixels wide, never less than 1.
    const int width = list_->viewport()->width() - scrollBar - 2 * columns_;
    list_->setGridSize(QSize(std::max(1, width / columns_), list_->fontMetrics().height() + 8));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) apply();
    // The event is passed on, not consumed, so the view still handles its own resize.
    return QObject::eventFilter(watched, event);
  }

 private:
  QListView* list_;
  int columns_;
};

}  // namespace

void keepHeadingsWhole(QHeaderView* header) {
  fitHeadings(header);
  QObject::connect(header, &QHeaderView::sectionCountChanged, header, [header] { fitHeadings(header); });
  // The model's signals are followed as well, because heading text can change while the section
  // count stays the same.
  if (QAbstractItemModel* model = header->model()) {
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, header,
                     [header] { fitHeadings(header); });
    QObject::connect(model, &QAbstractItemModel::modelReset, header, [header] { fitHeadings(header); });
  }
}

QString twoLineCaption(const QString& caption) {
  const qsizetype middle = caption.size() / 2;
  qsizetype best = -1;
  for (qsizetype i = caption.indexOf(' '); i >= 0; i = caption.indexOf(' ', i + 1))
    if (best < 0 || std::abs(i - middle) < std::abs(best - middle)) best = i;
  if (best < 0) return caption;
  QString lines = caption;
  lines[best] = '\n';
  return lines;
}

// The ColumnGrid is parented to the list, so it lives as long as the list does. It sizes the grid
// once at creation and again on every viewport resize.
void showInColumns(QListView* list, int columns) {
  list->setViewMode(QListView::ListMode);
  list->setFlow(QListView::LeftToRight);
  list->setWrapping(true);
  list->setResizeMode(QListView::Adjust);
  list->setMovement(QListView::Static);
  list->setTextElideMode(Qt::ElideRight);
  (new ColumnGrid(list, std::max(1, columns)))->apply();
}

bool allModifiersHeld() {
  const auto held = QGuiApplication::queryKeyboardModifiers();
  return (held & Qt::ShiftModifier) && (held & Qt::ControlModifier) && (held & Qt::AltModifier);
}

}  // namespace steelyard::gui
