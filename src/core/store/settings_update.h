#pragma once
// Load-change-save of a settings file (config.dat, logocfg.dat, mac.dat)
// under the lock of the data folder that holds it (folder_lock.h):
//
//   store::updateSettingsFile<store::TXDBConfig>(folder.configFile(), [&](store::TXDBConfig& c) {
//     c.setProperty("Qty", "1");
//   });
//
// A fresh object is loaded from the file under the lock (defaults when the
// file is missing), the change edits it and it is saved, so a change that
// another process or thread made meanwhile is kept. A file that cannot be
// read or is damaged raises (sys_file_open_error, err_settings_file_damaged)
// and is left as it was; so does a change that raises, or one that gives a
// value its record cannot carry (PropertyTable::checkChanges); a save that
// fails, or whose file would not read back, raises err_settings_file_write.
// Returns the object as saved.
//
// The desktop keeps its settings object in memory for the whole run; it
// saves through LiveSettingsFile ("reload before save"), which keeps a copy
// of what was last loaded or saved and, under the lock, applies to a fresh
// load of the file only the properties the desktop itself changed since.
#include <filesystem>
#include <memory>
#include <string>

#include "core/i18n/error.h"
#include "core/store/audit_trail.h"
#include "core/store/folder_lock.h"
#include "core/store/transaction_guard.h"

namespace steelyard::store {

template <class T, class Change>
std::unique_ptr<T> updateSettingsFile(const std::filesystem::path& file, Change&& change) {
  DataFolderLock lock(file.parent_path());
  auto settings = std::make_unique<T>();
  settings->loadFromFileOrRaise(file.string());
  T loaded;
  T::properties().assign(loaded, *settings);
  change(*settings);
  T::properties().checkChanges(*settings, loaded);
  if (!settings->SaveToFile(file.string()))
    throw Exception::fromCatalog(mainconsts::Id::err_settings_file_write, file.string());
  return settings;
}

// The properties as `settings show` lists them (secrets masked).
template <class T>
SettingsListing settingsListing(const T& settings) {
  SettingsListing out;
  T::properties().list(settings, {}, [&](const std::string& name, const std::string& value) {
    out.emplace_back(name, value);
  });
  return out;
}

// As updateSettingsFile, with an audit row on `c` for every property the
// change moved, in one transaction with the save: a change or a save that
// fails leaves neither the file nor the trail changed.
template <class T, class Change>
std::unique_ptr<T> updateSettingsFileRecorded(Connection& c, const std::filesystem::path& file,
                                              Change&& change) {
  TransactionGuard tx(c);
  auto saved = updateSettingsFile<T>(file, [&](T& fresh) {
    const SettingsListing before = settingsListing(fresh);
    change(fresh);
    recordSettingsChanges(c, before, settingsListing(fresh));
  });
  tx.commit();
  return saved;
}

// A settings object (TXDBConfig, TLOGOConfig) kept live for the whole run,
// e.g. by the desktop's main window, while other processes may change its
// file. Main thread only; `live` must outlive this object.
template <class T>
class LiveSettingsFile {
 public:
  LiveSettingsFile(T& live, std::filesystem::path file)
      : live_(live), base_(std::make_unique<T>()), file_(std::move(file)) {}

  // Start-up: live and the remembered copy from the file, silently as
  // settings load (a missing or damaged file leaves the defaults).
  void load() {
    live_.LoadFromFile(file_.string());
    base_->LoadFromFile(file_.string());
  }

  // Under the lock: a fresh load of the file, the properties in which live
  // differs from the remembered copy taken from live, saved; then live and
  // the copy hold what was saved (so the window shows other processes'
  // changes too). Raises as updateSettingsFile; live is then unchanged.
  void save() {
    const auto saved = updateSettingsFile<T>(file_, [this](T& fresh) { T::properties().takeChanges(fresh, *base_, live_); });
    T::properties().assign(live_, *saved);
    T::properties().assign(*base_, *saved);
  }
  // The same, recording what it changed in the audit trail on `c`.
  void save(Connection& c) {
    const auto saved = updateSettingsFileRecorded<T>(
        c, file_, [this](T& fresh) { T::properties().takeChanges(fresh, *base_, live_); });
    T::properties().assign(live_, *saved);
    T::properties().assign(*base_, *saved);
  }

  const std::filesystem::path& file() const { return file_; }

 private:
  T& live_;
  std::unique_ptr<T> base_;
  std::filesystem::path file_;
};

}  // namespace steelyard::store
