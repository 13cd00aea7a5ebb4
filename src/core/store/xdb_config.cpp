/*
 * Loads and saves the station configuration with its secrets kept apart from config.dat. The
 * secret properties, the clerks' passwords and the station secrets go to a credentials file beside
 * config.dat, written with mode 0600 and merged in after each load. A save writes the credentials
 * first, then config.dat, and deletes the credentials file once no secret is left. A credentials
 * file that exists but cannot be read blocks every save until a later load reads it. The property
 * table lists each stored setting with its default and, for some settings, a range.
 */
#include "core/store/xdb_config.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/i18n/error.h"
#include "core/store/atomic_file.h"
#include "core/store/field_limits.h"

namespace steelyard::store {

namespace {

// Credentials file: one "name=value" line per secret; "\" and line breaks
// in values are escaped as "\\" and "\n".
std::string escape(const std::string& v) {
  std::string out;
  // The backslash is doubled, so an escaped "\n" cannot be mistaken for a real one. Carriage
  // returns are escaped too, so each value stays on one line: "a" followed by a line break is
  // written as "a\n".
  for (char c : v) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string unescape(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A backslash before n or r gives that control character; before anything else it gives that
    // character, so "\\" becomes one backslash. A lone backslash at the end is kept as it is.
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The station's own secrets in the credentials file (stationSecret).
constexpr std::string_view kStationSecretPrefix = "HeadOffice.";
// A clerk's password in the credentials file: the clerk's number between
// these two.
constexpr std::pair<std::string_view, std::string_view> kClerkSecret{"CashierItems[CID:", "].PWD"};

}  // namespace

TXDBConfig::TXDBConfig() = default;

// Maps 1..6 to the six UDF members; any other number, 0 included, gives null.
TEANParser* TXDBConfig::UDF(int n) {
  switch (n) {
    case 1:
      return &UDF1;
    case 2:
      return &UDF2;
    case 3:
      return &UDF3;
    case 4:
      return &UDF4;
    case 5:
      return &UDF5;
    case 6:
      return &UDF6;
    default:
      return nullptr;
  }
}

const std::vector<std::string>& TXDBConfig::secretProperties() {
  // Dotted names as getProperty and setProperty take them. secrets() gathers these values for the
  // credentials file, and each load blanks them before reading config.dat.
  static const std::vector<std::string> names{
      "ImportConfig.Params." + std::string(TImportConfig::kPasswordKey), "MarketInfo.WiFiNodePwd"};
  return names;
}

std::string TXDBConfig::credentialsPathFor(const std::string& configPath) {
  // Only '/' counts as a separator. "/data/config.dat" gives "/data/" followed by the credentials
  // file name; a path without '/' gives the bare file name, which is then opened relative to the
  // working directory.
  const auto slash = configPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : configPath.substr(0, slash + 1);
  return folder + std::string(kCredentialsFileName);
}

std::string TXDBConfig::stationSecret(std::string_view name) const {
  for (const auto& [n, value] : stationSecrets_)
    if (n == name) return value;
  return {};
}

void TXDBConfig::setStationSecret(std::string_view name, std::string_view value) {
  // Removing every entry of that name first keeps names unique; an empty value only removes, so an
  // empty secret is never kept.
  std::erase_if(stationSecrets_, [&](const auto& s) { return s.first == name; });
  if (!value.empty()) stationSecrets_.emplace_back(name, value);
}

void TXDBConfig::readCredentials(bool raise) {
  // Both are reset so that a reload does not carry over the secrets or the unreadable mark of an
  // earlier file.
  credentialsUnreadable_ = false;
  stationSecrets_.clear();
  if (FileName().empty()) return;
  const std::string path = credentialsPathFor(FileName());
  const auto bytes = readWholeFile(path, 1 << 20);
  if (!bytes) {
    // A missing file is the normal case when no secret was ever saved; it leaves the secrets
    // empty.
    if (errno == ENOENT) return;
    // Not a missing file: a save must not drop the secrets it holds.
    credentialsUnreadable_ = true;
    // LoadFromFile passes false, so a silent load only sets the mark; loadFromFileOrRaise reports
    // the file and errno's text.
    if (raise) throw Exception::fromCatalog(mainconsts::Id::sys_file_open_error, path, std::strerror(errno));
    return;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Lines are split on '\n' only, and a line without '=' is skipped. The value is everything after
  // the first '=', so "MarketInfo.WiFiNodePwd=a=b" gives the password "a=b".
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const auto line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const auto eq = line.find('=');
    if (eq != std::string_view::npos) takeSecret(line.substr(0, eq), unescape(line.substr(eq + 1)));
  }
}

std::vector<std::pair<std::string, std::string>> TXDBConfig::secrets() const {
  std::vector<std::pair<std::string, std::string>> out;
  // Only non-empty values are listed, so an empty property is never written.
  for (const auto& name : secretProperties())
    if (auto value = getProperty(name).value_or(""); !value.empty()) out.emplace_back(name, std::move(value));
  // PWD 0 means no password; clerk 7 with PWD 1234 is written as "CashierItems[CID:7].PWD=1234".
  for (const auto& clerk : CashierItems)
    if (clerk.PWD != 0)
      out.emplace_back(
          std::string(kClerkSecret.first) + std::to_string(clerk.CID) + std::string(kClerkSecret.second),
          std::to_string(clerk.PWD));
  out.insert(out.end(), stationSecrets_.begin(), stationSecrets_.end());
  return out;
}

void TXDBConfig::takeSecret(std::string_view name, std::string_view value) {
  if (name.starts_with(kStationSecretPrefix)) return setStationSecret(name, value);
  for (const auto& secret : secretProperties())
    if (name == secret && getProperty(secret).value_or("").empty()) setProperty(secret, value);
  const auto& [head, tail] = kClerkSecret;
  // At least one character must lie between head and tail.
  if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size()) return;
  const std::string_view number = name.substr(head.size(), name.size() - head.size() - tail.size());
  std::int32_t cid = 0, pwd = 0;
  const auto parsed = [](std::string_view text, std::int32_t& v) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size();
  };
  // from_chars must consume the whole text, so "7x", an empty number or a value outside the int32
  // range is ignored.
  if (!parsed(number, cid) || !parsed(value, pwd)) return;
  // Only an existing clerk without a password takes it; a password for an unknown CID is dropped,
  // so the next save no longer writes it.
  if (TCashierItem* clerk = findCashier(CashierItems, cid); clerk && clerk->PWD == 0) clerk->PWD = pwd;
}

// The blanking loop lets takeSecret tell a value that config.dat holds from one left over from an
// earlier load into the same object.
bool TXDBConfig::LoadFromFile(const std::string& fileName) {
  // Secrets found in config.dat itself come from an older writer; they win
  // over the credentials file and move there at the next save.
  for (const auto& name : secretProperties()) setProperty(name, "");
  const bool ok = TSerialComponentZiped::LoadFromFile(fileName);
  // Credentials are merged after config.dat so that takeSecret sees which secret properties and
  // clerks config.dat already filled.
  readCredentials(false);
  Environment.CopyToGlobalFormats();
  return ok;
}

bool TXDBConfig::loadFromFileOrRaise(const std::string& fileName) {
  for (const auto& name : secretProperties()) setProperty(name, "");
  const bool found = TSerialComponentZiped::loadFromFileOrRaise(fileName);
  // Here an unreadable credentials file raises, instead of only setting the mark.
  readCredentials(true);
  Environment.CopyToGlobalFormats();
  return found;
}

bool TXDBConfig::SaveToFile(const std::string& fileName) {
  // An empty name saves to the file last loaded or saved.
  if (!fileName.empty()) setFileName(fileName);
  if (FileName().empty()) return false;
  // Secrets that could not be read are not known to be empty: neither
  // rewrite nor delete the file that holds them.
  if (credentialsUnreadable_) return false;
  const std::string credentials = credentialsPathFor(FileName());
  std::string content;
  for (const auto& [name, value] : secrets()) content += name + "=" + escape(value) + "\n";
  if (!content.empty()) {
    const std::vector<std::uint8_t> bytes(content.begin(), content.end());
    // The credentials are written first, readable and writable by the owner only; if that write
    // fails, config.dat is left as it was.
    if (!writeFileAtomically(credentials, bytes, 0600)) return false;
  }
  if (!TSerialComponentZiped::SaveToFile()) return false;
  // The credentials file is removed only after config.dat was saved, so a failed save never loses
  // the secrets it held.
  if (content.empty()) ::unlink(credentials.c_str());  // no secret left to keep
  return true;
}

const PropertyTable<TXDBConfig>& TXDBConfig::properties() {
  static const PropertyTable<TXDBConfig> table = [] {
    using C = TXDBConfig;
    PropertyTable<C> t;
    // Each entry names a stored property and gives its default and, for some, an allowed range:
    // ThreadCount defaults to 20 and lies within 1..1000.
    t.integer("LFMT", &C::LFMT, 17)
        .character("F1", &C::F1, '0')
        .character("F2", &C::F2, '2')
        .enumeration("AddrFont", &C::AddrFont, kFontSizeNames, 3)
        .enumeration("PluNameFont", &C::PluNameFont, kFontSizeNames, 4)
        .enumeration("IngreFont", &C::IngreFont, kFontSizeNames, 2)
        .enumeration("DscFont", &C::DscFont, kFontSizeNames, 2)
        .enumeration("BCDFmt", &C::BCDFmt, kBarcodeFormatNames, 0)
        .integer("Qty", &C::Qty, 0)
        .integer("BCDTYPForWeight", &C::BCDTYPForWeight, 1)
        .integer("BCDTYPForNoneWeight", &C::BCDTYPForNoneWeight, 1)
        .boolean("DefaultPrintPDate", &C::DefaultPrintPDate, true)
        .boolean("DefaultPrintPTime", &C::DefaultPrintPTime, true)
        .boolean("DefaultPrintVDate", &C::DefaultPrintVDate, true)
        .integer("ErrorTryInterval", &C::ErrorTryInterval, 1, std::pair{0, 86400})
        .integer("ErrorTryCount", &C::ErrorTryCount, 0, std::pair{0, 1000000})
        .integer("ThreadCount", &C::ThreadCount, 20, std::pair{1, 1000})
        .integer("ProgressBarColumns", &C::ProgressBarColumns, 2, std::pair{1, 100})
        .boolean("LogWithTime", &C::LogWithTime, true)
        .boolean("SupportMultiBCD", &C::SupportMultiBCD, false)
        .integer("PrintKeysFontSize", &C::PrintKeysFontSize, 0)
        .text("WeightFLAG", &C::WeightFLAG, "0")
        .text("PLUGRAPH_INI", &C::PLUGRAPH_INI)
        .boolean("PLUKEYWordbreak", &C::PLUKEYWordbreak, false)
        .boolean("PLUKEYShowItemCode", &C::PLUKEYShowItemCode, false)
        .object("ShopNameConfig", &C::ShopNameConfig, TShopNameConfig::properties())
        .object("TextConfig", &C::TextConfig, TTextConfig::properties())
        .object("Environment", &C::Environment, TEnvironment::properties())
        .object("MarketInfo", &C::MarketInfo, TMarketInfo::properties())
        .collection("KeySetItems", &C::KeySetItems, TPreKeySetItem::properties(), TPreKeySetItem::kMaxSets)
        .object("ScrollTextConfig", &C::ScrollTextConfig, TScrollTextConfig::properties())
        .text("PICTFileName", &C::PICTFileName)
        .text("MPEGFileName", &C::MPEGFileName)
        .integer("MSGIdle", &C::MSGIdle, 10)
        .integer("JPGIdle", &C::JPGIdle, 10)
        .integer("MediaMode", &C::MediaMode, 0, limits::MediaMode.bounds())
        .integer("LastUpdateRVer", &C::LastUpdateRVer, 0)
        .integer("CurrentRVer", &C::CurrentRVer, 50000)
        .boolean("BatchWriteRecord", &C::BatchWriteRecord, false)
        .text("FireWareFileName", &C::FireWareFileName)
        .text("PLUFileName", &C::PLUFileName)
        .text("SHOPNAMEFileName", &C::SHOPNAMEFileName)
        .text("TEXTFileName", &C::TEXTFileName)
        .text("PLUKEYFileName", &C::PLUKEYFileName)
        .object("ImportConfig", &C::ImportConfig, TImportConfig::properties())
        .text("StartAddr", &C::StartAddr, "192.168.1.11")
        .text("EndAddr", &C::EndAddr, "192.168.1.60")
        .text("NotInclude", &C::NotInclude, "16,24,26,27,28,29,30")
        .object("UDF1", &C::UDF1, TEANParser::properties())
        .object("UDF2", &C::UDF2, TEANParser::properties())
        .object("UDF3", &C::UDF3, TEANParser::properties())
        .object("UDF4", &C::UDF4, TEANParser::properties())
        .object("UDF5", &C::UDF5, TEANParser::properties())
        .object("UDF6", &C::UDF6, TEANParser::properties())
        .collection("CashierItems", &C::CashierItems, TCashierItem::properties())
        .enumeration("WTUnit", &C::WTUnit, kWeightUnitNames, 6);
    return t;
  }();
  return table;
}

}  // namespace steelyard::store
