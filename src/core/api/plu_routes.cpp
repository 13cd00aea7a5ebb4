// The station's PLUs and the tables around them over HTTP: one collection
// template (GET one, GET a page, PUT a batch, DELETE one) serves PLUs,
// departments, main groups, tax rates and promotions; POST /schedules keeps
// scheduled changes. Every write goes through the station's own write path
// (row versions, field checks, the audit trail) and a batch is one
// transaction: validated whole, stored all or nothing.
#include <httplib.h>

#include <SQLiteCpp/Statement.h>

#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/api/idempotency.h"
#include "core/api/route_support.h"
#include "core/api/routes.h"
#include "core/api/rows.h"
#include "core/content/plu_audit.h"
#include "core/content/plu_codec.h"
#include "core/content/plu_defaults.h"
#include "core/content/plu_table.h"
#include "core/link/timestamp.h"
#include "core/store/field_limits.h"
#include "core/store/global_formats.h"
#include "core/store/row_versions.h"
#include "core/store/transaction_guard.h"

namespace steelyard::api {

namespace {

using content::PluRecord;
using mainconsts::Id;
namespace L = store::limits;

// This sets the status and a JSON body in one step; DELETE sets only a status, since a 204 has no
// body.
void answer(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, kJson);
}

// The record number of the path's capture.
std::int64_t pathKey(const httplib::Request& req, const store::FieldLimit& limit) {
  // matches[1] is the (\d+) capture of the route. Parse and record-number failures both become 404
  // naming the key column, so an out-of-range number in the path reads as a missing row.
  try {
    const std::int64_t key = limit.parse(req.matches[1].str());
    link::requireValidRecordNo(key);
    return key;
  } catch (const Exception& e) {
    throw HttpError(404, e.what(), std::string(limit.column));
  }
}

// The writes of one batch inside its transaction.
class BatchWriter {
 public:
  // runBatch calls write once per array element in order, then finish once, then commit. A throw
  // before that point means commit is never called for the batch.
  virtual ~BatchWriter() = default;
  // One row of the batch; raises its refusal.
  virtual void write(const Json& row) = 0;
  // After the last row: the answer (the audit row goes here).
  virtual Json finish() = 0;
  // The default just commits; PluBatch overrides it to commit through its row versions.
  virtual void commit(store::TransactionGuard& tx) { tx.commit(); }
};

using WriterFactory = std::function<std::unique_ptr<BatchWriter>(store::Connection&, ServiceContext&)>;

// A write request: a JSON array (or one object where `single` allows it),
// validated whole and stored in one transaction, answered once per
// Idempotency-Key.
void runBatch(const httplib::Request& req, httplib::Response& res, const Caller& caller, ServiceContext& ctx,
              int status, bool single, const WriterFactory& makeWriter) {
  // Steps run in this order: parse, shape check, key, replay lookup, rows, answer kept, commit.
  // With single true, an object {"a":1} becomes [{"a":1}]; a PUT, where single is false, sending
  // an object gets 400.
  Json body = Json::parse(req.body);
  if (single && body.is_object()) body = Json::array({std::move(body)});
  if (!body.is_array())
    throw HttpError(400,
                    Exception::formatCatalog(Id::err_api_body_kind, mainconsts::text(Id::str_api_kind_list)));
  // A malformed Idempotency-Key header is refused with 400 before any transaction is opened.
  const auto key = [&] {
    try {
      return IdempotencyKey(caller.name, req.get_header_value("Idempotency-Key"), req.method, req.path,
                            req.body);
    } catch (const Exception& e) {
      throw HttpError(400, e.what(), "Idempotency-Key");
    }
  }();
  store::Connection& c = ctx.connection();
  store::TransactionGuard tx(c);
  try {
    // A stored answer for this key is replayed with its original status and body, and no row is
    // written. A key that earlier() rejects as reused gives 409.
    if (const auto kept = key.earlier(c)) {
      res.set_header("Idempotent-Replayed", "true");
      answer(res, kept->status, kept->body);
      return;
    }
  } catch (const KeyReused& e) {
    throw HttpError(409, e.what(), "Idempotency-Key");
  }
  const std::unique_ptr<BatchWriter> writer = makeWriter(c, ctx);
  // Row numbers in messages start at 1, so the third element refused reports row 3. The first
  // refused row ends the batch with 422, before finish or commit.
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto refused = [&](const char* message) {
      return Exception::formatCatalog(Id::err_api_batch_row, static_cast<long long>(i + 1),
                                      std::string(message));
    };
    try {
      writer->write(body[i]);
    } catch (const FieldRefused& e) {
      throw HttpError(422, refused(e.what()), e.field());
    } catch (const Exception& e) {
      throw HttpError(422, refused(e.what()));
    }
  }
  // The answer is kept under the key inside the same transaction as the rows, so a retry with the
  // same key replays exactly this body.
  const std::string out = writer->finish().dump();
  key.keep(c, {status, out});
  writer->commit(tx);
  answer(res, status, out);
}

