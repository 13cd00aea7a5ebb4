#pragma once
// The program folder: config.dat, logocfg.dat, mac.dat, DB/MainData.db and
// Languages/. Chosen, first match wins: an explicit override (the CLI's
// --home), $STEELYARD_HOME, the executable's own folder when it is writable
// and already holds the station's data or the marker file
// "steelyard.portable" (a portable install; a program under /usr run as
// root must not fill /usr/bin), $XDG_DATA_HOME/steelyard,
// ~/.local/share/steelyard.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace steelyard::store {

// Everything the choice depends on, so that it can be made without touching
// the process environment.
struct DataFolderSources {
  std::string explicitHome;                  // empty: none
  std::optional<std::string> steelyardHome;  // $STEELYARD_HOME
  std::filesystem::path executableFolder;    // empty: unknown
  std::optional<std::string> xdgDataHome;    // $XDG_DATA_HOME
  std::optional<std::string> userHome;       // $HOME
  std::function<bool(const std::filesystem::path&)> isWritable;  // default: access(W_OK)
  // Default: the folder holds config.dat, mac.dat, DB/MainData.db or the
  // portable marker.
  std::function<bool(const std::filesystem::path&)> holdsStationData;

  // The real sources of this process (environment, /proc/self/exe).
  static DataFolderSources fromProcess(std::string explicitHome = {});
};

class DataFolder {
 public:
  enum class Origin { Explicit, Environment, Portable, UserData };
  static constexpr const char* kPortableMarker = "steelyard.portable";

  DataFolder(std::filesystem::path root, Origin origin);

  static DataFolder resolve(const DataFolderSources& sources);
  // resolve(DataFolderSources::fromProcess(explicitHome))
  static DataFolder locate(const std::string& explicitHome = {});

  const std::filesystem::path& root() const { return root_; }
  Origin origin() const { return origin_; }

  std::filesystem::path configFile() const { return root_ / "config.dat"; }
  std::filesystem::path logoConfigFile() const { return root_ / "logocfg.dat"; }
  std::filesystem::path macFile() const { return root_ / "mac.dat"; }
  std::filesystem::path databaseFolder() const { return root_ / "DB"; }
  std::filesystem::path databaseFile() const { return databaseFolder() / "MainData.db"; }
  std::filesystem::path languagesFolder() const { return root_ / "Languages"; }

  // Creates the folder, DB/ and Languages/ with any missing parents.
  void ensureFolders() const;

 private:
  std::filesystem::path root_;
  Origin origin_;
};

}  // namespace steelyard::store
