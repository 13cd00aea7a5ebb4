// Where the program folder is, in the order the overrides take.
#include <gtest/gtest.h>

#include <fstream>

#include "core/store/data_folder.h"
#include "db_test_support.h"

namespace steelyard::store {
namespace {

using Origin = DataFolder::Origin;

// One row of the precedence table: the inputs given to resolve, and the root and origin it must
// choose from them.
struct FolderCase {
  const char* name;
  std::string explicitHome;
  std::optional<std::string> steelyardHome;
  bool executableWritable;
  bool executableHoldsData;  // station files or the portable marker
  std::optional<std::string> xdgDataHome;
  std::string expectedRoot;
  Origin expectedOrigin;
};

class DataFolderResolution : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolderResolution, TakesTheFirstSourceThatApplies) {
  const auto& tc = GetParam();
  DataFolderSources s;
  s.explicitHome = tc.explicitHome;
  s.steelyardHome = tc.steelyardHome;
  s.executableFolder = "/opt/steelyard/bin";
  s.xdgDataHome = tc.xdgDataHome;
  s.userHome = "/home/ann";
  // Both callbacks check that they are asked only about the executable folder, never about the
  // explicit, environment or XDG folders.
  s.isWritable = [&](const std::filesystem::path& p) {
    EXPECT_EQ(p, "/opt/steelyard/bin");
    return tc.executableWritable;
  };
  s.holdsStationData = [&](const std::filesystem::path& p) {
    EXPECT_EQ(p, "/opt/steelyard/bin");
    return tc.executableHoldsData;
  };
  const DataFolder folder = DataFolder::resolve(s);
  EXPECT_EQ(folder.root(), tc.expectedRoot);
  EXPECT_EQ(folder.origin(), tc.expectedOrigin);
}

// The cases walk the order. A non-empty explicit home comes first, then a non-empty environment
// home, then the executable folder when it is both writable and holds station data. After that
// comes an absolute XDG data home with steelyard appended (a relative one is passed over), and
// last userHome/.local/share/steelyard.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderResolution,
    ::testing::Values(
        FolderCase{"ExplicitBeatsAll", "/srv/shop", "/env/home", true, true, "/xdg", "/srv/shop", Origin::Explicit},
        FolderCase{"EnvironmentBeatsPortable", "", "/env/home", true, true, "/xdg", "/env/home", Origin::Environment},
        FolderCase{"EmptyEnvironmentIgnored", "", "", true, true, "/xdg", "/opt/steelyard/bin", Origin::Portable},
        FolderCase{"WritableExecutableFolderWithData", "", std::nullopt, true, true, "/xdg", "/opt/steelyard/bin",
                   Origin::Portable},
        // A program under /usr run as root finds its folder writable: that
        // alone does not make it a portable install.
        FolderCase{"WritableExecutableFolderWithoutData", "", std::nullopt, true, false, "/xdg", "/xdg/steelyard",
                   Origin::UserData},
        FolderCase{"XdgWhenNotWritable", "", std::nullopt, false, true, "/xdg", "/xdg/steelyard", Origin::UserData},
        FolderCase{"RelativeXdgIgnored", "", std::nullopt, false, false, "rel/xdg", "/home/ann/.local/share/steelyard",
                   Origin::UserData},
        FolderCase{"DefaultUserData", "", std::nullopt, false, false, std::nullopt, "/home/ann/.local/share/steelyard",
                   Origin::UserData}),
    [](const auto& info) { return std::string(info.param.name); });

// Every file lies directly under the root except the database, which sits in its DB subfolder.
TEST(DataFolder, NamesEveryFileAndCreatesItsFolders) {
  testing::TempFolder temp;
  DataFolderSources s;
  s.explicitHome = (temp.path() / "shop").string();
  const DataFolder folder = DataFolder::resolve(s);
  EXPECT_EQ(folder.configFile(), temp.path() / "shop" / "config.dat");
  EXPECT_EQ(folder.logoConfigFile(), temp.path() / "shop" / "logocfg.dat");
  EXPECT_EQ(folder.macFile(), temp.path() / "shop" / "mac.dat");
  EXPECT_EQ(folder.databaseFile(), temp.path() / "shop" / "DB" / "MainData.db");
  EXPECT_EQ(folder.languagesFolder(), temp.path() / "shop" / "Languages");
  // Creates the folders the named files need. The test checks the DB and Languages folders.
  folder.ensureFolders();
  EXPECT_TRUE(std::filesystem::is_directory(folder.databaseFolder()));
  EXPECT_TRUE(std::filesystem::is_directory(folder.languagesFolder()));
}

// No explicit or environment home is set, so the executable folder competes only with the XDG
// home.
TEST(DataFolder, ProgramFolderIsTheDataFolderOnlyWhenItHoldsStationData) {
  testing::TempFolder temp;
  DataFolderSources s;
  s.executableFolder = temp.path();
  s.xdgDataHome = (temp.path() / "xdg").string();
  // The empty temp folder holds no station data, so the XDG home wins.
  EXPECT_EQ(DataFolder::resolve(s).origin(), Origin::UserData);
  for (const std::filesystem::path name : {"config.dat", DataFolder::kPortableMarker}) {
    // Either file alone moves the root to the executable folder. It is removed again so the next
    // name is tested on its own.
    std::ofstream(temp.path() / name).put('x');
    EXPECT_EQ(DataFolder::resolve(s).root(), temp.path()) << name;
    std::filesystem::remove(temp.path() / name);
  }
}

}  // namespace
}  // namespace steelyard::store
