#include "core/hq/head_office.h"

#include <cctype>
#include <random>

#include "core/i18n/error.h"

namespace steelyard::hq {

using mainconsts::Id;

namespace {

// Every schema step, in order: step i brings the database to version i + 1.
// A step is never edited once released; a change is a new step.
constexpr const char* kSteps[] = {
    R"sql(
create sequence sy_rver;
create table sy_store(
  store_no int primary key,
  zone_no int not null,
  name text not null,
  role_name text not null unique);
-- A zone's PLUs: the fields head office owns. rver orders every change.
create table sy_plu(
  zone_no int not null,
  pluno int not null check (pluno between 1 and 99999999),
  itemcode text not null default '',
  pluname text not null default '',
  grpno bigint not null default 0,
  txno bigint not null default 0,
  slprc numeric(12,4) not null default 0,
  csprc numeric(12,4) not null default 0,
  vipprc numeric(12,4) not null default 0,
  wtunit int not null default 0,
  vday int not null default 0,
  tare int not null default 0,
  barcodes text[] not null default '{}',
  rver bigint not null,
  primary key (zone_no, pluno));
create index sy_plu_rver on sy_plu(zone_no, rver);
-- A store's own price or name of a zone PLU (NULL: the zone's).
create table sy_plu_override(
  store_no int not null references sy_store,
  pluno int not null,
  slprc numeric(12,4),
  pluname text,
  rver bigint not null,
  primary key (store_no, pluno));
create index sy_plu_override_rver on sy_plu_override(store_no, rver);
-- Row versions are handed out under one lock held to commit, so they
-- commit in the order they were taken: a store that has pulled up to N
-- never later sees a change below N appear.
create function sy_next_rver() returns trigger language plpgsql as $$
begin
  perform pg_advisory_xact_lock(727001);
  new.rver := nextval('sy_rver');
  return new;
end $$;
create trigger sy_plu_rver before insert or update on sy_plu
  for each row execute function sy_next_rver();
create trigger sy_plu_override_rver before insert or update on sy_plu_override
  for each row execute function sy_next_rver();
-- Sales as the stores collected them, keyed by store and transaction key.
create table sy_sale_head(
  store_no int not null, uid text not null, sno bigint, dat text not null, pid bigint, cid bigint,
  sign int not null, invno bigint, vipno text,
  primary key (store_no, uid));
create index sy_sale_head_dat on sy_sale_head(dat);
create table sy_sale_line(
  store_no int not null, uid text not null, id int not null, status int, pluno bigint, pluname text,
  dptno bigint, grpno bigint, qty numeric(12,4), slprc numeric(12,4), netamt numeric(12,4),
  disamt numeric(12,4),
  primary key (store_no, uid, id));
create table sy_sale_pay(
  store_no int not null, uid text not null, id int not null, pmid int, pmamt numeric(12,4),
  primary key (store_no, uid, id));
-- What a store's role may see and write: its own rows, its zone's PLUs.
-- (Inside these functions current_user is their owner; the store's role
-- is the session's.)
create function sy_my_store() returns int language sql stable security definer set search_path = public as
  $$ select store_no from sy_store where role_name = session_user $$;
create function sy_my_zone() returns int language sql stable security definer set search_path = public as
  $$ select zone_no from sy_store where role_name = session_user $$;
alter table sy_store enable row level security;
create policy own_row on sy_store for select using (role_name = current_user);
alter table sy_plu enable row level security;
alter table sy_plu_override enable row level security;
alter table sy_sale_head enable row level security;
alter table sy_sale_line enable row level security;
alter table sy_sale_pay enable row level security;
create policy own_zone on sy_plu for select using (zone_no = sy_my_zone());
create policy own_store on sy_plu_override for select using (store_no = sy_my_store());
create policy own_store on sy_sale_head using (store_no = sy_my_store()) with check (store_no = sy_my_store());
create policy own_store on sy_sale_line using (store_no = sy_my_store()) with check (store_no = sy_my_store());
create policy own_store on sy_sale_pay using (store_no = sy_my_store()) with check (store_no = sy_my_store());
do $$ begin
  if not exists (select 1 from pg_roles where rolname = 'sy_stores') then create role sy_stores nologin; end if;
end $$;
grant select on sy_store, sy_plu, sy_plu_override to sy_stores;
grant select, insert on sy_sale_head, sy_sale_line, sy_sale_pay to sy_stores;
grant execute on function sy_my_store(), sy_my_zone() to sy_stores;
)sql",
    R"sql(
-- A deleted PLU stays as a row marked so: the delete reaches the stations
-- by its row version like any change.
alter table sy_plu add column deleted boolean not null default false;
-- Departments, main groups and tax rates: one list for the whole chain.
create table sy_dept(
  dptno int primary key check (dptno between 1 and 99999999),
  name text not null default '',
  rver bigint not null);
create table sy_group(
  grpno int primary key check (grpno between 1 and 99999999),
  name text not null default '',
  dptno bigint not null default 0,
  rver bigint not null);
create table sy_tax(
  taxno int primary key check (taxno between 1 and 99999999),
  taxrate numeric(12,4) not null default 0,
  taxtype bigint not null default 0,
  rver bigint not null);
-- A zone's promotion of a PLU (deleted: the PLU has none).
create table sy_promo(
  zone_no int not null,
  pluno int not null check (pluno between 1 and 99999999),
  subtype int not null,
  discrat numeric(12,4) not null,
  mmxprc numeric(12,4) not null,
  bdat text not null,
  edat text not null,
  btime text not null,
  etime text not null,
  deleted boolean not null default false,
  rver bigint not null,
  primary key (zone_no, pluno));
create index sy_dept_rver on sy_dept(rver);
create index sy_group_rver on sy_group(rver);
create index sy_tax_rver on sy_tax(rver);
create index sy_promo_rver on sy_promo(zone_no, rver);
create trigger sy_dept_rver before insert or update on sy_dept
  for each row execute function sy_next_rver();
create trigger sy_group_rver before insert or update on sy_group
  for each row execute function sy_next_rver();
create trigger sy_tax_rver before insert or update on sy_tax
  for each row execute function sy_next_rver();
create trigger sy_promo_rver before insert or update on sy_promo
  for each row execute function sy_next_rver();
alter table sy_promo enable row level security;
create policy own_zone on sy_promo for select using (zone_no = sy_my_zone());
grant select on sy_dept, sy_group, sy_tax, sy_promo to sy_stores;
)sql",
    R"sql(
-- Head office's objects in a schema of their own, which stores can use but
-- not create in; a head office made before it has them in public.
do $$
declare
  name text;
begin
  foreach name in array array['sy_schema', 'sy_store', 'sy_plu', 'sy_plu_override', 'sy_sale_head',
      'sy_sale_line', 'sy_sale_pay', 'sy_dept', 'sy_group', 'sy_tax', 'sy_promo', 'sy_rver'] loop
    if to_regclass('public.' || name) is not null then
      execute format('alter %s public.%I set schema steelyard',
                     case when name = 'sy_rver' then 'sequence' else 'table' end, name);
    end if;
  end loop;
  foreach name in array array['sy_next_rver', 'sy_my_store', 'sy_my_zone'] loop
    if to_regprocedure('public.' || name || '()') is not null then
      execute format('alter function public.%I() set schema steelyard', name);
    end if;
  end loop;
end $$;
grant usage on schema steelyard to sy_stores;
-- Every function resolves names in this schema only: an object a store
-- made elsewhere never stands in for head office's.
alter function sy_my_store() set search_path = steelyard, pg_temp;
alter function sy_my_zone() set search_path = steelyard, pg_temp;
revoke all on function sy_my_store(), sy_my_zone() from public;
grant execute on function sy_my_store(), sy_my_zone() to sy_stores;
-- Row versions are handed out under a row lock of a table stores can
-- neither write nor lock (an advisory lock any session could hold).
create table sy_lock(name text primary key);
insert into sy_lock values ('rver');
create or replace function sy_next_rver() returns trigger language plpgsql
set search_path = steelyard, pg_temp as $$
begin
  perform 1 from sy_lock where name = 'rver' for update;
  new.rver := nextval('sy_rver');
  return new;
end $$;
revoke all on function sy_next_rver() from public;
-- This head office's identity: made again (a re-init, a dump restored,
-- into this database or another) it is another; with the row version
-- counter a station tells a head office that went back in time.
alter table sy_schema add column epoch text not null default md5(random()::text || clock_timestamp()::text);
create function sy_head_office(out version int, out identity text, out rver bigint)
language sql stable security definer set search_path = steelyard, pg_temp as $$
  select s.version, s.epoch || '.' || d.oid || '.' || 'sy_schema'::regclass::oid,
         (select case when is_called then last_value else 0 end from sy_rver)
  from sy_schema s, pg_database d where d.datname = current_database() $$;
