#include "core/hq/station_sync.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "core/content/plu_audit.h"
#include "core/content/plu_codec.h"
#include "core/content/plu_defaults.h"
#include "core/content/plu_table.h"
#include "core/content/promotions.h"
#include "core/content/table_files.h"
#include "core/hq/head_office.h"
#include "core/i18n/error.h"
#include "core/link/amount.h"
#include "core/link/timestamp.h"
#include "core/store/global_formats.h"
#include "core/store/row_versions.h"
#include "core/store/transaction_guard.h"

namespace steelyard::hq {

namespace {

// Names in SY_HQ_STATE.
constexpr const char* kPullRVer = "PullRVer";
constexpr const char* kPullZone = "PullZone";
constexpr const char* kPullLocalRVer = "PullLocalRVer";  // local RVER after the last pull
constexpr const char* kPushSeq = "PushSeq";
constexpr const char* kIdentity = "HeadOfficeIdentity";
constexpr const char* kPullAgain = "PullAgain";  // why the next pull takes everything

std::string stateText(store::Connection& c, const char* name) {
  auto& q = c.statement("select VALUE from SY_HQ_STATE where NAME = ?");
  q.bind(1, name);
  std::string value = q.executeStep() ? q.getColumn(0).getString() : std::string();
  q.reset();
  return value;
}

std::int64_t stateNumber(store::Connection& c, const char* name) {
  const std::string text = stateText(c, name);
  return text.empty() ? 0 : std::stoll(text);
}

void setState(store::Connection& c, const std::string& name, const std::string& value) {
  auto& q = c.statement(
      "insert into SY_HQ_STATE(NAME, VALUE) values(?, ?) on conflict(NAME) do update set VALUE = "
      "excluded.VALUE");
  q.bind(1, name);
  q.bind(2, value);
  q.exec();
}

std::string now() { return link::formatDateTime(link::DateTime::now()); }

std::vector<std::string> splitTabs(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t start = 0;
  for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
    out.push_back(text.substr(start, tab - start));
  out.push_back(text.substr(start));
  return out;
}

// A column as COPY text: NULL as \N, a numeric(12,4) through its decimal.
void copyField(std::string& out, const SQLite::Column& col, bool amount = false) {
  if (col.isNull())
    out += "\\N";
  else if (amount)
    out += content::amountOfColumn(col).toString();
  else
    appendCopyText(out, col.getString());
}

}  // namespace

void ensureSyncTables(store::Connection& local) {
  // The first sync takes in the transactions already collected; from then
  // on the trigger numbers each one as it is stored.
  store::TransactionGuard tx(local);
  auto& started = local.statement(
      "select count(*) from sqlite_master where type = 'trigger' and name = 'SY_HQ_OUTBOX_ADD'");
  started.executeStep();
  const bool running = started.getColumn(0).getInt() > 0;
  started.reset();
  if (running) return;
  local.exec("insert into SY_HQ_OUTBOX(UID) select UID from POS_HEAD order by rowid");
  local.exec(
      "create trigger SY_HQ_OUTBOX_ADD after insert on POS_HEAD "
      "begin insert into SY_HQ_OUTBOX(UID) values(new.UID); end");
  tx.commit();
}

bool PullResult::changed() const {
  return updated > 0 || !deleted.empty() || promotions > 0 ||
         std::any_of(tableRows.begin(), tableRows.end(), [](int n) { return n > 0; });
}

namespace {

// The chain table's rows above `since`, as the station's cells (key, body
// in layout order; a tax rate as the station lists it).
std::vector<std::vector<std::string>> chainRows(PgConnection& pg, const ChainTable& t, std::int64_t since,
                                                std::int64_t& watermark) {
  const content::TableFileLayout& l = t.layout;
  std::string columns(l.key);
  for (const content::TableField& f : l.body) columns += ", " + std::string(f.column);
  const PgResult r = pg.exec("select " + columns + ", rver from " + std::string(t.hqTable) +
                                 " where rver > $1 order by " + std::string(l.key),
                             {std::to_string(since)});
  std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(r.rows()));
  const int rverColumn = static_cast<int>(l.body.size()) + 1;
  for (int i = 0; i < r.rows(); ++i) {
    auto& cells = rows[static_cast<std::size_t>(i)];
    cells.push_back(r.text(i, 0));
    for (std::size_t f = 0; f < l.body.size(); ++f) {
      const std::string text = r.text(i, static_cast<int>(f) + 1);
      cells.push_back(l.body[f].kind == content::TableFieldKind::TaxRate
                          ? link::Amount::parse(text).value_or(link::Amount()).toString()
                          : text);
    }
    watermark = std::max<std::int64_t>(watermark, r.number(i, rverColumn));
  }
  return rows;
}

// Writes the rows that differ from the local ones; returns how many.
int applyChainRows(store::Connection& local, const ChainTable& t,
                   const std::vector<std::vector<std::string>>& rows, std::string_view taxRatePattern) {
  if (rows.empty()) return 0;
  std::map<std::string, content::TableRow> present;
  for (content::TableRow& row : content::listTableRows(local, t.layout))
    present[row.cells[0]] = std::move(row);
  int written = 0;
  for (const auto& cells : rows) {
    const auto it = present.find(cells[0]);
    if (it != present.end() && it->second.cells == cells) continue;
    content::saveTableRow(local, t.layout, it == present.end() ? 0 : it->second.rowId, cells, taxRatePattern);
    ++written;
  }
  return written;
}

// A zone's PLUs as the store sees them (its overrides applied), changed
// since a row version; the columns in the select's order. The changed
// numbers are found through each table's row version index apart (an OR
// across the join would read the whole zone), so an empty pull costs
// nothing in proportion to the zone.
constexpr const char* kZonePlus =
    "select p.pluno, p.itemcode, coalesce(o.pluname, p.pluname), p.grpno, p.txno, coalesce(o.slprc, "
    "p.slprc), p.csprc, p.vipprc, p.wtunit, p.vday, p.tare, array_to_string(p.barcodes, chr(9)), "
    "greatest(p.rver, o.rver), p.deleted from sy_plu p "
    "left join sy_plu_override o on o.store_no = $2 and o.pluno = p.pluno "
    "where p.zone_no = $1 and p.pluno in (select pluno from sy_plu where zone_no = $1 and rver > $3 "
    "union select pluno from sy_plu_override where store_no = $2 and rver > $3) order by p.pluno";
enum ZonePluColumn {
  kPluNo,
  kPluItemCode,
  kPluName,
  kPluGroup,
  kPluTax,
  kPluPrice,
  kPluCost,
  kPluMemberPrice,
  kPluUnit,
  kPluShelfLife,
  kPluTare,
  kPluBarcodes,
  kPluRVer,
  kPluDeleted
};

// A zone's promotions changed since a row version.
constexpr const char* kZonePromotions =
    "select pluno, subtype, discrat, mmxprc, bdat, edat, btime, etime, deleted, rver from sy_promo "
    "where zone_no = $1 and rver > $2 order by pluno";
enum ZonePromotionColumn {
  kPromoPluNo,
  kPromoSubtype,
  kPromoDiscountRate,
  kPromoPrice,
  kPromoBeginDate,
  kPromoEndDate,
  kPromoBeginTime,
  kPromoEndTime,
  kPromoDeleted,
  kPromoRVer
};

// The zone's promotions replace the PLUs' own (MMXTYP 0); returns the PLUs
// whose promotions changed.
int applyPromotions(store::Connection& local, const PgResult& rows, bool firstPull) {
  if (rows.rows() == 0) return 0;
  // The station's promotions read once, by PLU: a lookup per PLU would
  // scan the table each time (no index leads with PLUNO).
  std::map<std::int64_t, std::vector<content::PromotionRow>> present;
  for (content::PromotionRow& p : content::listPromotions(local))
    if (p.MMXTYP == 0) present[p.PLUNO].push_back(std::move(p));
  const auto amount = [&](int row, int col) {
    return link::Amount::parse(rows.text(row, col)).value_or(link::Amount());
  };
  int changed = 0;
  for (int i = 0; i < rows.rows(); ++i) {
    const std::int64_t no = rows.number(i, kPromoPluNo);
    const bool deleted = rows.text(i, kPromoDeleted) == "t";
    if (deleted && firstPull) continue;
    std::vector<content::PromotionRow> wanted;
    if (!deleted) {
      content::PromotionRow& p = wanted.emplace_back();
      p.PLUNO = no;
      p.SUBTYPE = rows.number(i, kPromoSubtype);
      p.DISCRAT = amount(i, kPromoDiscountRate);
      p.MMXPRC = amount(i, kPromoPrice);
      p.BeginDate = rows.text(i, kPromoBeginDate);
      p.EndDate = rows.text(i, kPromoEndDate);
      p.BeginTime = rows.text(i, kPromoBeginTime);
      p.EndTime = rows.text(i, kPromoEndTime);
    }
    const std::vector<content::PromotionRow>& mine = present[no];
    if (std::equal(mine.begin(), mine.end(), wanted.begin(), wanted.end(), [](auto a, const auto& b) {
          a.rowId = 0;
          return a == b;
        }))
      continue;
    for (const content::PromotionRow& p : mine) content::deletePromotion(local, p.rowId);
    for (content::PromotionRow& p : wanted) content::postPromotion(local, p);
    ++changed;
  }
  return changed;
}

}  // namespace

