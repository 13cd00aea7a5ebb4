#pragma once
// Catalog texts as Qt strings, and the helpers the windows share for them.
#include <QString>
#include <string>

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
// True while Shift, Ctrl and Alt are all held.
bool allModifiersHeld();

}  // namespace steelyard::gui
