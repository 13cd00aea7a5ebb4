/*
 * Reads and writes the station's scales and the group links each one carries, normalising
 * addresses on the way in and recording an audit row for every add, edit and delete. saveScale is
 * the one writer: addScale and editScale first check, inside their own guard, whether the number
 * is taken or present, and then call it. A change of address or a delete also clears the scale's
 * download watermark.
 */
#include "core/store/scale_table.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "core/i18n/error.h"
#include "core/link/ipv4_address.h"
#include "core/store/audit_trail.h"
#include "core/store/dept_group_table.h"
#include "core/store/scale_watermark.h"
#include "core/store/transaction_guard.h"
#include "core/store/unique_keys.h"

namespace steelyard::store {

using mainconsts::Id;

namespace {

// Expects the column order SCALENO, ADDR, DSEC, ISVALID used by both selects below. A NULL ISVALID
// reads as disabled, the same as 0.
ScaleRecord readScale(SQLite::Statement& q) {
  ScaleRecord s;
  s.scaleNo = q.getColumn(0).getInt();
  s.address = q.getColumn(1).getString();
  s.description = q.getColumn(2).getString();
  s.enabled = !q.getColumn(3).isNull() && q.getColumn(3).getInt() != 0;
  return s;
}

std::vector<int> groupsOf(Connection& c, int scaleNo) {
  auto& q = c.statement("select GRPNO from XBAS_SCALE_GROUP where SCALENO = ? order by GRPNO");
  q.bind(1, scaleNo);
  std::vector<int> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getInt());
  return out;
}

// Example: {3, 5, 9} gives "3,5,9". An empty list gives an empty text, so a scale without groups
// audits GRPNO as empty.
std::string groupsText(const std::vector<int>& groups) {
  std::string out;
  for (int g : groups) out += (out.empty() ? "" : ",") + std::to_string(g);
  return out;
}

void recordScaleChange(Connection& c, const std::optional<ScaleRecord>& old, const ScaleRecord& now,
                       const std::vector<int>& groups) {
  // was() yields nullopt for every field when there is no old row, so an add records each field
  // with no previous value. enabled goes through std::to_string as 1 or 0.
  auto was = [&](auto field) { return old ? std::optional<std::string>(field(*old)) : std::nullopt; };
  std::string detail;
  appendAuditChange(detail, "ADDR", was([](const ScaleRecord& s) { return s.address; }), now.address);
  appendAuditChange(detail, "DSEC", was([](const ScaleRecord& s) { return s.description; }), now.description);
  appendAuditChange(detail, "ISVALID", was([](const ScaleRecord& s) { return std::to_string(s.enabled); }),
                    std::to_string(now.enabled));
  // The old side comes from findScale, ascending, and the new side is the sorted, deduplicated
  // list actually stored, so the same groups given in another order give the same text.
  appendAuditChange(detail, "GRPNO", was([](const ScaleRecord& s) { return groupsText(s.groups); }),
                    groupsText(groups));
  const std::string subject = std::to_string(now.scaleNo);
  recordAudit(c, {.kind = AuditKind::Scale,
                  .subject = subject,
                  .action = old ? "edit" : "add",
                  .detail = detail,
                  .scaleNo = now.scaleNo});
}

}  // namespace

std::string scaleAddressText(std::string_view text) {
  const auto refuse = [&] {
    return Exception::fromCatalog(Id::err_store_address_invalid, std::string(text));
  };
  const auto dash = text.find('-');
  const std::string_view hostPort = text.substr(0, dash);
  const auto colon = hostPort.find(':');
  const auto address = link::normalizeIPv4(hostPort.substr(0, colon));
  if (!address) throw refuse();
  std::string stored = *address;
  if (colon != std::string_view::npos) {
    const std::string_view portText = hostPort.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars rejects an empty or non-digit start, sets ec on a value too large for unsigned,
    // and leaves end short on trailing characters; 0 and anything above 65535 fall outside the
    // port range. So "80x" and "70000" are both refused.
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535)
      throw refuse();
    stored += ":" + std::to_string(port);
  }
  return dash == std::string_view::npos ? stored : stored + std::string(text.substr(dash));
}

std::vector<ScaleRecord> listScales(Connection& c, ScaleFilter filter) {
  // A NULL ISVALID is not "<> 0": such a scale shows unticked and is not offered.
  auto& q = c.statement(
      filter == ScaleFilter::EnabledOnly
          ? "select SCALENO, ADDR, DSEC, ISVALID from XBAS_SCALE where ISVALID <> 0 order by SCALENO"
          : "select SCALENO, ADDR, DSEC, ISVALID from XBAS_SCALE order by SCALENO");
  std::vector<ScaleRecord> out;
  // index maps SCALENO to its position in out, so the single group query below can attach rows in
  // one pass. Group rows of scales that the filter left out find no entry and are skipped.
  std::map<int, size_t> index;
  while (q.executeStep()) {
    index.emplace(q.getColumn(0).getInt(), out.size());
    out.push_back(readScale(q));
  }
  // One pass over the group rows instead of one query per scale.
  auto& g = c.statement("select SCALENO, GRPNO from XBAS_SCALE_GROUP order by SCALENO, GRPNO");
  while (g.executeStep()) {
    auto it = index.find(g.getColumn(0).getInt());
    if (it != index.end()) out[it->second].groups.push_back(g.getColumn(1).getInt());
  }
  return out;
}