revoke all on function sy_head_office() from public;
grant execute on function sy_head_office() to sy_stores;
-- Sales enter only whole, as a station pushed them, stamped with when and
-- by whom they arrived; stores cannot write the sale tables themselves.
alter table sy_sale_head add column arrived timestamptz, add column arrived_by text;
revoke insert, update, delete, truncate on sy_sale_head, sy_sale_line, sy_sale_pay from sy_stores;
-- Returns the keys already here with other contents, and then adds
-- nothing; a key here with the same contents is a quiet duplicate. A store
-- pushes as itself; head office's own role names the store.
create function sy_put_sales(store int, heads sy_sale_head[], lines sy_sale_line[], pays sy_sale_pay[])
returns text[] language plpgsql security definer set search_path = steelyard, pg_temp as $$
declare
  me int := coalesce(sy_my_store(), case when session_user = current_user then store end);
  clashes text[];
begin
  if me is null then
    raise exception 'role % is no store of this head office', session_user;
  end if;
  if exists (select 1 from unnest(heads) h where h.store_no is distinct from me)
     or exists (select 1 from unnest(lines) l where l.store_no is distinct from me)
     or exists (select 1 from unnest(pays) p where p.store_no is distinct from me) then
    raise exception 'store % may push only its own sales', me;
  end if;
  with given_lines as (select l.uid, array_agg(l order by l.id) rows from unnest(lines) l group by l.uid),
       given_pays as (select p.uid, array_agg(p order by p.id) rows from unnest(pays) p group by p.uid)
  select coalesce(array_agg(h.uid order by h.uid), '{}') into clashes
  from unnest(heads) h
  join sy_sale_head s on s.store_no = me and s.uid = h.uid
  left join given_lines gl on gl.uid = h.uid
  left join given_pays gp on gp.uid = h.uid
  where (s.sno, s.dat, s.pid, s.cid, s.sign, s.invno, s.vipno)
          is distinct from (h.sno, h.dat, h.pid, h.cid, h.sign, h.invno, h.vipno)
     or gl.rows is distinct from
          (select array_agg(l order by l.id) from sy_sale_line l where l.store_no = me and l.uid = h.uid)
     or gp.rows is distinct from
          (select array_agg(p order by p.id) from sy_sale_pay p where p.store_no = me and p.uid = h.uid);
  if cardinality(clashes) > 0 then
    return clashes;
  end if;
  with added as (
    insert into sy_sale_head(store_no, uid, sno, dat, pid, cid, sign, invno, vipno, arrived, arrived_by)
    select me, h.uid, h.sno, h.dat, h.pid, h.cid, h.sign, h.invno, h.vipno, now(), session_user
    from unnest(heads) h
    on conflict do nothing returning uid),
  added_lines as (
    insert into sy_sale_line select l.* from unnest(lines) l where l.uid in (select uid from added))
  insert into sy_sale_pay select p.* from unnest(pays) p where p.uid in (select uid from added);
  return clashes;
