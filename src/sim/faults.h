#pragma once
// Faults a simulated scale can be told to inject, and their text form
// ("delay=3500", "error=37:E3", ...) shared by the program's --fault option
// and by tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace steelyard::sim {

// How the scale answers each record number offered in a merge-write.
enum class MergeRule {
  WantAll,      // 0xE0 for every record: "send it"
  WantNone,     // 0x06 for every record: "don't want"
  WantOdd,      // wants odd record numbers only
  WantMissing,  // wants records the file does not hold yet
};

// Reply `status` (0xE0..0xFF) instead of serving `file`, or only its record
// `record` when one is given. In a read-file dialogue the status goes out in
// place of that record, which the station takes as the end of the file.
struct StatusRule {
  std::uint8_t file = 0;
  std::optional<std::uint32_t> record;
  std::uint8_t status = 0xE3;
  bool operator==(const StatusRule&) const = default;
};

struct Faults {
  int replyDelayMs = 0;                         // sleep before every reply frame
  std::optional<int> closeAfterRecords;         // per connection: N records served, then close
  std::vector<StatusRule> statusRules;          // error statuses by file / file+record
  std::optional<std::uint32_t> refuseRecord;    // write dialogues: 0x15 instead of 0x06 for this record
  std::optional<std::uint8_t> refuseFile;       // ... only in this file (any file when empty)
  MergeRule mergeRule = MergeRule::WantAll;
  std::optional<int> trickleMs;                 // send replies one byte at a time, this far apart

  bool operator==(const Faults&) const = default;

  // The status rule matching file (and record, when given), if any. A
  // record rule wins over a whole-file rule.
  std::optional<std::uint8_t> statusFor(std::uint8_t file,
                                        std::optional<std::uint32_t> record = {}) const;
  bool refuses(std::uint8_t file, std::uint32_t record) const;
};

// Applies one "key=value" fault setting to `faults`; throws
// std::invalid_argument with a readable text on a bad setting.
//   delay=MS  close-after=N  error=FILE:STATUS  error=FILE/RECORD:STATUS
//   refuse=RECORD  refuse=FILE/RECORD  merge=all|none|odd|missing
//   trickle=MS  clear
// FILE is decimal or 0x-prefixed hex, STATUS hex (E3 or 0xE3).
void applyFaultSetting(Faults& faults, std::string_view setting);

// The text forms accepted by applyFaultSetting, for --help.
std::string faultSettingHelp();

}  // namespace steelyard::sim