std::optional<ScaleRecord> findScale(Connection& c, int scaleNo) {
  auto& q = c.statement("select SCALENO, ADDR, DSEC, ISVALID from XBAS_SCALE where SCALENO = ?");
  q.bind(1, scaleNo);
  if (!q.executeStep()) return std::nullopt;
  ScaleRecord s = readScale(q);
  q.reset();
  s.groups = groupsOf(c, scaleNo);
  return s;
}

void saveScale(Connection& c, const ScaleRecord& given) {
  if (given.scaleNo <= 0) throw Exception::fromCatalog(Id::err_no_error);
  ScaleRecord scale = given;
  // The address is normalised before the transaction opens, so an invalid address raises before
  // any read or write.
  scale.address = scaleAddressText(given.address);
  TransactionGuard tx(c);
  const auto old = findScale(c, scale.scaleNo);
  // A group the scale already carries may have been deleted since: its row
  // stays (deleting a group keeps its scale rows); new groups must exist.
  for (int group : scale.groups) {
    const bool carried = old && std::find(old->groups.begin(), old->groups.end(), group) != old->groups.end();
    if (!carried && !findGroup(c, group)) throw Exception::fromCatalog(Id::err_store_group_not_found, group);
  }
  // Another address means another device: its download watermark no longer
  // says what that device holds.
  if (old && old->address != scale.address) clearScaleWatermark(c, scale.scaleNo);
  auto& q = c.statement(
      "insert into XBAS_SCALE(SCALENO, ADDR, DSEC, ISVALID) values(?1, ?2, ?3, ?4) "
      "on conflict(SCALENO) do update set ADDR = excluded.ADDR, DSEC = excluded.DSEC, ISVALID = "
      "excluded.ISVALID");
  q.bind(1, scale.scaleNo);
  q.bind(2, scale.address);
  q.bind(3, scale.description);
  q.bind(4, scale.enabled ? 1 : 0);
  q.exec();

  auto& clear = c.statement("delete from XBAS_SCALE_GROUP where SCALENO = ?");
  clear.bind(1, scale.scaleNo);
  clear.exec();
  // Deduplicated because (SCALENO, GRPNO) is the key of XBAS_SCALE_GROUP, and a repeated group
  // would fail its insert. Example: {5, 3, 5} is stored as 3, then 5.
  std::vector<int> groups = scale.groups;
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  for (int group : groups) {
    auto& add = c.statement("insert into XBAS_SCALE_GROUP(GRPNO, SCALENO) values(?, ?)");
    add.bind(1, group);
    add.bind(2, scale.scaleNo);
    add.exec();
  }
  recordScaleChange(c, old, scale, groups);
  tx.commit();
}

void addScale(Connection& c, const ScaleRecord& scale) {
  if (scale.scaleNo <= 0) throw Exception::fromCatalog(Id::err_no_error);
  TransactionGuard tx(c);
  // The key check and the save share one guard; saveScale's own guard nests into it.
  requireUnusedKey(c, "XBAS_SCALE", "SCALENO", scale.scaleNo);
  saveScale(c, scale);
  tx.commit();
}

void editScale(Connection& c, const ScaleRecord& scale) {
  if (scale.scaleNo <= 0) throw Exception::fromCatalog(Id::err_no_error);
  TransactionGuard tx(c);
  if (!findScale(c, scale.scaleNo))
    throw Exception::fromCatalog(Id::err_store_scale_not_found, scale.scaleNo);
  saveScale(c, scale);
  tx.commit();
}

void deleteScale(Connection& c, int scaleNo) {
  TransactionGuard tx(c);
  auto& q = c.statement("delete from XBAS_SCALE where SCALENO = ?");
  q.bind(1, scaleNo);
  // exec() returns the number of rows deleted. 0 means there is no such scale, and the error is
  // raised before group rows, watermark or audit are touched.
  if (q.exec() == 0) throw Exception::fromCatalog(Id::err_store_scale_not_found, scaleNo);
  auto& links = c.statement("delete from XBAS_SCALE_GROUP where SCALENO = ?");
  links.bind(1, scaleNo);
  links.exec();
  clearScaleWatermark(c, scaleNo);
  const std::string subject = std::to_string(scaleNo);
  recordAudit(c, {.kind = AuditKind::Scale, .subject = subject, .action = "delete", .scaleNo = scaleNo});
  tx.commit();
}

int largestScaleNo(Connection& c) {
  // Takes the highest number by descending order with limit 1. An empty table gives 0, so a range
  // added to it starts at 1.
  auto& q = c.statement("select SCALENO from XBAS_SCALE order by SCALENO desc limit 1");
  if (!q.executeStep()) return 0;
  const int largest = q.getColumn(0).getInt();
  q.reset();
  return largest;
}

}  // namespace steelyard::store
