#pragma once
// The station's translatable texts. Every identifier and its default text
// lives once, in mainconsts.def; code names a text by its identifier and
// translations address it by its qualified name ("mainconsts.<id>"). The
// identifiers come from a header generated from the catalog, so that a
// changed text does not rebuild every unit that names one.
#include <optional>
#include <string>
#include <string_view>

namespace steelyard::mainconsts {

enum class Id : int {
#include "core/i18n/mainconsts_ids.inc"
  Count_
};

// The current text of id: its translation when one is set, else the default.
std::string_view text(Id id);
std::string_view defaultText(Id id);
std::string_view name(Id id);                 // "err_read_record"
std::string qualifiedName(Id id);             // "mainconsts.err_read_record"
std::optional<Id> find(std::string_view nameOrQualifiedName);

// The catalog's texts follow the classic Format rules, in which %x prints
// upper-case hex ("E1"); this turns a text into the printf form fmt expects.
std::string printfFormat(std::string_view text);

// Replace one text (by the language manager); thread-safe against text().
void setTranslation(Id id, std::string translated);
void clearTranslations();

}  // namespace steelyard::mainconsts
