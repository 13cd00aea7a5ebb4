/*
 * Holds the message catalog: a constant table of identifier names and default texts generated from
 * mainconsts.def, and one optional translation slot per Id. text() reads a slot under a shared
 * lock and falls back to the default text, while setTranslation and clearTranslations take the
 * lock exclusively. find maps a plain or "mainconsts."-prefixed name back to its Id, and
 * printfFormat adapts a text's placeholders for fmt.
 */
#include "core/i18n/mainconsts.h"

#include <array>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace steelyard::mainconsts {
namespace {

struct Entry {
  std::string_view name;
  std::string_view text;
};

// Each MAINCONST(id, text) line of the .def becomes {"id", text}, so a row's position equals the
// numeric value of its Id.
constexpr Entry kTable[] = {
#define MAINCONST(id, text) {#id, text},
#include "core/i18n/mainconsts.def"
#undef MAINCONST
};
static_assert(std::size(kTable) == static_cast<size_t>(Id::Count_),
              "the generated identifiers are out of step with mainconsts.def");

struct Translations {
  std::shared_mutex lock;
  std::array<std::optional<std::string>, std::size(kTable)> texts;
};

// A function-local static is created on first use, and that creation is thread-safe.
Translations& translations() {
  static Translations t;
  return t;
}

constexpr std::string_view kPrefix = "mainconsts.";

}  // namespace

std::string_view defaultText(Id id) { return kTable[static_cast<size_t>(id)].text; }
std::string_view name(Id id) { return kTable[static_cast<size_t>(id)].name; }
std::string qualifiedName(Id id) { return std::string(kPrefix) + std::string(name(id)); }

std::string_view text(Id id) {
  auto& t = translations();
  std::shared_lock guard(t.lock);
  // Translations are set once at start-up and never removed while jobs run,
  // so the view stays valid after the lock is released.
  const auto& slot = t.texts[static_cast<size_t>(id)];
  return slot ? std::string_view(*slot) : defaultText(id);
}

std::optional<Id> find(std::string_view key) {
  // Both "err_read_record" and "mainconsts.err_read_record" find the same Id.
  if (key.starts_with(kPrefix)) key.remove_prefix(kPrefix.size());
  // The index is built once, on the first call; its keys view the constant table, so they never
  // dangle.
  static const auto index = [] {
    std::unordered_map<std::string_view, Id> m;
    for (size_t i = 0; i < std::size(kTable); ++i) m.emplace(kTable[i].name, static_cast<Id>(i));
    return m;
  }();
  auto it = index.find(key);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

// For each '%', the flag, width and precision characters are skipped and a following 'x' becomes
// 'X': "%2.2x" gives "%2.2X", while "%d" stays as it is.
std::string printfFormat(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '%') continue;
    size_t j = i + 1;
    while (j < out.size() && std::string_view("-+ #0123456789.*").find(out[j]) != std::string_view::npos) ++j;
    if (j < out.size() && out[j] == 'x') out[j] = 'X';
    // The loop's ++i then moves past the conversion character.
    i = j;  // also steps over the second '%' of "%%"
  }
  return out;
}

void setTranslation(Id id, std::string translated) {
  auto& t = translations();
  std::unique_lock guard(t.lock);
  t.texts[static_cast<size_t>(id)] = std::move(translated);
}

void clearTranslations() {
  auto& t = translations();
  std::unique_lock guard(t.lock);
  for (auto& slot : t.texts) slot.reset();
}

}  // namespace steelyard::mainconsts
