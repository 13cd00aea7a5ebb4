#pragma once
// Scheduled PLU changes (SY_PLU_SCHEDULE): new prices, name or option bits
// of a PLU prepared ahead, each taking effect at its time. A run applies
// every change that is due, by time (several of one PLU in the order of
// their times), each as an edit of the PLU, so its row version rises as
// for an edit in the grid; all of them in one transaction, with one
// allocation of row versions. A change whose values its PLU can no longer
// carry (a price format changed since) is refused with its reason and the
// others apply; a change of a PLU deleted meanwhile is dropped. Rows are
// never deleted: a change ends applied, cancelled, dropped or refused, so
// its number is never handed out again.
//
// Times are typed and shown in the local time of the process; they are
// stored in UTC (DUEUTC, SCHEDULEDAT, DONEAT), so processes in other zones
// agree on the instant. DUEAT keeps the time as it was typed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/plu_codec.h"
#include "core/content/plu_record.h"
#include "core/i18n/mainconsts.h"
#include "core/link/amount.h"
#include "core/store/connection.h"
#include "core/store/scale_list.h"

namespace steelyard::content {

// The new values of one change; a field not given stays as it is.
struct ScheduledValues {
  std::optional<link::Amount> SLPRC, MAXSLPRC, VIPPRC, CSPRC;
  std::optional<std::string> PLUNAME;
  std::optional<std::int64_t> STATUS;

  bool empty() const { return !SLPRC && !MAXSLPRC && !VIPPRC && !CSPRC && !PLUNAME && !STATUS; }
  bool operator==(const ScheduledValues&) const = default;
};

enum class ScheduleState { Pending = 0, Applied = 1, Cancelled = 2, PluMissing = 3, Refused = 4 };

struct ScheduledChange {
  std::int64_t id = 0;
  std::int64_t PLUNO = 0;
  std::string dueAt;  // "YYYY-MM-DD HH:NN:SS", local time
  ScheduledValues values;
  std::string scheduledBy;  // the OS user
  std::string scheduledAt;  // local time
  ScheduleState state = ScheduleState::Pending;
  std::string reason;  // why it was refused
};

// One field of a PLU changed by a run.
struct AppliedChange {
  std::int64_t scheduleId = 0;
  std::int64_t PLUNO = 0;
  std::string_view field;    // the column
  mainconsts::Id caption{};  // its caption
  std::string before, after;
};

struct ScheduleRun {
  std::vector<AppliedChange> applied;    // in the order applied
  std::vector<ScheduledChange> dropped;  // their PLU no longer exists
  std::vector<ScheduledChange> refused;  // with their reasons
  // The PLUs changed, ascending, each once.
  std::vector<std::int64_t> plus() const;
  // How many changes were applied.
  std::size_t changeCount() const;
};

// "YYYY-MM-DD HH:NN" or "YYYY-MM-DD HH:NN:SS" as the stored, sortable
// "YYYY-MM-DD HH:NN:SS"; any other text or a time that does not exist
// raises err_schedule_time_invalid.
std::string scheduleTime(std::string_view text);
// Local time now, that form.
std::string scheduleTimeNow();

// Sets the value of `column` ("SLPRC", "PLUNAME", ... as valueTexts names
// them) from its text, read against its field; an unknown column raises
// err_schedule_field_unknown.
void setScheduledValue(ScheduledValues& values, std::string_view column, std::string_view text);

// Keeps a pending change of an existing PLU, scheduled by the current OS
// user now. The values must be ones the PLU's record can carry (the field
// limits at the price formats of config.dat); at least one is required.
// Returns its number.
std::int64_t addScheduledChange(store::Connection& c, const std::filesystem::path& configFile,
                                std::int64_t pluNo, std::string_view dueAt, const ScheduledValues& values);
// The same inside the caller's transaction, at the given formats (a batch).
std::int64_t addScheduledChange(store::Connection& c, const PluWireFormats& formats, std::int64_t pluNo,
                                std::string_view dueAt, const ScheduledValues& values);

// Pending changes by time, then number; of one PLU (0: all), only those
// due at `dueBy` (local time) when given.
std::vector<ScheduledChange> pendingChanges(store::Connection& c, std::int64_t pluNo = 0,
                                            const std::optional<std::string>& dueBy = std::nullopt);
// Changes refused when they fell due, by time, with their reasons.
std::vector<ScheduledChange> refusedChanges(store::Connection& c);

// Raises err_schedule_not_pending unless the change is pending.
void cancelScheduledChange(store::Connection& c, std::int64_t id);

// Applies every change due at `now` (local time) in one transaction (see
// above).
ScheduleRun applyDueChanges(store::Connection& c, const std::filesystem::path& configFile,
                            std::string_view now);

// The enabled scales whose watermark lies below a row they carry (group 0
// or one of theirs; no watermark: any such row), ascending, addresses as a
// job takes them: the scales the incremental download has something for.
store::ScaleList scalesBehind(store::Connection& c);

// The run-log lines of a run: one per applied field, one per dropped and
// one per refused change.
std::vector<std::string> scheduleRunLines(const ScheduleRun& run);
// The values given, in column order, as shown.
struct ValueText {
  std::string_view column;
  mainconsts::Id caption;
  std::string text;
};
std::vector<ValueText> valueTexts(const ScheduledValues& values);

}  // namespace steelyard::content
