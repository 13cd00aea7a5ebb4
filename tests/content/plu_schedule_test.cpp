/*
 * Tests scheduled PLU changes. addScheduledChange validates a change and stores it with a due time
 * in SY_PLU_SCHEDULE. applyDueChanges applies every pending change due by a given time, in
 * due-time order, as PLU edits, and marks each Applied, Refused or PluMissing so no later run sees
 * it again. The fixture posts PLUs 1 and 2 so each carries a row version, and the tests count
 * edits by comparing RVER values. Other tests cover pending and refused listings, cancelling,
 * which enabled scales lag behind a row they carry, and times typed locally but kept in UTC.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <cstdlib>
#include <ctime>

#include "content_test_support.h"
#include "core/content/plu_defaults.h"
#include "core/content/plu_post.h"
#include "core/content/plu_schedule.h"
#include "core/content/plu_table.h"
#include "core/store/actor.h"
#include "core/store/dept_group_table.h"
#include "core/store/global_formats.h"
#include "core/store/scale_table.h"
#include "core/store/scale_watermark.h"
#include "core/store/settings_update.h"
#include "core/store/xdb_config.h"

namespace steelyard::content {
namespace {

using mainconsts::Id;
using testing::messageOf;

// Dereferences the parse result without a check, so callers pass only text that parses.
link::Amount price(const char* text) { return *link::Amount::parse(text); }

// Only SLPRC is set. Fields a change leaves unset are not touched when it applies, as the noon run
// below shows.
ScheduledValues priceOf(const char* text) {
  ScheduledValues v;
  v.SLPRC = price(text);
  return v;
}

class PluScheduleTest : public testing::StationTest {
 protected:
  // PLU 1 at 5.00 and PLU 2 at 8.00, both in group 0. PLU 2 is posted last, so it holds the
  // highest RVER.
  PluScheduleTest() {
    addPlu(1, "5.00", 0);
    addPlu(2, "8.00", 0);
  }
  // Loading settings sets the process's formats; the next test starts from the defaults.
  ~PluScheduleTest() override { store::GlobalFormats::instance().reset(); }
  // Posts with Insert, so reusing a PLU number throws.
  void addPlu(std::int64_t no, const char* slprc, std::int64_t group) {
    PluRecord p = newPluRecord(store::TXDBConfig{});
    p.PLUNO = no;
    p.PLUNAME = "PLU " + std::to_string(no);
    p.SLPRC = price(slprc);
    p.GRPNO = group;
    postPlu(conn(), folder.configFile(), p, PluPost::Insert);
  }
  // Every helper passes the fixture's connection and config file, so schedules, runs and posts
  // share one version counter.
  std::int64_t schedule(std::int64_t no, const char* at, const ScheduledValues& v) {
    return addScheduledChange(conn(), folder.configFile(), no, at, v);
  }
  // The text given is the "now" against which due times are compared.
  ScheduleRun runAt(const char* now) { return applyDueChanges(conn(), folder.configFile(), now); }
  // Dereferences without a check; the PLU must exist.
  PluRecord plu(std::int64_t no) { return *findPlu(conn(), no); }
  // Returns -1 when no schedule row has that id.
  int stateOf(std::int64_t id) {
    SQLite::Statement q(conn().db(), "select STATE from SY_PLU_SCHEDULE where ID = ?");
    q.bind(1, id);
    return q.executeStep() ? q.getColumn(0).getInt() : -1;
  }
};

// Accepts zero-padded "YYYY-MM-DD HH:MM", with or without seconds, and adds ":00" when seconds are
// missing. It refuses impossible dates, hour 24, unpadded fields, a T separator, a trailing colon
// and empty text, each time naming the text.
TEST(ScheduleTime, TakesMinutesOrSecondsAndRefusesAnythingElse) {
  const struct {
    const char* text;
    const char* stored;  // null: refused
  } cases[] = {
      {"2020-01-01 06:00", "2020-01-01 06:00:00"},
      {"2024-02-29 23:59:59", "2024-02-29 23:59:59"},
      {"2023-02-29 06:00", nullptr},  // no such day
      {"2020-13-01 06:00", nullptr},
      {"2020-01-01 24:00", nullptr},
      {"2020-1-1 6:00", nullptr},
      {"2020-01-01T06:00", nullptr},
      {"2020-01-01 06:00:", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    if (c.stored) {
      EXPECT_EQ(scheduleTime(c.text), c.stored) << c.text;
    } else {
      EXPECT_EQ(messageOf([&] { scheduleTime(c.text); }),
                Exception::formatCatalog(Id::err_schedule_time_invalid, std::string(c.text)));
    }
  }
}

// PLU 1's price goes from 5.00 to 7.00 at 06:00 and then from 7.00 to 9.00 at 08:00, even though
// the 08:00 change was scheduled first.
TEST_F(PluScheduleTest, DueChangesApplyInTimeOrderEachAsAnEdit) {
  // PLU 2 was posted last, so each applied edit takes one version above this value.
  const std::int64_t top = plu(2).RVER;  // the highest version so far
  // Scheduled out of order; the later one must win.
  const auto late = schedule(1, "2030-05-01 08:00", priceOf("9.00"));
  const auto early = schedule(1, "2030-05-01 06:00", priceOf("7.00"));
  ScheduledValues rename;
  rename.PLUNAME = "Apples";
  // Two fields in one change produce two applied entries, PLUNAME first and then STATUS.
  rename.STATUS = 508;
  const auto notYet = schedule(1, "2030-05-01 12:00", rename);

  EXPECT_TRUE(runAt("2030-05-01 05:59:59").applied.empty());
  // A due time equal to now counts as due, so the 08:00 change applies in this run.
  const ScheduleRun run = runAt("2030-05-01 08:00:00");
  ASSERT_EQ(run.applied.size(), 2u);
  EXPECT_EQ(run.applied[0].scheduleId, early);
  EXPECT_EQ(run.applied[0].field, "SLPRC");
  EXPECT_EQ(run.applied[0].before, "5.00");
  EXPECT_EQ(run.applied[0].after, "7.00");
  EXPECT_EQ(run.applied[1].scheduleId, late);
  EXPECT_EQ(run.applied[1].before, "7.00");
  EXPECT_EQ(run.applied[1].after, "9.00");
  // plus() lists each changed PLU once, even though two changes applied to it.
  EXPECT_EQ(run.plus(), std::vector<std::int64_t>{1});
  EXPECT_EQ(plu(1).SLPRC, price("9.00"));
  EXPECT_EQ(plu(1).RVER, top + 2);  // one edit per change
  EXPECT_EQ(plu(2).RVER, top);      // untouched

  // Applied ones are no longer pending; a second run applies nothing.
  const auto pending = pendingChanges(conn());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].id, notYet);
  EXPECT_EQ(pending[0].values, rename);
  // scheduledBy records the actor's user at the time the change was scheduled.
  EXPECT_EQ(pending[0].scheduledBy, store::currentActor().user);
  EXPECT_TRUE(runAt("2030-05-01 08:00:00").applied.empty());
  // With a due-time bound of 11:59:59, the noon change is not listed.
  EXPECT_TRUE(pendingChanges(conn(), 0, std::string("2030-05-01 11:59:59")).empty());

  const ScheduleRun noon = runAt("2030-05-01 12:00:00");
  ASSERT_EQ(noon.applied.size(), 2u);
  EXPECT_EQ(noon.applied[0].field, "PLUNAME");
  EXPECT_EQ(noon.applied[1].field, "STATUS");
  EXPECT_EQ(plu(1).PLUNAME, "Apples");
  EXPECT_EQ(plu(1).STATUS, 508);
  EXPECT_EQ(plu(1).SLPRC, price("9.00"));  // what the change does not name stays
}

// The station's later format change leaves the 50000 change unable to fit. That change is refused,
// PLU 1 keeps its version, and PLU 2's changes on either side of it still apply.
TEST_F(PluScheduleTest, AChangeThatNoLongerFitsIsRefusedWithItsReasonAndTheOthersApply) {
  const std::int64_t rver1 = plu(1).RVER, top = plu(2).RVER;
  const auto first = schedule(2, "2030-01-01 06:00", priceOf("3.00"));
  // Fits the retail price at two places when scheduled...
  const auto wide = schedule(1, "2030-01-01 07:00", priceOf("50000"));
  const auto last = schedule(2, "2030-01-01 08:00", priceOf("4.00"));
  // ...but not once the station sends four.
  store::updateSettingsFile<store::TXDBConfig>(folder.configFile(), [](store::TXDBConfig& c) {
    // A retail price format of four decimals narrows the range the price can take.
    c.Environment.SetItem(store::GlobalFormats::RetailPriceFormat, "0.0000");
  });
  const ScheduleRun run = runAt("2030-01-02 00:00");
  ASSERT_EQ(run.refused.size(), 1u);
  EXPECT_EQ(run.refused[0].id, wide);
  // The refusal reason names the SLPRC display label.
  EXPECT_NE(run.refused[0].reason.find(mainconsts::text(Id::str_displaylabel_plu_SLPRC)), std::string::npos)
      << run.refused[0].reason;
  // The last report line formats err_schedule_refused with the schedule id, PLU 1 and the stored
  // reason.
  EXPECT_EQ(scheduleRunLines(run).back(),
            Exception::formatCatalog(Id::err_schedule_refused, static_cast<long long>(wide), 1LL,
                                     run.refused[0].reason));
  // changeCount counts applied changes only: 2 here, with the refusal not counted.
  EXPECT_EQ(run.changeCount(), 2u);
  EXPECT_EQ(plu(2).SLPRC, price("4.00"));
  EXPECT_EQ(plu(1).RVER, rver1);
  EXPECT_EQ(plu(2).RVER, top + 2);  // one allocation, a version per applied change
  EXPECT_EQ(stateOf(first), static_cast<int>(ScheduleState::Applied));
  EXPECT_EQ(stateOf(last), static_cast<int>(ScheduleState::Applied));
  EXPECT_EQ(stateOf(wide), static_cast<int>(ScheduleState::Refused));

  // Kept with its reason, no longer pending: the next run is clean.
  const auto refused = refusedChanges(conn());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].reason, run.refused[0].reason);
  EXPECT_EQ(refused[0].dueAt, "2030-01-01 07:00:00");
  EXPECT_TRUE(pendingChanges(conn()).empty());
  const ScheduleRun again = runAt("2030-01-02 00:00");
  EXPECT_TRUE(again.refused.empty() && again.applied.empty());
}

// Both changes fall due at 06:00. PLU 2 is deleted first, so its change is reported as dropped and
// marked PluMissing, while PLU 1's change still applies.
TEST_F(PluScheduleTest, AChangeOfADeletedPluIsReportedAndDroppedNotApplied) {
  const auto gone = schedule(2, "2030-01-01 06:00", priceOf("3.00"));
  const auto kept = schedule(1, "2030-01-01 06:00", priceOf("4.00"));
  ASSERT_TRUE(deletePlu(conn(), 2));
  const ScheduleRun run = runAt("2030-01-01 06:00");
  ASSERT_EQ(run.dropped.size(), 1u);
  EXPECT_EQ(run.dropped[0].id, gone);
  EXPECT_EQ(run.dropped[0].PLUNO, 2);
  ASSERT_EQ(run.applied.size(), 1u);
  EXPECT_EQ(run.applied[0].scheduleId, kept);
  EXPECT_FALSE(findPlu(conn(), 2));  // not brought back by the edit
  EXPECT_EQ(stateOf(gone), static_cast<int>(ScheduleState::PluMissing));
  EXPECT_EQ(scheduleRunLines(run).back(),
            Exception::formatCatalog(Id::str_schedule_plu_missing, static_cast<long long>(gone), 2LL));
  // Not pending any more: the next run neither applies nor reports it.
  const ScheduleRun again = runAt("2030-01-01 06:00");
  EXPECT_TRUE(again.applied.empty());
  EXPECT_TRUE(again.dropped.empty());
}

TEST_F(PluScheduleTest, AddRefusesWhatCouldNeverApply) {
  ScheduledValues tooDear = priceOf("1000000");  // beyond 999999.99
  ScheduledValues badStatus;
  badStatus.STATUS = -1;
  const struct {
    std::int64_t plu;
    const char* at;
    ScheduledValues values;
    std::string message;
  } cases[] = {
      {1, "2030-01-01 06:00", {}, Exception::formatCatalog(Id::err_schedule_no_value)},
      {9, "2030-01-01 06:00", priceOf("1.00"), Exception::formatCatalog(Id::err_plu_not_found, 9LL)},
      {1, "tomorrow", priceOf("1.00"),
       Exception::formatCatalog(Id::err_schedule_time_invalid, std::string("tomorrow"))},
      {1, "2030-01-01 06:00", tooDear,
       Exception::formatCatalog(Id::err_field_out_of_range,
                                std::string(mainconsts::text(Id::str_displaylabel_plu_SLPRC)),
                                std::string("1000000.00"), std::string("-999999.99..999999.99"))},
      {1, "2030-01-01 06:00", badStatus,
       Exception::formatCatalog(Id::err_field_out_of_range,
                                std::string(mainconsts::text(Id::str_displaylabel_plu_STATUS)),
                                std::string("-1"), std::string("0..4294967295"))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(messageOf([&] { schedule(c.plu, c.at, c.values); }), c.message) << c.plu << " " << c.at;
  EXPECT_TRUE(pendingChanges(conn()).empty());
}

// Cancel works only on pending changes. Cancelling b twice, or cancelling a after it has applied,
// throws err_schedule_not_pending. A later schedule still gets an id above the cancelled b.
TEST_F(PluScheduleTest, CancelEndsAPendingChangeOnlyAndNumbersAreNotReused) {
  const auto a = schedule(1, "2030-01-01 06:00", priceOf("1.00"));
  const auto b = schedule(1, "2030-01-01 07:00", priceOf("2.00"));
  cancelScheduledChange(conn(), b);
  EXPECT_EQ(messageOf([&] { cancelScheduledChange(conn(), b); }),
            Exception::formatCatalog(Id::err_schedule_not_pending, static_cast<long long>(b)));
  // At 08:00 only a, due at 06:00, applies; the cancelled b at 07:00 does not.
  runAt("2030-01-01 08:00");
  EXPECT_EQ(plu(1).SLPRC, price("1.00"));  // the cancelled one never applied
  EXPECT_EQ(messageOf([&] { cancelScheduledChange(conn(), a); }),
            Exception::formatCatalog(Id::err_schedule_not_pending, static_cast<long long>(a)));
  EXPECT_GT(schedule(1, "2030-01-01 09:00", priceOf("3.00")), b);
}

// scalesBehind lists enabled scales whose watermark is below the RVER of some row in their groups,
// where group 0 counts for every scale. Scale 3 is disabled, so it never appears.
TEST_F(PluScheduleTest, TheScalesBehindAreTheEnabledOnesBelowARowTheyCarry) {
  for (int group : {5, 6}) store::saveGroup(conn(), {group, std::nullopt, "", std::nullopt});
  // The fourth field is the enabled flag, and the braces hold the scale's groups.
  store::saveScale(conn(), {1, "127.0.0.2", "", true, {5}});
  store::saveScale(conn(), {2, "127.0.0.3", "", true, {6}});
  store::saveScale(conn(), {3, "127.0.0.4", "", false, {5}});
  addPlu(10, "1.00", 5);
  addPlu(11, "1.00", 7);
  const auto behind = [&] {
    std::vector<int> got;
    for (const auto& s : scalesBehind(conn())) got.push_back(s.scaleNo);
    return got;
  };
  // Never sent to: every row they carry (group 0 is every scale's).
  EXPECT_EQ(behind(), (std::vector<int>{1, 2}));
  // PLU 11 was posted last, so its RVER is the highest and a watermark there leaves no scale
  // behind.
  for (int scale : {1, 2}) store::setScaleWatermark(conn(), scale, plu(11).RVER);
  EXPECT_EQ(behind(), std::vector<int>{});
  const struct {
    std::int64_t changed;
    std::vector<int> scales;
  } cases[] = {
      {11, {}},      // group 7 is no scale's
      {10, {1}},     // group 5: scale 1 (scale 3 is disabled)
      {1, {1, 2}},   // group 0: every enabled scale
  };
  for (const auto& c : cases) {
    schedule(c.changed, "2030-01-01 06:00", priceOf("2.00"));
    runAt("2030-01-01 06:00");
    EXPECT_EQ(behind(), c.scales) << c.changed;
    // Brings both scales up to the edited row, so the next case starts with no scale behind.
    for (int scale : {1, 2}) store::setScaleWatermark(conn(), scale, plu(c.changed).RVER);
  }
}

// Sets TZ for the life of the scope.
class LocalZone {
 public:
  // Keeps the previous TZ only if one was set, then calls tzset so local-time conversions use the
  // new zone.
  explicit LocalZone(const char* zone) {
    if (const char* was = std::getenv("TZ")) was_ = was;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Restores the saved TZ, or removes TZ if it was unset before, and calls tzset again.
  ~LocalZone() {
    if (was_) ::setenv("TZ", was_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty when TZ was unset at construction.
  std::optional<std::string> was_;
};

// Under "CST-8", eight hours ahead of UTC, 08:00 local is stored in DUEUTC as 00:00 while DUEAT
// keeps the typed text. Listings and runs convert through the current zone.
TEST_F(PluScheduleTest, TimesAreTypedAndShownLocallyAndKeptInUtc) {
  std::int64_t id = 0;
  {
    // TZ returns to its previous value when this scope's closing brace ends shanghai.
    LocalZone shanghai("CST-8");
    id = schedule(1, "2030-05-01 08:00", priceOf("7.00"));
    EXPECT_EQ(pendingChanges(conn())[0].dueAt, "2030-05-01 08:00:00");
  }
  SQLite::Statement q(conn().db(), "select DUEUTC, DUEAT from SY_PLU_SCHEDULE where ID = ?");
  q.bind(1, id);
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "2030-05-01 00:00:00");
  EXPECT_EQ(q.getColumn(1).getString(), "2030-05-01 08:00:00");  // as typed

  // A process in another zone sees the same instant in its own time.
  LocalZone utc("UTC0");
  // Under UTC0 the same instant reads 00:00. A run one second earlier applies nothing, and a run
  // at 00:00 applies the change.
  EXPECT_EQ(pendingChanges(conn())[0].dueAt, "2030-05-01 00:00:00");
  EXPECT_TRUE(runAt("2030-04-30 23:59:59").applied.empty());
  EXPECT_EQ(runAt("2030-05-01 00:00:00").changeCount(), 1u);
}

}  // namespace
}  // namespace steelyard::content