end $$;
revoke all on function sy_put_sales(int, sy_sale_head[], sy_sale_line[], sy_sale_pay[]) from public;
grant execute on function sy_put_sales(int, sy_sale_head[], sy_sale_line[], sy_sale_pay[]) to sy_stores;
)sql",
};
static_assert(std::size(kSteps) == kSchemaVersion);

int schemaVersion(PgConnection& pg) {
  if (pg.exec("select to_regclass('sy_schema') is null").text(0, 0) == "t") return 0;
  return static_cast<int>(pg.exec("select version from sy_schema").number(0, 0));
}

// Connections one store's role may hold at once: its stations' pulls,
// pushes and desktops.
constexpr int kStoreConnectionLimit = 10;

std::string randomPassword() {
  static constexpr char kLetters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string out;
  for (int i = 0; i < 24; ++i) out += kLetters[pick(device)];
  return out;
}

std::optional<std::string> text(const std::optional<std::int64_t>& v) {
  return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
}
std::optional<std::string> text(const std::optional<link::Amount>& v) {
  return v ? std::optional<std::string>(v->toString()) : std::nullopt;
}
std::optional<std::string> text(const std::optional<std::vector<std::string>>& v) {
  if (!v) return std::nullopt;
  // An array literal: each element quoted, quotes and backslashes escaped.
  std::string out = "{";
  for (const std::string& b : *v) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (char ch : b) out += (ch == '"' || ch == '\\') ? std::string{'\\', ch} : std::string{ch};
    out += '"';
  }
  return out + "}";
}

