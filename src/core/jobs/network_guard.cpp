/*
 * Turns a start address, end address and exclusion list into addresses, and runs one guard thread
 * per address. Each thread's online and offline events update that address's button and are passed
 * on through OnScaleChanged with the button's index. buttons_ and threads_ are read under mutex_.
 * Each start first stops the previous watch, which swaps both lists out under the lock and
 * terminates the threads outside it. Views are snapshots built from the button's flag and its
 * thread's counters.
 */
#include "core/jobs/network_guard.h"

#include <algorithm>
#include <charconv>

#include "core/i18n/error.h"

namespace steelyard::jobs {

namespace {

constexpr int kLowestHost = 0;
constexpr int kHighestHost = 255;

std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal number (sign allowed, surrounding blanks ignored) or the
// integer conversion error naming the text as given.
int toInt(std::string_view text) {
  std::string_view digits = trimmed(text);
  // from_chars accepts a leading minus but not a plus, so the plus is removed here: " +12 " reads
  // as 12.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole trimmed text must be a number: "12a" stops early and fails, as does an empty or
  // blank text.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    throw Exception::fromCatalog(mainconsts::Id::sys_convert_error, std::string(text));
  return value;
}

std::string_view afterLastDot(std::string_view address) {
  const auto dot = address.rfind('.');
  // Without a dot the whole text is the last part, so "7" gives 7.
  return dot == std::string_view::npos ? address : address.substr(dot + 1);
}

}  // namespace

std::vector<std::string> GuardRange::addresses() const {
  std::vector<std::string> out;
  for (int host = first; host <= last; ++host) {
    if (std::find(excluded.begin(), excluded.end(), host) != excluded.end()) continue;
    out.push_back(prefix + std::to_string(host));
  }
  return out;
}

GuardRange parseGuardRange(const std::string& startAddr, const std::string& endAddr,
                           const std::string& notInclude) {
  GuardRange range;
  // The clamp narrows rather than rejects: a start of -5 begins at 0 and an end of 300 stops at
  // 255.
  range.first = std::max(toInt(afterLastDot(startAddr)), kLowestHost);
  range.last = std::min(toInt(afterLastDot(endAddr)), kHighestHost);
  const auto dot = endAddr.rfind('.');
  // The prefix comes from the end address alone; the start address adds only its host number.
  range.prefix = dot == std::string::npos ? std::string() : endAddr.substr(0, dot + 1);
  std::string_view rest = notInclude;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (!trimmed(item).empty()) range.excluded.push_back(toInt(item));  // "16,,24" and a trailing comma are fine
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return range;
}

NetworkGuard::NetworkGuard(MainThreadDispatcher* dispatcher, std::string baseCaption, GuardTiming timing)
    : dispatcher_(dispatcher), baseCaption_(std::move(baseCaption)), caption_(baseCaption_), timing_(timing) {}

NetworkGuard::~NetworkGuard() { stop(); }

void NetworkGuard::startRange(const std::string& startAddr, const std::string& endAddr,
                              const std::string& notInclude) {
  stop();
  const GuardRange range = parseGuardRange(startAddr, endAddr, notInclude);
  watch(range.addresses());
}

void NetworkGuard::startList(const std::vector<std::string>& addresses) {
  stop();
  watch(addresses);
}

void NetworkGuard::watch(const std::vector<std::string>& addresses) {
  std::lock_guard lock(mutex_);
  for (const std::string& address : addresses) {
    auto button = std::make_shared<GuardButton>();
    button->Caption = address;
    auto thread = TGuardThread::Create(address, button, dispatcher_, timing_);
    // The index is the button's position, fixed at creation, and is what OnScaleChanged reports.
    const std::size_t index = buttons_.size();
    // The handlers see the button weakly (the button owns the thread) and
    // never take this model's lock: they may run on a guard thread while
    // stop() waits for them with the model's state already moved out.
    const std::weak_ptr<GuardButton> weakButton = button;
    auto report = [this, index, weakButton](bool online) {
      const auto target = weakButton.lock();
      if (!target) return;
      target->Online = online;
      if (OnScaleChanged) OnScaleChanged(index, viewOf(*target));
    };
    thread->OnOnline = [report](TGuardThread&) { report(true); };
    thread->OnOffline = [report](TGuardThread&) { report(false); };
    button->Thread = thread;
    buttons_.push_back(button);
    threads_.push_back(thread);
    // The thread starts only after its handlers and button are in place, so its first event finds
    // them set.
    thread->start();
  }
  // Only threads of this watch are counted, as stop emptied the list first: a range of 3 addresses
  // gives the base caption followed by "-3".
  caption_ = baseCaption_ + "-" + std::to_string(threads_.size());
}

void NetworkGuard::stop() {
  std::vector<std::shared_ptr<GuardButton>> buttons;
  std::vector<std::shared_ptr<TGuardThread>> threads;
  {
    std::lock_guard lock(mutex_);
    buttons.swap(buttons_);
    threads.swap(threads_);
  }
  // Outside the lock: terminate() waits for a handler that is running.
  for (const auto& thread : threads) thread->terminate();
}

std::string NetworkGuard::caption() const {
  std::lock_guard lock(mutex_);
  return caption_;
}

bool NetworkGuard::watching() const {
  std::lock_guard lock(mutex_);
  return !threads_.empty();
}

std::size_t NetworkGuard::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

GuardScaleView NetworkGuard::viewOf(const GuardButton& button) {
  GuardScaleView view;
  view.address = button.Caption;
  view.online = button.Online.load();
  if (button.Thread) {
    view.versionText = button.Thread->versionText();
    view.okCount = button.Thread->okCount();
    view.failCount = button.Thread->failCount();
  }
  return view;
}

std::vector<GuardScaleView> NetworkGuard::scales() const {
  std::lock_guard lock(mutex_);
  std::vector<GuardScaleView> out;
  out.reserve(buttons_.size());
  for (const auto& button : buttons_) out.push_back(viewOf(*button));
  return out;
}

std::vector<std::optional<bool>> NetworkGuard::reachability() const {
  std::lock_guard lock(mutex_);
  std::vector<std::optional<bool>> out;
  out.reserve(buttons_.size());
  for (const auto& button : buttons_) {
    const TGuardThread* thread = button->Thread.get();
    // A thread that has neither passed nor failed a check yet gives no value, so an unchecked
    // scale is not shown as off line.
    const bool checked = thread && thread->okCount() + thread->failCount() > 0;
    out.push_back(checked ? std::optional<bool>(button->Online.load()) : std::nullopt);
  }
  return out;
}

std::vector<std::shared_ptr<TGuardThread>> NetworkGuard::threads() const {
  std::lock_guard lock(mutex_);
  // Returns a copy of the list, so callers keep the threads alive even after stop clears it.
  return threads_;
}

}  // namespace steelyard::jobs
