/*
 * Turns simulator fault settings into a Faults value and answers questions about them.
 * applyFaultSetting parses one key=value setting: "error" settings add to a list of status rules,
 * other keys overwrite a single field, and "clear" resets everything, so settings take effect in
 * the order given. statusFor and refuses then say, for a file and record, which error status to
 * answer or whether to refuse.
 */
#include "sim/faults.h"

#include <charconv>
#include <stdexcept>

namespace steelyard::sim {

// A matching record rule wins at once; otherwise the last matching whole-file rule applies. With
// rules 3:E1 and 3/7:E2, record 7 of file 3 gets E2, record 8 gets E1, and file 4 gets nothing.
std::optional<std::uint8_t> Faults::statusFor(std::uint8_t file,
                                              std::optional<std::uint32_t> record) const {
  std::optional<std::uint8_t> wholeFile;
  for (const StatusRule& rule : statusRules) {
    if (rule.file != file) continue;
    if (!rule.record) {
      wholeFile = rule.status;
    } else if (record && *rule.record == *record) {
      return rule.status;
    }
  }
  return wholeFile;
}

bool Faults::refuses(std::uint8_t file, std::uint32_t record) const {
  // With no refuseFile set, the record is refused in every file.
  return refuseRecord && *refuseRecord == record && (!refuseFile || *refuseFile == file);
}

namespace {

[[noreturn]] void bad(std::string_view setting, std::string_view why) {
  throw std::invalid_argument("bad fault setting '" + std::string(setting) + "': " + std::string(why));
}

// A 0x prefix is accepted in base 16, and in base 10 it switches to hex, so "0x10" gives 16. Empty
// text, a sign, trailing characters or a value above max all throw.
std::uint64_t number(std::string_view setting, std::string_view text, int base, std::uint64_t max) {
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  if (base == 10 && (text.starts_with("0x") || text.starts_with("0X"))) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
    bad(setting, "'" + std::string(text) + "' is not a number in range");
  }
  return value;
}

std::uint8_t fileNumber(std::string_view setting, std::string_view text) {
  return static_cast<std::uint8_t>(number(setting, text, 10, 255));
}

std::uint32_t recordNumber(std::string_view setting, std::string_view text) {
  auto value = number(setting, text, 10, 99999999);
  // Zero passes the range check but is not a record number.
  if (value == 0) bad(setting, "record numbers start at 1");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

void applyFaultSetting(Faults& faults, std::string_view setting) {
  const auto eq = setting.find('=');
  const std::string_view key = setting.substr(0, eq);
  const std::string_view value = eq == std::string_view::npos ? std::string_view{} : setting.substr(eq + 1);
  // Only a bare "clear" resets; "clear=1" reaches the unknown-key error.
  if (key == "clear" && eq == std::string_view::npos) {
    faults = Faults{};
    return;
  }
  if (eq == std::string_view::npos) bad(setting, "expected key=value");

  if (key == "delay") {
    faults.replyDelayMs = static_cast<int>(number(setting, value, 10, 600000));
  } else if (key == "close-after") {
    faults.closeAfterRecords = static_cast<int>(number(setting, value, 10, 99999999));
  } else if (key == "trickle") {
    faults.trickleMs = static_cast<int>(number(setting, value, 10, 60000));
  } else if (key == "error") {
    // FILE:STATUS or FILE/RECORD:STATUS
    const auto colon = value.rfind(':');
    if (colon == std::string_view::npos) bad(setting, "expected FILE:STATUS or FILE/RECORD:STATUS");
    std::string_view target = value.substr(0, colon);
    StatusRule rule;
    rule.status = static_cast<std::uint8_t>(number(setting, value.substr(colon + 1), 16, 0xFF));
    if (rule.status < 0xE0) bad(setting, "an error status lies in E0..FF");
    const auto slash = target.find('/');
    // With no slash, substr takes the whole target as the file number.
    rule.file = fileNumber(setting, target.substr(0, slash));
    if (slash != std::string_view::npos) rule.record = recordNumber(setting, target.substr(slash + 1));
    // Rules accumulate; a repeated setting adds another rule rather than replacing one.
    faults.statusRules.push_back(rule);
  } else if (key == "refuse") {
    const auto slash = value.find('/');
    if (slash == std::string_view::npos) {
      // A new refuse setting replaces the previous one, and the form without a file clears any
      // earlier file limit.
      faults.refuseFile.reset();
      faults.refuseRecord = recordNumber(setting, value);
    } else {
      faults.refuseFile = fileNumber(setting, value.substr(0, slash));
      faults.refuseRecord = recordNumber(setting, value.substr(slash + 1));
    }
  } else if (key == "merge") {
    if (value == "all") faults.mergeRule = MergeRule::WantAll;
    else if (value == "none") faults.mergeRule = MergeRule::WantNone;
    else if (value == "odd") faults.mergeRule = MergeRule::WantOdd;
    else if (value == "missing") faults.mergeRule = MergeRule::WantMissing;
    else bad(setting, "merge rule is one of all, none, odd, missing");
  } else {
    bad(setting, "unknown key '" + std::string(key) + "'");
  }
}

std::string faultSettingHelp() {
  return "delay=MS               wait MS milliseconds before every reply\n"
         "close-after=N          close a connection once N records went through it\n"
         "error=FILE:STATUS      answer STATUS (E0..FF, hex) to every command on FILE\n"
         "error=FILE/REC:STATUS  answer STATUS for record REC of FILE only\n"
         "refuse=REC             answer 15 instead of 06 to record REC in write dialogues\n"
         "refuse=FILE/REC        the same, for one file only\n"
         "merge=all|none|odd|missing  which records a merge-write asks for\n"
         "trickle=MS             send replies one byte at a time, MS apart\n"
         "clear                  no faults\n";
}

}  // namespace steelyard::sim
