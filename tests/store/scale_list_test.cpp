// Scales, departments and groups, the scale list and the address ranges.
#include <gtest/gtest.h>

#include "core/i18n/error.h"
#include "core/store/dept_group_table.h"
#include "core/store/scale_list.h"
#include "core/store/scale_table.h"
#include "core/store/scale_watermark.h"
#include "db_test_support.h"

namespace steelyard::store {
namespace {

using mainconsts::Id;
using testing::DatabaseTest;
using testing::messageOf;

// Builds the expected refusal through the same catalog formatter the code uses, so the test does
// not carry the message text itself.
std::string rangeError(const std::string& text) {
  return Exception::formatCatalog(Id::err_store_address_range_invalid, text);
}

// Builds the expected scales, numbered from fromNo with consecutive host parts: numbered(8,
// "192.168.1.", 11, 10) is scales 8 to 17 at .11 to .20.
ScaleList numbered(int fromNo, const std::string& prefix, int fromHost, int count) {
  ScaleList out;
  for (int i = 0; i < count; ++i) out.push_back({fromNo + i, prefix + std::to_string(fromHost + i)});
  return out;
}

// One address-range case: the largest scale number already stored, the typed range, and either the
// scales it adds or the refusal it raises.
struct RangeCase {
  const char* name;
  int existingLargest;  // 0: empty table
  const char* text;
  ScaleList added;
  std::string error;  // "" when none
};

// Each parameter runs on its own fresh database from DatabaseTest.
class AddressRange : public DatabaseTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(AddressRange, AddsTheRangeOrNothing) {
  const auto& tc = GetParam();
  // Seeding one scale numbered existingLargest makes the range continue after it: with 7 stored,
  // the range starts at scale 8.
  if (tc.existingLargest > 0) saveScale(conn(), {tc.existingLargest, "10.0.0.1", "", true, {}});
  const auto before = listScales(conn());

  ScaleList added;
  // When addAddressRange throws, added keeps its empty value, which is what every refused case
  // expects.
  const std::string error = messageOf([&] { added = addAddressRange(conn(), tc.text); });
  EXPECT_EQ(error, tc.error);
  EXPECT_EQ(added, tc.added);