std::string checkHeadOffice(PgConnection& pg, store::Connection& local) {
  ensureSyncTables(local);
  const HeadOfficeIdentity hq = headOfficeIdentity(pg);
  const std::string known = stateText(local, kIdentity);
  const std::int64_t seen = stateNumber(local, kPullRVer);
  std::string reason;
  if (!known.empty() && known != hq.identity)
    reason = Exception::formatCatalog(mainconsts::Id::str_hq_identity_changed);
  else if (hq.rowVersion < seen)
    reason = Exception::formatCatalog(mainconsts::Id::str_hq_counter_behind,
                                      static_cast<long long>(hq.rowVersion), static_cast<long long>(seen));
  if (reason.empty() && known == hq.identity) return {};
  store::TransactionGuard tx(local);
  setState(local, kIdentity, hq.identity);
  if (!reason.empty()) {
    reason = Exception::formatCatalog(mainconsts::Id::str_hq_pull_again, reason);
    setState(local, kPullRVer, "0");
    setState(local, kPushSeq, "0");
    setState(local, kPullAgain, reason);
  }
  tx.commit();
  return reason;
}

PullResult pullChanges(PgConnection& pg, store::Connection& local, const std::filesystem::path& configFile,
                       int store) {
  checkHeadOffice(pg, local);
  // The store's row: a store role sees only its own.
  const PgResult zoneRow =
      pg.exec("select zone_no from sy_store where store_no = $1", {std::to_string(store)});
  if (zoneRow.rows() == 0) throw Exception::fromCatalog(mainconsts::Id::err_hq_store_unknown, store);
  const std::string zone = zoneRow.text(0, 0);

  // A store moved to another zone takes that zone's rows from the start.
  const std::int64_t since = stateText(local, kPullZone) == zone ? stateNumber(local, kPullRVer) : 0;
  const std::string sinceText = std::to_string(since);
  PullResult result;
  result.watermark = since;
  result.again = stateText(local, kPullAgain);

  // One snapshot for every table: the watermark is the highest version
  // seen in any, so a change committed between two reads is never skipped.
  PgTransaction snapshot(pg, "begin transaction isolation level repeatable read, read only");
  std::vector<std::vector<std::vector<std::string>>> tables;
  for (const ChainTable& t : chainTables()) tables.push_back(chainRows(pg, t, since, result.watermark));
  const PgResult rows = pg.exec(kZonePlus, {zone, std::to_string(store), sinceText});
  const PgResult promotions = pg.exec(kZonePromotions, {zone, sinceText});
  for (int i = 0; i < promotions.rows(); ++i)
    result.watermark = std::max<std::int64_t>(result.watermark, promotions.number(i, kPromoRVer));
  snapshot.commit();

  // The local write lock is taken only once head office has answered.
  store::TransactionGuard tx(local);
  store::RowVersions versions(local, configFile);
  const std::string taxRatePattern = versions.settings().Environment.Item(store::GlobalFormats::TaxFormat);
  for (std::size_t t = 0; t < tables.size(); ++t)
    result.tableRows.push_back(applyChainRows(local, chainTables()[t], tables[t], taxRatePattern));

  const std::int64_t localMark = stateNumber(local, kPullLocalRVer);
  // Deletes count from the second pull of a zone on: a first pull never
  // deletes what the station did not have from this zone. A pull of
  // everything again (head office restored) does apply them.
  const bool firstPull = since == 0 && result.again.empty();
  const content::PluWireFormats formats = content::pluWireFormats(versions.settings());
  const content::PluRecord fresh = content::newPluRecord(versions.settings());
  const auto amount = [&](int row, int col) {
    return link::Amount::parse(rows.text(row, col)).value_or(link::Amount());
  };
  content::PluBatchAudit trail;  // deletes leave their own rows
  for (int i = 0; i < rows.rows(); ++i) {
    const std::int64_t no = rows.number(i, kPluNo);
    result.watermark = std::max<std::int64_t>(result.watermark, rows.number(i, kPluRVer));
    const auto existing = content::findPlu(local, no);
    if (rows.text(i, kPluDeleted) == "t") {
      // Deleted as a local delete does; a local edit does not save it.
      if (!existing || firstPull) continue;
      if (existing->RVER > localMark) result.overwritten.push_back(no);
      content::deletePlu(local, no);
      result.deleted.push_back(no);
      continue;
    }
    content::PluRecord p = existing ? *existing : fresh;
    p.PLUNO = no;
    p.ITEMCODE = rows.text(i, kPluItemCode);
    p.PLUNAME = rows.text(i, kPluName);
    p.GRPNO = rows.number(i, kPluGroup);
    p.TXNO = rows.number(i, kPluTax);
    p.SLPRC = amount(i, kPluPrice);
    p.CSPRC = amount(i, kPluCost);
    p.VIPPRC = amount(i, kPluMemberPrice);
    p.WTUNIT = rows.number(i, kPluUnit);
    p.VDAY = rows.number(i, kPluShelfLife);
    p.TARE = rows.number(i, kPluTare);
    p.barcodes = splitTabs(rows.text(i, kPluBarcodes));
    std::sort(p.barcodes.begin(), p.barcodes.end());
    if (existing && p == *existing) continue;  // nothing to send the scales again
    if (existing && existing->RVER > localMark) result.overwritten.push_back(no);
    try {
      content::checkPluLimits(p, formats);
    } catch (const Exception& e) {
      throw Exception::fromCatalog(mainconsts::Id::err_hq_pull_refused, zone, static_cast<long long>(no),
                                   std::string(e.what()));
    }
    p.RVER = versions.next();
    content::replacePlu(local, p);
    trail.note(p, existing ? &*existing : nullptr);
    ++result.updated;
  }
  if (trail.count() > 0)
    trail.record(local, content::PluChange::Pull, "zone " + zone,
                 "UPDATED: " + std::to_string(result.updated));
  result.promotions = applyPromotions(local, promotions, firstPull);

  setState(local, kPullRVer, std::to_string(result.watermark));
  setState(local, kPullZone, zone);
  setState(local, kPullAgain, "");
  auto& top = local.statement("select coalesce(max(RVER), 0) from XBAS_PLU_MAIN");
  top.executeStep();
  setState(local, kPullLocalRVer, std::to_string(top.getColumn(0).getInt64()));
  top.reset();
  versions.commit(tx);
  return result;
}