// One kind of keyed rows.
struct Collection {
  // The four GET, PUT and DELETE routes of the collection are built from this name.
  std::string_view name;  // the path under /api/v1
  // This is held by reference, so the limit it names must outlive the routes.
  const store::FieldLimit& key;
  // This returns nullopt for a missing row, which the GET route turns into 404 with notFound's
  // message.
  std::function<std::optional<Json>(store::Connection&, std::int64_t)> find;
  std::function<std::string(std::int64_t)> notFound;
  std::function<Json(store::Connection&, const httplib::Request&)> list;
  WriterFactory writer;
  // A false return means nothing was removed, which answers 404.
  std::function<bool(store::Connection&, std::int64_t)> remove;
};

// The collection is moved into one shared const object that all four handlers capture. ctx is
// captured by reference, so it must outlive the routes. For example, "taxes" gives GET and DELETE
// on /api/v1/taxes/(\d+) and GET and PUT on /api/v1/taxes; the GETs need kPluRead and the writes
// need kPluWrite.
void addCollection(Routes& routes, ServiceContext& ctx, Collection collection) {
  const auto shared = std::make_shared<const Collection>(std::move(collection));
  const std::string base = "/api/v1/" + std::string(shared->name);
  const std::string one = base + R"(/(\d+))";
  routes.add("GET", one, kPluRead,
             [shared, &ctx](const httplib::Request& req, httplib::Response& res, const Caller&) {
               const std::int64_t key = pathKey(req, shared->key);
               const auto row = shared->find(ctx.connection(), key);
               if (!row) throw HttpError(404, shared->notFound(key), std::string(shared->key.column));
               answer(res, 200, row->dump());
             });
  routes.add("GET", base, kPluRead,
             [shared, &ctx](const httplib::Request& req, httplib::Response& res, const Caller&) {
               answer(res, 200, shared->list(ctx.connection(), req).dump());
             });
  routes.add("PUT", base, kPluWrite,
             [shared, &ctx](const httplib::Request& req, httplib::Response& res, const Caller& caller) {
               // PUT answers 200 and accepts only an array.
               runBatch(req, res, caller, ctx, 200, false, shared->writer);
             });
  routes.add("DELETE", one, kPluWrite,
             [shared, &ctx](const httplib::Request& req, httplib::Response& res, const Caller&) {
               const std::int64_t key = pathKey(req, shared->key);
               if (!shared->remove(ctx.connection(), key))
                 throw HttpError(404, shared->notFound(key), std::string(shared->key.column));
               // The 204 answer carries no body.
               res.status = 204;
             });
}

// The config file is read afresh on each call, so each batch uses the settings as they are when it
// begins.
std::unique_ptr<store::TXDBConfig> stationSettings(ServiceContext& ctx) {
  auto settings = std::make_unique<store::TXDBConfig>();
  settings->loadFromFileOrRaise(ctx.folder.configFile().string());
  return settings;
}

// ---- PLUs ----

Json pluWithBarcodes(store::Connection& c, PluRecord& plu) {
  // This fills plu.barcodes before the conversion so that listings carry them; find in plus()
  // converts the record as findPlu returns it.
  plu.barcodes = content::pluBarcodes(c, plu.PLUNO);
  return pluToJson(plu);
}

