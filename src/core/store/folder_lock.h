#pragma once
// One writer at a time per data folder: an exclusive flock on the folder's
// lock file "data.lock", held for one load-change-save of a file in it
// (config.dat, credentials.dat, mac.dat, logocfg.dat, key set files), so that
// processes and threads working at once never lose each other's changes.
//
//   {
//     store::DataFolderLock lock(folder.root());
//     ... load the file, change it, save it ...
//   }
//
// For a settings component store::updateSettingsFile (settings_update.h) does
// exactly that. Hold the lock only for one load-change-save (milliseconds),
// never across a dialog or a transfer. Readers take no lock: files are
// replaced atomically, so a reader sees the old or the new file.
//
// The lock is per thread: two threads of one process exclude each other like
// two processes; a thread that already holds the lock of a folder may take it
// again (the inner scope shares the outer one's lock).
#include <filesystem>
#include <string>

namespace steelyard::store {

class DataFolderLock {
 public:
  static constexpr const char* kFileName = "data.lock";

  // Creates the folder (with its parents) and the lock file when missing,
  // then waits until the lock is free. Raises sys_file_create_error when
  // the folder or the lock file cannot be made.
  explicit DataFolderLock(const std::filesystem::path& folder);
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

 private:
  std::string key_;  // the folder, as the thread's list of held locks knows it
  int fd_ = -1;      // -1: an inner scope of a lock this thread holds
};

}  // namespace steelyard::store