namespace {

// One batch of the outbox as COPY text for head office's staging tables.
struct OutboxBatch {
  std::string heads, lines, pays;
  std::int64_t last = 0;  // the outbox number read up to
  long long count = 0;    // transactions in it
};

// The next `size` outbox numbers above `after`: a transaction deleted since
// it was collected is skipped, one collected twice goes once. Lines and
// payments are read for the whole batch at once.
OutboxBatch readOutbox(store::Connection& local, const std::string& storeText, std::int64_t after, int size) {
  OutboxBatch b;
  b.last = after;
  std::unordered_set<std::string> keys;
  auto& q = local.statement(
      "select o.SEQ, h.UID, h.SNO, h.DAT, h.PID, h.CID, h.SIGN, h.INVNO, h.VIPNO from SY_HQ_OUTBOX o "
      "left join POS_HEAD h on h.UID = o.UID where o.SEQ > ? order by o.SEQ limit ?");
  q.bind(1, after);
  q.bind(2, size);
  while (q.executeStep()) {
    b.last = q.getColumn(0).getInt64();
    if (q.getColumn(1).isNull() || !keys.insert(q.getColumn(1).getString()).second) continue;
    ++b.count;
    b.heads += storeText;
    for (int col = 1; col <= 8; ++col) {
      b.heads += '\t';
      copyField(b.heads, q.getColumn(col));
    }
    b.heads += '\n';
  }
  q.reset();
  if (b.count == 0) return b;
  // The rows of the batch's transactions: UID, then `columns` more, those
  // from `firstAmount` on amounts.
  const auto rows = [&](const char* sql, std::string& out, int columns, int firstAmount) {
    auto& r = local.statement(sql);
    r.bind(1, after);
    r.bind(2, b.last);
    while (r.executeStep()) {
      out += storeText + '\t';
      appendCopyText(out, r.getColumn(0).getString());
      for (int col = 1; col <= columns; ++col) {
        out += '\t';
        copyField(out, r.getColumn(col), col >= firstAmount);
      }
      out += '\n';
    }
    r.reset();
  };
  rows("select UID, ID, STATUS, PLUNO, PLUNAME, DPTNO, GRPNO, QTY, SLPRC, NETAMT, DISAMT from POS_DETAIL "
       "where UID in (select UID from SY_HQ_OUTBOX where SEQ > ? and SEQ <= ?)",
       b.lines, 10, 7);
  rows("select UID, ID, PMID, PMAMT from POS_PAY where UID in (select UID from SY_HQ_OUTBOX where SEQ > ? and "
       "SEQ <= ?)",
       b.pays, 3, 3);
  return b;
}

}  // namespace