  // The table holds what was there plus exactly the added scales, enabled
  // and without description.
  const auto after = listScales(conn());
  // On a refusal the sizes are equal, which shows nothing was added partway. The ASSERT also keeps
  // the loop below inside after.
  ASSERT_EQ(after.size(), before.size() + tc.added.size());
  for (size_t i = 0; i < tc.added.size(); ++i) {
    // The added scales are looked for after the ones already there, since their numbers are
    // larger.
    const auto& s = after[before.size() + i];
    EXPECT_EQ(s.scaleNo, tc.added[i].scaleNo);
    EXPECT_EQ(s.address, tc.added[i].address);
    EXPECT_EQ(s.description, "");
    EXPECT_TRUE(s.enabled);
  }
}

// The last argument names each instantiated case after its name field, so a failure reports the
// case by name.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressRange,
    ::testing::Values(
        RangeCase{"EmptyTable", 0, "192.168.1.11-20", numbered(1, "192.168.1.", 11, 10), ""},
        RangeCase{"AfterLargestSeven", 7, "192.168.1.11-20", numbered(8, "192.168.1.", 11, 10), ""},
        RangeCase{"SingleAddress", 0, "10.1.2.5-5", numbered(1, "10.1.2.", 5, 1), ""},
        RangeCase{"LeadingZerosDropped", 0, "192.168.001.011-012", numbered(1, "192.168.1.", 11, 2), ""},
        // Nothing is wrapped or silently skipped: every bad range is refused.
        RangeCase{"LastAbove255", 0, "10.0.0.250-260", {}, rangeError("10.0.0.250-260")},
        RangeCase{"BothAbove255", 0, "192.168.1.300-301", {}, rangeError("192.168.1.300-301")},
        RangeCase{"PrefixAbove255", 0, "192.300.1.1-2", {}, rangeError("192.300.1.1-2")},
        RangeCase{"LastBelowFirst", 0, "192.168.1.20-11", {}, rangeError("192.168.1.20-11")},
        RangeCase{"NoDot", 0, "11-20", {}, rangeError("11-20")},
        RangeCase{"NoDotNoDash", 0, "nodots", {}, rangeError("nodots")},
        RangeCase{"NoDash", 0, "192.168.1.11", {}, rangeError("192.168.1.11")},
        RangeCase{"FirstNotANumber", 0, "192.168.1.x-20", {}, rangeError("192.168.1.x-20")},
        RangeCase{"LastNotANumber", 0, "192.168.1.11-2o", {}, rangeError("192.168.1.11-2o")},
        RangeCase{"EmptyLast", 0, "192.168.1.11-", {}, rangeError("192.168.1.11-")}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored address is a dotted IPv4 address, parts 0..255 (leading zeros
// dropped), optionally with a port, then the "-" text the scale list cuts;
// a part above 255 is refused, never wrapped onto another scale's address.
TEST_F(DatabaseTest, ScaleAddressesAreValidIPv4) {
  struct Case {
    const char* given;
    const char* stored;  // nullptr: refused
  };
  const Case cases[] = {
      {"192.168.1.11", "192.168.1.11"},  {"192.168.001.011", "192.168.1.11"}, {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"}, {"10.0.0.7-counter 2", "10.0.0.7-counter 2"},
      {"010.000.000.007-old", "10.0.0.7-old"},
      {"300.2.3.4", nullptr}, {"999.1.1.1", nullptr}, {"192.168.1.256", nullptr}, {"10.0.0.-1", nullptr},
      {"", nullptr},           {"-front", nullptr},  {"192.168.1", nullptr},     {"1.2.3.4.5", nullptr},
      {"192.168.1.x", nullptr}, {" 10.0.0.1", nullptr}, {"scale.example.com", nullptr},
      {"10.0.0.1:2000", "10.0.0.1:2000"}, {"10.0.0.1:02001-sim", "10.0.0.1:2001-sim"}, {"10.0.0.1:0", nullptr},
      {"10.0.0.1:65536", nullptr}, {"10.0.0.1:", nullptr},  {"300.0.0.1:2000", nullptr},
  };
  // Each case saves under its own scale number, so a refused address can be checked absent without
  // earlier cases in the way.
  int no = 0;
  for (const Case& c : cases) {
    ++no;
    const std::string error = messageOf([&] { saveScale(conn(), {no, c.given, "", true, {}}); });
    if (c.stored) {
      EXPECT_EQ(error, "") << c.given;
      // findScale is dereferenced only in the branch where the save raised nothing.
      EXPECT_EQ(findScale(conn(), no)->address, c.stored) << c.given;
    } else {
      EXPECT_EQ(error, Exception::formatCatalog(Id::err_store_address_invalid, c.given)) << c.given;
      // A refused address leaves no row for that number.
      EXPECT_EQ(findScale(conn(), no), std::nullopt) << c.given;
    }
  }
}

TEST_F(DatabaseTest, SelectionOffersEnabledScalesWithAddressCutAtFirstDash) {
  saveScale(conn(), {3, "192.168.1.3", "deli-counter", true, {}});
  saveScale(conn(), {1, "192.168.1.1", "bakery", true, {}});
  saveScale(conn(), {2, "192.168.1.2", "spare", false, {}});
  saveScale(conn(), {4, "192.168.1.4-old", "", true, {}});

  EXPECT_EQ(selectableScales(conn()),
            (ScaleList{{1, "192.168.1.1"}, {3, "192.168.1.3"}, {4, "192.168.1.4"}}));
  // selectionText joins address and description with a dash. Because the cut is at the first dash,
  // a description may itself contain dashes, as deli-counter does.
  EXPECT_EQ(selectionText(*findScale(conn(), 3)), "192.168.1.3-deli-counter");
  EXPECT_EQ(nameValue({3, "192.168.1.3"}), "3=192.168.1.3");
  // A disabled scale is still reached by its number (the scale tree).
  EXPECT_EQ(scaleAddress(conn(), 2), "192.168.1.2");
  // An unknown number gives nullopt instead of throwing.
  EXPECT_EQ(scaleAddress(conn(), 9), std::nullopt);
  EXPECT_EQ(listScales(conn()).size(), 4u);
}

TEST_F(DatabaseTest, NumbersAtOrBelowZeroAreRefusedAndNothingIsSaved) {
  // Numbers 0 and -1 are refused with the same catalog message for scales, departments and groups,
  // and the empty lists below show that none of them was stored.
  const std::string expected = Exception::formatCatalog(Id::err_no_error);
  for (int number : {0, -1}) {
    EXPECT_EQ(messageOf([&] { saveScale(conn(), {number, "192.168.1.1", "", true, {}}); }), expected);
    EXPECT_EQ(messageOf([&] { saveDepartment(conn(), {number, "肉类", {}}); }), expected);
    EXPECT_EQ(messageOf([&] { saveGroup(conn(), {number, {}, "猪肉", {}}); }), expected);
  }
  EXPECT_TRUE(listScales(conn()).empty());
  EXPECT_TRUE(listDepartments(conn()).empty());
  EXPECT_TRUE(listGroups(conn()).empty());
}

// Departments 1 and 2 carry groups 10, 11 and 20. Scale 1 is saved twice, and its second save
// replaces groups 11 and 10 with 20 alone.
TEST_F(DatabaseTest, ScaleGroupsAreReplacedOnSaveAndCascadeLookupsFollowThem) {
  saveDepartment(conn(), {1, "生鲜", {}});
  saveDepartment(conn(), {2, "熟食", 3});
  saveGroup(conn(), {10, 1, "水果", {}});
  saveGroup(conn(), {11, 1, "蔬菜", {}});
  saveGroup(conn(), {20, 2, "卤味", {}});
  saveScale(conn(), {1, "192.168.1.1", "", true, {11, 10}});
  saveScale(conn(), {2, "192.168.1.2", "", true, {10, 20}});
  saveScale(conn(), {1, "192.168.1.1", "", true, {20}});  // edit: groups replaced

  EXPECT_EQ(findScale(conn(), 1)->groups, std::vector<int>{20});
  // Index 1 is scale 2, and its groups come back in ascending order as 10, 20 whatever order they
  // were given in.
  EXPECT_EQ(listScales(conn())[1].groups, (std::vector<int>{10, 20}));
  EXPECT_EQ(groupsOfDepartment(conn(), 1), (std::vector<int>{10, 11}));
  // Scale 1 now carries 20, so both scales answer for that group. Group 11 lost its only scale
  // when scale 1's groups were replaced.
  EXPECT_EQ(scalesOfGroup(conn(), 20), (std::vector<int>{1, 2}));
  EXPECT_EQ(scalesOfGroup(conn(), 11), std::vector<int>{});
  EXPECT_EQ(findDepartment(conn(), 2)->font, 3);
  EXPECT_EQ(findGroup(conn(), 20)->deptNo, 2);
}

TEST_F(DatabaseTest, UnknownGroupOrDepartmentLeavesNothingHalfWritten) {
  saveDepartment(conn(), {1, "生鲜", {}});
  saveGroup(conn(), {10, 1, "水果", {}});
  saveScale(conn(), {1, "192.168.1.1", "old", true, {10}});

  // The unknown group 99 makes the whole save fail, so neither the new address nor the new group
  // list replaces the stored ones.
  EXPECT_EQ(messageOf([&] { saveScale(conn(), {1, "192.168.1.9", "new", true, {10, 99}}); }),
            Exception::formatCatalog(Id::err_store_group_not_found, 99));
  const auto kept = findScale(conn(), 1);
  EXPECT_EQ(kept->address, "192.168.1.1");
  EXPECT_EQ(kept->groups, std::vector<int>{10});

  // A group that names a missing department is refused and not stored.
  EXPECT_EQ(messageOf([&] { saveGroup(conn(), {11, 5, "蔬菜", {}}); }),
            Exception::formatCatalog(Id::err_store_dept_not_found, 5));
  EXPECT_EQ(findGroup(conn(), 11), std::nullopt);
}

// add refuses a number already stored, and edit and delete refuse one that is not. A refused call
// leaves the stored values as they were.
TEST_F(DatabaseTest, AddAndEditCheckWhetherTheNumberExists) {
  addScale(conn(), {5, "192.168.1.5", "", true, {}});
  EXPECT_EQ(messageOf([&] { addScale(conn(), {5, "192.168.1.6", "", true, {}}); }),
            Exception::formatCatalog(Id::err_store_scale_exists, 5));
  EXPECT_EQ(messageOf([&] { editScale(conn(), {6, "192.168.1.6", "", true, {}}); }),
            Exception::formatCatalog(Id::err_store_scale_not_found, 6));
  EXPECT_EQ(messageOf([&] { deleteScale(conn(), 6); }), Exception::formatCatalog(Id::err_store_scale_not_found, 6));
  addDepartment(conn(), {1, "a", {}});
  EXPECT_EQ(messageOf([&] { addDepartment(conn(), {1, "b", {}}); }),
            Exception::formatCatalog(Id::err_store_dept_exists, 1));
  EXPECT_EQ(messageOf([&] { editGroup(conn(), {3, {}, "c", {}}); }),
            Exception::formatCatalog(Id::err_store_group_not_found, 3));
  EXPECT_EQ(findScale(conn(), 5)->address, "192.168.1.5");
  EXPECT_EQ(findDepartment(conn(), 1)->name, "a");
}

TEST_F(DatabaseTest, DeletingAScaleTakesItsLinksAndWatermarkWithIt) {
  saveGroup(conn(), {10, {}, "水果", {}});
  saveGroup(conn(), {11, {}, "蔬菜", {}});
  saveScale(conn(), {1, "192.168.1.1", "", true, {10, 11}});
  saveScale(conn(), {2, "192.168.1.2", "", true, {10}});
  setScaleWatermark(conn(), 1, 50100);
  setScaleWatermark(conn(), 2, 50200);

  // Deleting scale 1 removes its group links and its watermark, while scale 2, which shares group
  // 10, keeps its own.
  deleteScale(conn(), 1);
  // A new scale 1 starts without groups and without a watermark.
  saveScale(conn(), {1, "192.168.1.7", "", true, {}});
  EXPECT_TRUE(findScale(conn(), 1)->groups.empty());
  EXPECT_EQ(scaleWatermark(conn(), 1), std::nullopt);
  EXPECT_EQ(scaleWatermark(conn(), 2), 50200);
  // Giving scale 2 another address forgets what the old device held.
  saveScale(conn(), {2, "192.168.1.2", "renamed", true, {10}});
  // Saving with the same address and a new description keeps the watermark; only the address
  // change below clears it.
  EXPECT_EQ(scaleWatermark(conn(), 2), 50200);
  saveScale(conn(), {2, "192.168.1.8", "renamed", true, {10}});
  EXPECT_EQ(scaleWatermark(conn(), 2), std::nullopt);
}

// PLUs reach scales by group number: deleting the group must not stop its
// PLUs from reaching the scales that carry it, nor lose that when the group
// is added again; a scale that carries the deleted group can still be edited.
TEST_F(DatabaseTest, DeletingAGroupKeepsTheScalesCarryingIt) {
  // Group 10 is deleted while scales 1 and 2 still link to it. The links stay, so scalesOfGroup
  // keeps answering 1 and 2.
  saveGroup(conn(), {10, {}, "水果", {}});
  saveScale(conn(), {1, "192.168.1.1", "", true, {10}});
  saveScale(conn(), {2, "192.168.1.2", "", true, {10}});
  deleteGroup(conn(), 10);
  EXPECT_EQ(scalesOfGroup(conn(), 10), (std::vector<int>{1, 2}));

  ScaleRecord edited = *findScale(conn(), 1);
  edited.description = "front";
  // Editing a scale that already carries the deleted group keeps the link, but saving a new scale
  // 3 with that group is refused as an unknown group.
  editScale(conn(), edited);
  EXPECT_EQ(findScale(conn(), 1)->groups, std::vector<int>{10});
  EXPECT_EQ(messageOf([&] { saveScale(conn(), {3, "192.168.1.3", "", true, {10}}); }),
            messageOf([&] { throw Exception::fromCatalog(mainconsts::Id::err_store_group_not_found, 10); }));

  // Adding group 10 again finds the old links still in place.
  saveGroup(conn(), {10, {}, "水果", {}});
  EXPECT_EQ(scalesOfGroup(conn(), 10), (std::vector<int>{1, 2}));
}

TEST_F(DatabaseTest, TextIsStoredAsGivenNeverAsSql) {
  // Holds a quote, a semicolon and a comment marker in one text. Reading it back unchanged, with
  // the scale table still present, shows the values go in as bound data.
  const std::string hostile = "x'); drop table XBAS_SCALE; --";
  saveScale(conn(), {1, "192.168.1.1", hostile, true, {}});
  saveDepartment(conn(), {1, hostile, {}});
  EXPECT_EQ(findScale(conn(), 1)->description, hostile);
  EXPECT_EQ(findDepartment(conn(), 1)->name, hostile);
}

}  // namespace
}  // namespace steelyard::store