// The PLUs written after a row version, by version: at most `limit` rows,
// but never a version cut in two (rows that share one come together), so
// `next` loses none.
Json changedPlus(store::Connection& c, const httplib::Request& req) {
  // The subquery finds the RVER of the limit-th row after since, and every row up to that version
  // is returned. Equal versions at the boundary therefore all come along, and a page may exceed
  // limit. If fewer rows follow, coalesce falls back to kLimit. For example, since 10, limit 2 and
  // versions 11, 12, 12, 13 give rows 11, 12, 12 and next 12.
  const std::int64_t since = queryNumber(req, "changed_since", 0, 0, store::RowVersions::kLimit);
  const std::int64_t limit = queryNumber(req, "limit", 1000, 1, 100000);
  auto& q = c.statement(
      "select * from XBAS_PLU_MAIN where RVER > ?1 and RVER <= coalesce((select RVER from XBAS_PLU_MAIN "
      "where RVER > ?1 order by RVER limit 1 offset ?2 - 1), ?3) order by RVER, PLUNO");
  q.bind(1, since);
  q.bind(2, limit);
  q.bind(3, store::RowVersions::kLimit);
  const content::PluColumns columns(q);
  std::vector<PluRecord> plus;
  while (q.executeStep()) columns.read(q, plus.emplace_back());
  // The statement is reset once every row is read, so the same statement object can run again on
  // the next call.
  q.reset();
  Json rows = Json::array();
  // next stays at since when no row follows, so a client polling with it asks for the same range
  // again.
  std::int64_t next = since;
  for (PluRecord& p : plus) {
    next = std::max(next, p.RVER);
    rows.push_back(pluWithBarcodes(c, p));
  }
  return {{"plus", std::move(rows)}, {"next", next}};
}

// As the import writes: new PLUs start from the new-PLU settings, existing
// ones keep what the row does not give; one row version each from one
// allocation, one audit row for the batch. A row that changes nothing is
// not written, so its version stays and no scale is sent it again.
class PluBatch : public BatchWriter {
 public:
  // versions_ is declared before formats_ and fresh_, so it is built first; both read
  // versions_.settings(), and reordering the members would break that.
  PluBatch(store::Connection& c, ServiceContext& ctx)
      : c_(c),
        versions_(c, ctx.folder.configFile()),
        formats_(content::pluWireFormats(versions_.settings())),
        fresh_(content::newPluRecord(versions_.settings())) {}

  // An existing PLU starts from its stored record, and a new one starts from fresh_. A row that
  // leaves the record unchanged counts only in rows_: it gets no limit check, no version and no
  // audit note. A batch with one new, one edited and one identical row gives added 1, changed 1,
  // unchanged 1.
  void write(const Json& row) override {
    const std::int64_t no = keyOf(row, L::PLUNO);
    const std::optional<PluRecord> before = content::findPlu(c_, no);
    PluRecord plu = before ? *before : fresh_;
    plu.PLUNO = no;
    applyPluJson(row, plu, formats_);
    ++rows_;
    if (before && plu == *before) return;
    content::checkPluLimits(plu, formats_);
    plu.RVER = versions_.next();
    content::replacePlu(c_, plu);
    trail_.note(plu, before ? &*before : nullptr);
    ++(before ? changed_ : added_);
    last_ = plu.RVER;
  }

  // The audit row is recorded only when at least one PLU was written. RVER is the last version
  // given out, or null when nothing changed.
  Json finish() override {
    if (trail_.count() > 0)
      trail_.record(c_, content::PluChange::Put, "PUT /api/v1/plus",
                    fmt::format("ROWS: {}; ADDED: {}; CHANGED: {}", rows_, added_, changed_));
    Json out = {{"added", added_}, {"changed", changed_}, {"unchanged", rows_ - added_ - changed_}};
    out["RVER"] = last_ ? Json(*last_) : Json(nullptr);
    return out;
  }

  // This hands the transaction to versions_ instead of calling tx.commit() directly.
  void commit(store::TransactionGuard& tx) override { versions_.commit(tx); }

 private:
  store::Connection& c_;
  store::RowVersions versions_;
  content::PluWireFormats formats_;
  PluRecord fresh_;
  content::PluBatchAudit trail_;
  std::size_t rows_ = 0, added_ = 0, changed_ = 0;
  std::optional<std::int64_t> last_;
};

// remove is deletePlu itself, so its bool result decides between 204 and 404.
Collection plus() {
  return {
      .name = "plus",
      .key = L::PLUNO,
      .find = [](store::Connection& c, std::int64_t no) -> std::optional<Json> {
        auto plu = content::findPlu(c, no);
        if (!plu) return std::nullopt;
        return pluToJson(*plu);
      },
      .notFound =
          [](std::int64_t no) {
            return Exception::formatCatalog(Id::err_plu_not_found, static_cast<long long>(no));
          },
      .list = changedPlus,
      .writer = [](store::Connection& c, ServiceContext& ctx) { return std::make_unique<PluBatch>(c, ctx); },
      .remove = content::deletePlu,
  };
}