PushResult pushSales(PgConnection& pg, store::Connection& local, int store, int batch,
                     const std::function<void(long long)>& afterBatch) {
  PushResult result;
  result.again = checkHeadOffice(pg, local);
  // A commit head office acknowledged must survive its crash, whatever the
  // server's own setting: the watermark moves past it.
  pg.exec("set synchronous_commit to on");
  bool staging = false;  // the COPY tables, made by the first batch: an empty push costs no DDL
  const std::string storeText = std::to_string(store);
  result.watermark = stateNumber(local, kPushSeq);
  OutboxBatch next = readOutbox(local, storeText, result.watermark, batch);
  while (next.last != result.watermark) {
    const OutboxBatch sending = std::move(next);
    // Head office first: the watermark moves only past what it committed,
    // and a copy it already holds (a push cut off after its commit) stays.
    PgTransaction remote(pg);
    if (sending.count > 0) {
      if (!staging) pg.exec("select sy_stage_sales()");
      staging = true;
      pg.copyIn("copy pg_temp.sy_in_head(store_no, uid, sno, dat, pid, cid, sign, invno, vipno) from stdin",
                sending.heads);
      pg.copyIn(
          "copy pg_temp.sy_in_line(store_no, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, "
          "disamt) from stdin",
          sending.lines);
      pg.copyIn("copy pg_temp.sy_in_pay(store_no, uid, id, pmid, pmamt) from stdin", sending.pays);
      // The next batch is read while head office takes this one in.
      pg.send("select array_to_string(sy_put_sales($1), ', ')", {storeText});
      next = readOutbox(local, storeText, sending.last, batch);
      const PgResult clashes = pg.result();
      if (!clashes.text(0, 0).empty())
        throw Exception::fromCatalog(mainconsts::Id::err_hq_sale_conflict, clashes.text(0, 0));
    } else {
      next = readOutbox(local, storeText, sending.last, batch);
    }
    remote.commit();
    {
      store::TransactionGuard tx(local);
      setState(local, kPushSeq, std::to_string(sending.last));
      tx.commit();
    }
    result.watermark = sending.last;
    result.sent += sending.count;
    if (afterBatch) afterBatch(result.sent);
  }
  return result;
}

void recordOutcome(store::Connection& local, SyncKind kind, const std::string& outcome) {
  ensureSyncTables(local);
  const std::string prefix = kind == SyncKind::Pull ? "Pull" : "Push";
  store::TransactionGuard tx(local);
  setState(local, prefix + "At", now());
  setState(local, prefix + "Outcome", outcome);
  tx.commit();
}

SyncState syncState(store::Connection& local) {
  ensureSyncTables(local);
  SyncState s;
  s.pullWatermark = stateNumber(local, kPullRVer);
  s.pullAt = stateText(local, "PullAt");
  s.pullOutcome = stateText(local, "PullOutcome");
  s.pushWatermark = stateNumber(local, kPushSeq);
  s.pushAt = stateText(local, "PushAt");
  s.pushOutcome = stateText(local, "PushOutcome");
  auto& q =
      local.statement("select count(*) from SY_HQ_OUTBOX o join POS_HEAD h on h.UID = o.UID where o.SEQ > ?");
  q.bind(1, s.pushWatermark);
  q.executeStep();
  s.pushPending = q.getColumn(0).getInt64();
  q.reset();
  return s;
}

}  // namespace steelyard::hq
