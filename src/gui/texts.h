#pragma once
// Catalog texts as Qt strings, and the helpers the windows share for them.
#include <QString>
#include <string>

class QHeaderView;
class QListView;

#include "core/i18n/error.h"
#include "core/i18n/mainconsts.h"

namespace steelyard::gui {

inline QString msg(mainconsts::Id id) {
  const auto text = mainconsts::text(id);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QString qs(const std::string& text) { return QString::fromStdString(text); }

template <typename... Args>
QString trf(mainconsts::Id id, const Args&... args) {
  return QString::fromStdString(Exception::formatCatalog(id, args...));
}

// "DAT File(*.DAT)|*.DAT|..." -> the Qt filter list and its n-th (from 1) entry.
QString qtFilters(const QString& pairs);
QString qtFilterAt(const QString& pairs, int number);
// The environment's date and time patterns ("YYYY-MM-DD", "HH:NN:SS") as Qt patterns.
QString qtDateTimePattern(const std::string& pattern);
// Qt's own texts (standard buttons, print preview) in the station's
// language, from the translations Debian installs for Qt; English needs
// none. Replaces what an earlier call installed.
void installQtTranslations(const std::string& languageId);
// Keeps every heading of a grid whole: a column narrower than its heading in
// the header's font (sort arrow included) is widened, now and whenever the
// headings change.
void keepHeadingsWhole(QHeaderView* header);
// A caption of several words on two lines, broken at the space nearest its
// middle, for a button too narrow to show it on one.
QString twoLineCaption(const QString& caption);
// Lays a list out in `columns` equal columns filling its width, rows
// flowing left to right, whatever the number of items.
void showInColumns(QListView* list, int columns);
// True while Shift, Ctrl and Alt are all held.
bool allModifiersHeld();

}  // namespace steelyard::gui