// ---- departments, main groups, tax rates ----

std::map<std::int64_t, content::TableRow> tableRowsByKey(store::Connection& c,
                                                         const content::TableFileLayout& l) {
  // Rows are keyed by their first cell, parsed with std::stoll; if two rows share a key, the later
  // one wins.
  std::map<std::int64_t, content::TableRow> rows;
  for (content::TableRow& row : content::listTableRows(c, l))
    rows[std::stoll(row.cells.at(0))] = std::move(row);
  return rows;
}

// Each row through the settings window's save (saveTableRow: its checks,
// unique keys and audit row), nested in the batch's transaction.
class TableBatch : public BatchWriter {
 public:
  // The table is read once per batch. rows_ is then updated after each save, so a key repeated
  // within the batch saves over the row just written.
  TableBatch(store::Connection& c, const content::TableFileLayout& layout, std::string taxRatePattern)
      : c_(c),
        layout_(layout),
        taxRatePattern_(std::move(taxRatePattern)),
        rows_(tableRowsByKey(c, layout)) {}

  void write(const Json& row) override {
    const std::int64_t key = keyOf(row, *layout_.keyLimit);
    content::TableRow& saved = rows_[key];  // a new key: rowId 0, no cells
    std::vector<std::string> cells = tableCellsOf(row, layout_, saved.cells);
    // The returned rowId is kept so that a later row with the same key updates this row rather
    // than adding one.
    saved.rowId = content::saveTableRow(c_, layout_, saved.rowId, cells, taxRatePattern_);
    saved.cells = std::move(cells);
    ++written_;
  }

  Json finish() override { return {{"stored", written_}}; }

 private:
  store::Connection& c_;
  const content::TableFileLayout& layout_;
  std::string taxRatePattern_;
  std::map<std::int64_t, content::TableRow> rows_;
  std::size_t written_ = 0;
};

// layout is captured by reference in every lambda, so the layouts passed in must outlive the
// routes.
Collection table(std::string_view name, const content::TableFileLayout& layout) {
  return {
      .name = name,
      .key = *layout.keyLimit,
      .find = [&layout](store::Connection& c, std::int64_t key) -> std::optional<Json> {
        // find loads the whole table and looks the key up in the resulting map.
        const auto rows = tableRowsByKey(c, layout);
        const auto it = rows.find(key);
        if (it == rows.end()) return std::nullopt;
        return tableRowToJson(layout, it->second.cells);
      },
      .notFound =
          [&layout](std::int64_t key) {
            return Exception::formatCatalog(Id::err_table_row_not_found, std::string(layout.table),
                                            std::string(layout.key), static_cast<long long>(key));
          },
      .list =
          [&layout](store::Connection& c, const httplib::Request&) {
            Json rows = Json::array();
            for (const content::TableRow& row : content::listTableRows(c, layout))
              rows.push_back(tableRowToJson(layout, row.cells));
            return rows;
          },
      .writer =
          [&layout](store::Connection& c, ServiceContext& ctx) {
            // The tax-rate pattern is read from the station settings once per batch and given to
            // every saveTableRow call.
            return std::make_unique<TableBatch>(
                c, layout, stationSettings(ctx)->Environment.Item(store::GlobalFormats::TaxFormat));
          },
      .remove = [&layout](store::Connection& c,
                          std::int64_t key) { return content::deleteTableRow(c, layout, key); },
  };
}

// ---- promotions: a PLU's own (MMXTYP 0), replaced whole ----

std::map<std::int64_t, std::vector<content::PromotionRow>> promotionsByPlu(store::Connection& c) {
  // Only rows with MMXTYP 0 are kept, grouped by PLUNO in ascending order; other promotion types
  // are never listed or touched here.
  std::map<std::int64_t, std::vector<content::PromotionRow>> rows;
  for (content::PromotionRow& p : content::listPromotions(c))
    if (p.MMXTYP == 0) rows[p.PLUNO].push_back(std::move(p));
  return rows;
}

class PromotionBatch : public BatchWriter {
 public:
  // today_ is taken once, so every row of the batch is read against the same date.
  explicit PromotionBatch(store::Connection& c)
      : c_(c), today_(link::DateTime::now().date), present_(promotionsByPlu(c)) {}