std::string lower(std::string_view name) {
  std::string out(name);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

int initSchema(PgConnection& pg) {
  PgTransaction tx(pg);
  // Up to the step that moves them, a head office made earlier has its
  // objects in public.
  pg.exec("select set_config('search_path', $1::text || ', public', true)", {kHeadOfficeSchema});
  // Early steps name tables their functions' search path finds only once a
  // later step has moved them.
  pg.exec("set local check_function_bodies = off");
  // A second init waits and then finds the work done. The schema table is
  // locked in a mode stores cannot take (they may only read it); before it
  // exists there are no stores yet.
  if (pg.exec("select to_regclass('sy_schema') is null").text(0, 0) == "t")
    pg.exec("select pg_advisory_xact_lock(727000)");
  pg.exec("create schema if not exists steelyard");
  if (pg.exec("select to_regclass('sy_schema') is null").text(0, 0) == "t")
    pg.exec("create table sy_schema(version int not null)");
  pg.exec("lock table sy_schema in exclusive mode");
  const int found = static_cast<int>(pg.exec("select coalesce(max(version), 0) from sy_schema").number(0, 0));
  if (found > kSchemaVersion) throw Exception::fromCatalog(Id::err_hq_schema_newer, found, kSchemaVersion);
  for (int v = found; v < kSchemaVersion; ++v) pg.execScript(kSteps[v]);
  pg.exec("delete from sy_schema");
  pg.exec("insert into sy_schema(version) values($1)", {std::to_string(kSchemaVersion)});
  // Stores create nothing in public (the default before PostgreSQL 15): a
  // function of theirs there could be called by a careless session.
  pg.execScript(
      "do $$ begin if has_schema_privilege('sy_stores', 'public', 'create') then "
      "revoke create on schema public from public, sy_stores; end if; end $$");
  tx.commit();
  return found;
}

void requireSchema(PgConnection& pg) {
  const int found = schemaVersion(pg);
  if (found == 0) throw Exception::fromCatalog(Id::err_hq_schema_missing);
  if (found > kSchemaVersion) throw Exception::fromCatalog(Id::err_hq_schema_newer, found, kSchemaVersion);
}

HeadOfficeIdentity headOfficeIdentity(PgConnection& pg) {
  // An older head office has no such function (or keeps its objects in
  // public): it needs hq init.
  if (pg.exec("select to_regprocedure('sy_head_office()') is null").text(0, 0) == "t")
    throw Exception::fromCatalog(Id::err_hq_schema_missing);
  const PgResult r = pg.exec("select version, identity, rver from sy_head_office()");
  const int version = static_cast<int>(r.number(0, 0));
  if (version < kSchemaVersion)
    throw Exception::fromCatalog(Id::err_hq_schema_older, version, kSchemaVersion);
  if (version > kSchemaVersion)
    throw Exception::fromCatalog(Id::err_hq_schema_newer, version, kSchemaVersion);
  return {r.text(0, 1), r.number(0, 2)};
}

std::string storeRole(int store) { return "sy_store_" + std::to_string(store); }

std::string addStore(PgConnection& pg, int store, int zone, const std::string& name) {
  requireSchema(pg);
  const std::string role = storeRole(store);
  const std::string password = randomPassword();
  // Only the verifier travels: the password never reaches the server.
  const std::string verifier = pg.passwordVerifier(password, role);
  PgTransaction tx(pg);
  pg.exec(
      "insert into sy_store(store_no, zone_no, name, role_name) values($1, $2, $3, $4) "
      "on conflict(store_no) do update set zone_no = excluded.zone_no, name = excluded.name",
      {std::to_string(store), std::to_string(zone), name, role});
  // Role names and passwords cannot be bound; the server quotes them. A
  // store's stations need a few connections at once, never a server's worth.
  const bool exists = pg.exec("select 1 from pg_roles where rolname = $1", {role}).rows() > 0;
  const std::string limit =
      " login connection limit " + std::to_string(kStoreConnectionLimit) + " password %L";
  pg.exec(pg.exec(exists
                      ? "select format('alter role %I" + limit + "', $1::text, $2::text)"
                      : "select format('create role %I" + limit + " in role sy_stores', $1::text, $2::text)",
                  {role, verifier})
              .text(0, 0));
  tx.commit();
  return password;
}

int storeZone(PgConnection& pg, int store) {
  const PgResult r = pg.exec("select zone_no from sy_store where store_no = $1", {std::to_string(store)});
  if (r.rows() == 0) throw Exception::fromCatalog(Id::err_hq_store_unknown, store);
  return static_cast<int>(r.number(0, 0));
}

std::int64_t setPlu(PgConnection& pg, int zone, const PluChange& c, std::optional<int> store) {
  // The texts as the station will check them at its pull.
  if (c.name) store::limits::PLUNAME.check(*c.name);
  if (c.itemCode) store::limits::ITEMCODE.check(*c.itemCode);
  if (c.barcodes)
    for (const std::string& bcd : *c.barcodes) store::limits::BARCODE.check(bcd);
  requireSchema(pg);
  const std::string no = std::to_string(c.pluNo);
  if (store) {
    storeZone(pg, *store);
    return pg
        .exec(
            "insert into sy_plu_override(store_no, pluno, slprc, pluname) values($1, $2, $3, $4) "
            "on conflict(store_no, pluno) do update set slprc = coalesce(excluded.slprc, "
            "sy_plu_override.slprc), "
            "pluname = coalesce(excluded.pluname, sy_plu_override.pluname) returning rver",
            {std::to_string(*store), no, text(c.price), c.name})
        .number(0, 0);
  }
  // One statement: a new row takes what is given (else the defaults), an
  // existing one keeps what is not given.
  return pg
      .exec(
          "insert into sy_plu as p(zone_no, pluno, pluname, itemcode, grpno, txno, wtunit, vday, tare, "
          "slprc, "
          "csprc, vipprc, barcodes) values($1, $2, coalesce($3, ''), coalesce($4, ''), coalesce($5::bigint, "
          "0), "
          "coalesce($6::bigint, 0), coalesce($7::int, 0), coalesce($8::int, 0), coalesce($9::int, 0), "
          "coalesce($10::numeric, 0), coalesce($11::numeric, 0), coalesce($12::numeric, 0), "
          "coalesce($13::text[], '{}')) on conflict(zone_no, pluno) do update set "
          "pluname = coalesce($3, p.pluname), itemcode = coalesce($4, p.itemcode), "
          "grpno = coalesce($5::bigint, p.grpno), txno = coalesce($6::bigint, p.txno), "
          "wtunit = coalesce($7::int, p.wtunit), vday = coalesce($8::int, p.vday), "
          "tare = coalesce($9::int, p.tare), slprc = coalesce($10::numeric, p.slprc), "
          "csprc = coalesce($11::numeric, p.csprc), vipprc = coalesce($12::numeric, p.vipprc), "
          "barcodes = coalesce($13::text[], p.barcodes), deleted = false returning rver",
          {std::to_string(zone), no, c.name, c.itemCode, text(c.group), text(c.tax), text(c.unit),
           text(c.shelfLife), text(c.tare), text(c.price), text(c.cost), text(c.memberPrice),
           text(c.barcodes)})
      .number(0, 0);
}

namespace {
// A zone's row is marked deleted, not removed: the delete reaches the
// stations by its row version like any change.
std::int64_t markDeleted(PgConnection& pg, std::string_view table, int zone, std::int64_t pluNo) {
  requireSchema(pg);
  const PgResult r = pg.exec("update " + std::string(table) +
                                 " set deleted = true where zone_no = $1 and pluno = $2 and not deleted "
                                 "returning rver",
                             {std::to_string(zone), std::to_string(pluNo)});
  if (r.rows() == 0)
    throw Exception::fromCatalog(Id::err_hq_plu_unknown, zone, static_cast<long long>(pluNo));
  return r.number(0, 0);
}
}  // namespace

std::int64_t deletePlu(PgConnection& pg, int zone, std::int64_t pluNo) {
  return markDeleted(pg, "sy_plu", zone, pluNo);
}

std::span<const ChainTable> chainTables() {
  static const ChainTable tables[] = {
      {"dept", "sy_dept", content::kDepartmentFile},
      {"group", "sy_group", content::kMainGroupFile},
      {"tax", "sy_tax", content::kTaxFile},
  };
  return tables;
}

std::int64_t setChainRow(PgConnection& pg, const ChainTable& t, const std::string& key,
                         const std::vector<std::optional<std::string>>& body,
                         std::string_view taxRatePattern) {
  using K = content::TableFieldKind;
  const content::TableFileLayout& l = t.layout;
  requireSchema(pg);
  std::vector<PgParam> params{std::to_string(l.keyLimit->parse(key))};
  std::string names = lower(l.key), values = "$1", updates;
  for (std::size_t i = 0; i < l.body.size(); ++i) {
    const content::TableField& f = l.body[i];
    const std::optional<std::string>& given = i < body.size() ? body[i] : std::nullopt;
    // Checked as the station will check it, so a pull never meets a value
    // the station refuses.
    if (given && f.kind == K::TaxRate) {
      const link::Amount rate = f.decimal->parse(*given);
      f.decimal->checkTyped(rate, taxRatePattern);
      params.push_back(rate.toString());
    } else if (given && f.kind != K::ShortText) {
      params.push_back(std::to_string(f.limit->parse(*given)));
    } else {
      if (given) f.text->check(*given);
      params.push_back(given);
    }
    const std::string column = lower(f.column), param = "$" + std::to_string(i + 2);
    const char* type = f.kind == K::ShortText ? "::text" : f.kind == K::TaxRate ? "::numeric" : "::bigint";
    const char* fallback = f.kind == K::ShortText ? "''" : "0";
    names += ", " + column;
    values += ", coalesce(" + param + type + ", " + fallback + ")";
    updates += std::string(updates.empty() ? "" : ", ") + column + " = coalesce(" + param + type + ", t." +
               column + ")";
  }
  return pg
      .exec("insert into " + std::string(t.hqTable) + " as t(" + names + ") values(" + values +
                ") on conflict(" + lower(l.key) + ") do update set " + updates + " returning rver",
            params)
      .number(0, 0);
}

std::int64_t setPromotion(PgConnection& pg, int zone, content::PromotionRow row) {
  content::normalizePromotionRow(row);
  requireSchema(pg);
  return pg
      .exec(
          "insert into sy_promo as p(zone_no, pluno, subtype, discrat, mmxprc, bdat, edat, btime, etime) "
          "values($1, $2, $3, $4, $5, $6, $7, $8, $9) on conflict(zone_no, pluno) do update set "
          "subtype = $3, discrat = $4, mmxprc = $5, bdat = $6, edat = $7, btime = $8, etime = $9, "
          "deleted = false returning rver",
          {std::to_string(zone), std::to_string(row.PLUNO), std::to_string(row.SUBTYPE),
           row.DISCRAT.toString(), row.MMXPRC.toString(), row.BeginDate, row.EndDate, row.BeginTime,
           row.EndTime})
      .number(0, 0);
}

std::int64_t deletePromotion(PgConnection& pg, int zone, std::int64_t pluNo) {
  return markDeleted(pg, "sy_promo", zone, pluNo);
}

std::vector<StoreSales> salesByStore(PgConnection& pg, const std::string& from, const std::string& to) {
  requireSchema(pg);
  // Dates travel as the sortable "YYYY-MM-DD HH:NN:SS"; the day after `to`
  // bounds the range. Cancelled transactions and deleted lines count nothing.
  enum Column { kStoreNo, kStoreName, kTransactions, kLines, kAmount };  // as selected
  const PgResult r = pg.exec(
      "select s.store_no, s.name, count(distinct h.uid), count(l.id), "
      "coalesce(sum(l.netamt) filter (where h.sign in (1, 2) and coalesce(l.status, 0) <> 1), "
      "0)::numeric(16,4) "
      "from sy_store s left join sy_sale_head h on h.store_no = s.store_no and h.dat >= $1::date::text "
      "and h.dat < ($2::date + 1)::text "
      "left join sy_sale_line l on l.store_no = h.store_no and l.uid = h.uid "
      "group by s.store_no, s.name order by s.store_no",
      {from, to});
  std::vector<StoreSales> out;
  for (int i = 0; i < r.rows(); ++i)
    out.push_back({static_cast<int>(r.number(i, kStoreNo)), r.text(i, kStoreName), r.number(i, kTransactions),
                   r.number(i, kLines), r.text(i, kAmount)});
  return out;
}

}  // namespace steelyard::hq
