/*
 * Picks the program folder from sources that can be injected. fromProcess() gathers the
 * environment, the executable's folder and the default folder tests. resolve() walks these in a
 * fixed order and returns the first that applies, together with its Origin. Empty environment
 * values count as unset throughout.
 */
#include "core/store/data_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace steelyard::store {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool writableByAccess(const fs::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

bool holdsStationFiles(const fs::path& folder) {
  // The origin does not matter here; this DataFolder only supplies the file paths to test.
  const DataFolder station(folder, DataFolder::Origin::Portable);
  // With an error code, a file whose existence cannot be checked counts as absent instead of
  // throwing.
  std::error_code ec;
  for (const fs::path& file : {station.configFile(), station.macFile(), station.databaseFile(),
                               folder / DataFolder::kPortableMarker})
    if (fs::exists(file, ec)) return true;
  return false;
}

}  // namespace

DataFolderSources DataFolderSources::fromProcess(std::string explicitHome) {
  DataFolderSources s;
  s.explicitHome = std::move(explicitHome);
  s.steelyardHome = environment("STEELYARD_HOME");
  s.xdgDataHome = environment("XDG_DATA_HOME");
  s.userHome = environment("HOME");
  std::error_code ec;
  // Relies on Linux's /proc; when the link cannot be read, executableFolder stays empty and
  // resolve() skips the portable choice.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) s.executableFolder = exe.parent_path();
  s.isWritable = writableByAccess;
  s.holdsStationData = holdsStationFiles;
  return s;
}

DataFolder::DataFolder(fs::path root, Origin origin) : root_(std::move(root)), origin_(origin) {}

DataFolder DataFolder::resolve(const DataFolderSources& s) {
  if (!s.explicitHome.empty()) return {fs::absolute(s.explicitHome), Origin::Explicit};
  if (s.steelyardHome && !s.steelyardHome->empty())
    return {fs::absolute(*s.steelyardHome), Origin::Environment};
  // Sources built by hand may leave these tests empty; the process defaults then stand in.
  const auto& writable = s.isWritable ? s.isWritable : writableByAccess;
  const auto& holdsData = s.holdsStationData ? s.holdsStationData : holdsStationFiles;
  if (!s.executableFolder.empty() && writable(s.executableFolder) && holdsData(s.executableFolder))
    return {s.executableFolder, Origin::Portable};
  // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
  if (s.xdgDataHome && fs::path(*s.xdgDataHome).is_absolute()) {
    return {fs::path(*s.xdgDataHome) / "steelyard", Origin::UserData};
  }
  // With no usable $HOME the folder falls under the current directory.
  const fs::path home = s.userHome && !s.userHome->empty() ? fs::path(*s.userHome) : fs::current_path();
  return {home / ".local" / "share" / "steelyard", Origin::UserData};
}

DataFolder DataFolder::locate(const std::string& explicitHome) {
  return resolve(DataFolderSources::fromProcess(explicitHome));
}

void DataFolder::ensureFolders() const {
  // create_directories also creates the root as a parent and raises filesystem_error on failure,
  // since no error code is passed.
  fs::create_directories(databaseFolder());
  fs::create_directories(languagesFolder());
}

}  // namespace steelyard::store