  // promotionsOf runs before anything is deleted, so a refused row stops the batch before this
  // PLU's stored rows change. The stored rows are then deleted and the wanted ones posted; an
  // empty list removes them all.
  void write(const Json& row) override {
    std::vector<content::PromotionRow> wanted = promotionsOf(row, today_);
    const std::int64_t no = keyOf(row, L::PLUNO);
    std::vector<content::PromotionRow>& mine = present_[no];
    for (const content::PromotionRow& p : mine) content::deletePromotion(c_, p.rowId);
    for (content::PromotionRow& p : wanted) content::postPromotion(c_, p);
    mine = std::move(wanted);
    ++written_;
  }

  Json finish() override { return {{"stored", written_}}; }

 private:
  store::Connection& c_;
  link::Date today_;
  std::map<std::int64_t, std::vector<content::PromotionRow>> present_;
  std::size_t written_ = 0;
};

// The PLU's promotions are listed and those with any MMXTYP other than 0 are dropped.
std::vector<content::PromotionRow> ownPromotions(store::Connection& c, std::int64_t no) {
  std::vector<content::PromotionRow> rows = content::listPromotions(c, no);
  std::erase_if(rows, [](const content::PromotionRow& p) { return p.MMXTYP != 0; });
  return rows;
}

Collection promotions() {
  return {
      .name = "promotions",
      .key = L::PLUNO,
      .find = [](store::Connection& c, std::int64_t no) -> std::optional<Json> {
        const auto rows = ownPromotions(c, no);
        // A PLU with none of its own promotions answers 404 on GET.
        if (rows.empty()) return std::nullopt;
        return promotionsToJson(no, rows);
      },
      .notFound =
          [](std::int64_t no) {
            return Exception::formatCatalog(Id::err_api_promotions_not_found, static_cast<long long>(no));
          },
      .list =
          [](store::Connection& c, const httplib::Request&) {
            Json out = Json::array();
            for (const auto& [no, rows] : promotionsByPlu(c)) out.push_back(promotionsToJson(no, rows));
            return out;
          },
      .writer = [](store::Connection& c, ServiceContext&) { return std::make_unique<PromotionBatch>(c); },
      .remove =
          [](store::Connection& c, std::int64_t no) {
            // The deletions share one transaction, so they are applied all or none. A PLU with no
            // own promotions returns false, which answers 404.
            const auto rows = ownPromotions(c, no);
            store::TransactionGuard tx(c);
            for (const content::PromotionRow& p : rows) content::deletePromotion(c, p.rowId);
            tx.commit();
            return !rows.empty();
          },
  };
}

// ---- scheduled changes, as `plu schedule add` keeps them ----

class ScheduleBatch : public BatchWriter {
 public:
  // The wire formats come from the station settings read at construction, once per batch.
  ScheduleBatch(store::Connection& c, ServiceContext& ctx)
      : c_(c), formats_(content::pluWireFormats(*stationSettings(ctx))) {}

  // The answer echoes each stored change with the id that addScheduledChange returned and the
  // values from the request.
  void write(const Json& row) override {
    const ScheduleRequest r = scheduleOf(row);
    content::ScheduledChange change;
    change.id = content::addScheduledChange(c_, formats_, r.pluNo, r.dueAt, r.values);
    change.PLUNO = r.pluNo;
    change.dueAt = r.dueAt;
    change.values = r.values;
    scheduled_.push_back(scheduleToJson(change));
  }

  Json finish() override { return {{"scheduled", std::move(scheduled_)}}; }

 private:
  store::Connection& c_;
  content::PluWireFormats formats_;
  Json scheduled_ = Json::array();
};

}  // namespace

// The schedules route passes single true and status 201, so one object is accepted as a one-row
// batch, and a new schedule answers 201 where collection PUTs answer 200.
void addPluRoutes(Routes& routes, ServiceContext& ctx) {
  addCollection(routes, ctx, plus());
  addCollection(routes, ctx, table("departments", content::kDepartmentFile));
  addCollection(routes, ctx, table("groups", content::kMainGroupFile));
  addCollection(routes, ctx, table("taxes", content::kTaxFile));
  addCollection(routes, ctx, promotions());
  routes.add("POST", "/api/v1/schedules", kPluWrite,
             [&ctx](const httplib::Request& req, httplib::Response& res, const Caller& caller) {
               runBatch(req, res, caller, ctx, 201, true, [](store::Connection& c, ServiceContext& ctx) {
                 return std::make_unique<ScheduleBatch>(c, ctx);
               });
             });
}

}  // namespace steelyard::api
