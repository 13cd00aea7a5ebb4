/*
 * Keeps a head office's PostgreSQL database for a chain of stores: a schema built by ordered
 * migration steps, a login role for each store, and the PLUs, store overrides, chain-wide tables
 * and promotions that stations pull. A trigger gives every write to a pulled table a row version,
 * and each write here returns it. Deletes and unset overrides are therefore updates, so they also
 * get a version. Store roles see only their own rows through row level security, and they reach
 * sales and sync reports through security-definer functions. The head-office writes and listings
 * call requireSchema first.
 */
#include "core/hq/head_office.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/content/plu_table.h"
#include "core/exchange/plu_import.h"
#include "core/exchange/sales_queries.h"
#include "core/i18n/error.h"
#include "core/store/database.h"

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
    R"sql(
-- When each store last pulled and pushed, how it ended and how many
-- transactions it had waiting, as its station reports them.
alter table sy_store add column pull_at timestamptz, add column pull_ok boolean,
  add column pull_outcome text, add column push_at timestamptz, add column push_ok boolean,
  add column push_outcome text, add column waiting bigint;
-- A station writes its own outcome and nothing else of its row.
create function sy_report_sync(kind text, ok boolean, outcome text, waiting bigint) returns void
  language sql security definer set search_path = steelyard, pg_temp as $$
  update sy_store set
    pull_at = case when $1 = 'pull' then now() else pull_at end,
    pull_ok = case when $1 = 'pull' then $2 else pull_ok end,
    pull_outcome = case when $1 = 'pull' then left($3, 500) else pull_outcome end,
    push_at = case when $1 = 'push' then now() else push_at end,
    push_ok = case when $1 = 'push' then $2 else push_ok end,
    push_outcome = case when $1 = 'push' then left($3, 500) else push_outcome end,
    waiting = greatest($4, 0)
  where role_name = session_user $$;
revoke execute on function sy_report_sync(text, boolean, text, bigint) from public;
grant execute on function sy_report_sync(text, boolean, text, bigint) to sy_stores;
-- When a zone PLU last changed (a row version says only in which order).
alter table sy_plu add column changed_at timestamptz not null default now();
create function sy_changed_at() returns trigger language plpgsql set search_path = steelyard, pg_temp as $$
begin
  new.changed_at := now();
  return new;
end $$;
create trigger sy_plu_changed_at before update on sy_plu
  for each row execute function sy_changed_at();
-- Head office's own trail: every row written to a table the stations pull,
-- by whom and when, in the writer's transaction. Append-only.
create table sy_audit(
  id bigserial primary key,
  at timestamptz not null default now(),
  who text not null default session_user,
  what text not null,
  action text not null,
  fields jsonb not null);
create index sy_audit_at on sy_audit(at);
create function sy_audit_rows() returns trigger language plpgsql set search_path = steelyard, pg_temp as $$
begin
  if tg_op = 'DELETE' then
    insert into sy_audit(what, action, fields) select tg_table_name, 'delete', to_jsonb(o) from sy_old o;
  else
    insert into sy_audit(what, action, fields) select tg_table_name, lower(tg_op), to_jsonb(n) from sy_new n;
  end if;
  return null;
end $$;
create function sy_audit_refuse() returns trigger language plpgsql set search_path = steelyard, pg_temp as $$
begin
  raise exception 'sy_audit is append-only';
end $$;
create trigger sy_audit_append_only before update or delete or truncate on sy_audit
  for each statement execute function sy_audit_refuse();
do $$ declare t text; begin
  foreach t in array array['sy_plu', 'sy_plu_override', 'sy_dept', 'sy_group', 'sy_tax', 'sy_promo'] loop
    execute format('create trigger sy_audit_insert after insert on %I referencing new table as sy_new '
                   'for each statement execute function sy_audit_rows()', t);
    execute format('create trigger sy_audit_update after update on %I referencing new table as sy_new '
                   'for each statement execute function sy_audit_rows()', t);
    execute format('create trigger sy_audit_delete after delete on %I referencing old table as sy_old '
                   'for each statement execute function sy_audit_rows()', t);
  end loop;
end $$;
)sql",
    R"sql(
-- Sales arrive through staging tables in the session's temporary schema
-- that head office's role owns and the store may only insert into (so its
-- COPY fills them): nothing head office's functions read is the store's,
-- which could run the store's own code with head office's rights.
drop function sy_put_sales(int, sy_sale_head[], sy_sale_line[], sy_sale_pay[]);
-- Raises unless the session's staging tables are head office's plain tables.
create function sy_check_staging() returns void language plpgsql
set search_path = steelyard, pg_temp as $$
begin
  if (select count(*) from pg_class
      where relnamespace = pg_my_temp_schema() and relname in ('sy_in_head', 'sy_in_line', 'sy_in_pay')
        and relkind = 'r' and relowner = (select oid from pg_roles where rolname = current_user)) <> 3 then
    raise exception 'the session''s sy_in_head, sy_in_line and sy_in_pay are not head office''s';
  end if;
end $$;
revoke all on function sy_check_staging() from public;
create function sy_stage_sales() returns void language plpgsql security definer
set search_path = steelyard, pg_temp as $$
begin
  create temp table if not exists sy_in_head (like sy_sale_head) on commit delete rows;
  create temp table if not exists sy_in_line (like sy_sale_line) on commit delete rows;
  create temp table if not exists sy_in_pay (like sy_sale_pay) on commit delete rows;
  perform sy_check_staging();
  grant insert on pg_temp.sy_in_head, pg_temp.sy_in_line, pg_temp.sy_in_pay to sy_stores;
end $$;
revoke all on function sy_stage_sales() from public;
grant execute on function sy_stage_sales() to sy_stores;
-- Takes the staged transactions whole and empties the staging tables.
-- Returns the keys already here with other contents, and then adds
-- nothing; a key here with the same contents is a quiet duplicate. Only
-- transactions already here are compared. A store pushes as itself; head
-- office's own role names the store.
create function sy_put_sales(store int) returns text[] language plpgsql security definer
set search_path = steelyard, pg_temp as $$
declare
  me int := coalesce(sy_my_store(), case when session_user = current_user then store end);
  clashes text[];
begin
  if me is null then
    raise exception 'role % is no store of this head office', session_user;
  end if;
  perform sy_check_staging();
  if exists (select 1 from pg_temp.sy_in_head where store_no is distinct from me)
     or exists (select 1 from pg_temp.sy_in_line where store_no is distinct from me)
     or exists (select 1 from pg_temp.sy_in_pay where store_no is distinct from me) then
    raise exception 'store % may push only its own sales', me;
  end if;
  -- A row on one side only counts +1 or -1: a group that does not add up
  -- to 0 is a difference (grouping takes NULLs as equal).
  with present as (
    select h.uid from pg_temp.sy_in_head h join sy_sale_head s on s.store_no = me and s.uid = h.uid),
  differing as (
    select uid from (
      select 1 side, uid, sno, dat, pid, cid, sign, invno, vipno from pg_temp.sy_in_head
      where uid in (table present)
      union all
      select -1, uid, sno, dat, pid, cid, sign, invno, vipno from sy_sale_head
      where store_no = me and uid in (table present)) h
    group by uid, sno, dat, pid, cid, sign, invno, vipno having sum(side) <> 0
    union
    select uid from (
      select 1 side, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt
      from pg_temp.sy_in_line where uid in (table present)
      union all
      select -1, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt
      from sy_sale_line where store_no = me and uid in (table present)) l
    group by uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt having sum(side) <> 0
    union
    select uid from (
      select 1 side, uid, id, pmid, pmamt from pg_temp.sy_in_pay where uid in (table present)
      union all
      select -1, uid, id, pmid, pmamt from sy_sale_pay where store_no = me and uid in (table present)) p
    group by uid, id, pmid, pmamt having sum(side) <> 0)
  select coalesce(array_agg(uid order by uid), '{}') into clashes from differing;
  if cardinality(clashes) = 0 then
    with added as (
      insert into sy_sale_head(store_no, uid, sno, dat, pid, cid, sign, invno, vipno, arrived, arrived_by)
      select me, uid, sno, dat, pid, cid, sign, invno, vipno, now(), session_user from pg_temp.sy_in_head
      on conflict do nothing returning uid),
    added_lines as (
      insert into sy_sale_line(store_no, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt)
      select me, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt
      from pg_temp.sy_in_line where uid in (select uid from added))
    insert into sy_sale_pay(store_no, uid, id, pmid, pmamt)
    select me, uid, id, pmid, pmamt from pg_temp.sy_in_pay where uid in (select uid from added);
  end if;
  truncate pg_temp.sy_in_head, pg_temp.sy_in_line, pg_temp.sy_in_pay;
  return clashes;
end $$;
revoke all on function sy_put_sales(int) from public;
grant execute on function sy_put_sales(int) to sy_stores;
)sql",
    R"sql(
-- A batch of new transactions only (every push but a resend) goes in as it
-- is, compared with nothing; a resend compares only its own keys, looked up
-- by the key's index, never the store's whole history. A difference undoes
-- the batch and adds nothing.
create or replace function sy_put_sales(store int) returns text[] language plpgsql security definer
set search_path = steelyard, pg_temp as $$
declare
  me int := coalesce(sy_my_store(), case when session_user = current_user then store end);
  fresh boolean;
  added text[];
  present text[];
  clashes text[] := '{}';
begin
  if me is null then
    raise exception 'role % is no store of this head office', session_user;
  end if;
  perform sy_check_staging();
  if exists (select 1 from pg_temp.sy_in_head where store_no is distinct from me)
     or exists (select 1 from pg_temp.sy_in_line where store_no is distinct from me)
     or exists (select 1 from pg_temp.sy_in_pay where store_no is distinct from me) then
    raise exception 'store % may push only its own sales', me;
  end if;
  begin
    -- A key already here undoes this, and the batch is taken key by key.
    begin
      insert into sy_sale_head(store_no, uid, sno, dat, pid, cid, sign, invno, vipno, arrived, arrived_by)
      select me, uid, sno, dat, pid, cid, sign, invno, vipno, now(), session_user from pg_temp.sy_in_head;
      insert into sy_sale_line(store_no, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt)
      select me, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt
      from pg_temp.sy_in_line where uid in (select uid from pg_temp.sy_in_head);
      insert into sy_sale_pay(store_no, uid, id, pmid, pmamt)
      select me, uid, id, pmid, pmamt from pg_temp.sy_in_pay where uid in (select uid from pg_temp.sy_in_head);
      fresh := true;
    exception when unique_violation then
      fresh := false;
    end;
    if not fresh then
      with inserted as (
        insert into sy_sale_head(store_no, uid, sno, dat, pid, cid, sign, invno, vipno, arrived, arrived_by)
        select me, uid, sno, dat, pid, cid, sign, invno, vipno, now(), session_user from pg_temp.sy_in_head
        on conflict do nothing returning uid)
      select coalesce(array_agg(uid), '{}') into added from inserted;
      -- The keys already here, and any key staged twice.
      select coalesce(array_agg(distinct uid), '{}') into present
      from (select uid from pg_temp.sy_in_head except all select unnest(added)) k;
      -- A row on one side only counts +1 or -1: a group that does not add
      -- up to 0 is a difference (grouping takes NULLs as equal).
      with differing as (
        select uid from (
          select 1 side, uid, sno, dat, pid, cid, sign, invno, vipno from pg_temp.sy_in_head
          where uid = any(present)
          union all
          select -1, uid, sno, dat, pid, cid, sign, invno, vipno from sy_sale_head
          where store_no = me and uid = any(present)) h
        group by uid, sno, dat, pid, cid, sign, invno, vipno having sum(side) <> 0
        union
        select uid from (
          select 1 side, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt
          from pg_temp.sy_in_line where uid = any(present)
          union all
          select -1, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt
          from sy_sale_line where store_no = me and uid = any(present)) l
        group by uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt having sum(side) <> 0
        union
        select uid from (
          select 1 side, uid, id, pmid, pmamt from pg_temp.sy_in_pay where uid = any(present)
          union all
          select -1, uid, id, pmid, pmamt from sy_sale_pay where store_no = me and uid = any(present)) p
        group by uid, id, pmid, pmamt having sum(side) <> 0)
      select coalesce(array_agg(uid order by uid), '{}') into clashes from differing;
      if cardinality(clashes) > 0 then
        raise exception using errcode = 'SY001';
      end if;
      insert into sy_sale_line(store_no, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt)
      select me, uid, id, status, pluno, pluname, dptno, grpno, qty, slprc, netamt, disamt
      from pg_temp.sy_in_line where uid in (select unnest(added));
      insert into sy_sale_pay(store_no, uid, id, pmid, pmamt)
      select me, uid, id, pmid, pmamt from pg_temp.sy_in_pay where uid in (select unnest(added));
    end if;
  exception when sqlstate 'SY001' then
    -- the batch's heads are undone; the clashes are returned
  end;
  -- Temporary rows: deleting them writes no log, unlike a truncate's new files.
  delete from pg_temp.sy_in_head;
  delete from pg_temp.sy_in_line;
  delete from pg_temp.sy_in_pay;
  return clashes;
end $$;
)sql",
};
// Adding a step without raising kSchemaVersion, or the reverse, stops the build here. The six
// steps in turn create the tables, row-version triggers and store policies; add departments,
// groups, taxes, promotions and PLU deletion; move everything into the steelyard schema and
// replace the advisory lock with a row lock; add sync reports, change times and the audit trail;
// bring sales in through per-session staging tables; and let a batch of only new sales go in
// without any comparison.
static_assert(std::size(kSteps) == kSchemaVersion);

// Returns 0 when no sy_schema is visible on the session's search path, and otherwise the version
// in its first row; initSchema keeps that table at one row.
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

// These turn optional values into optional text parameters; nullopt is bound as SQL NULL, which
// the coalesce calls in the statements below read as "not given".
std::optional<std::string> text(const std::optional<std::int64_t>& v) {
  return v ? std::optional<std::string>(std::to_string(*v)) : std::nullopt;
}
std::optional<std::string> text(const std::optional<link::Amount>& v) {
  return v ? std::optional<std::string>(v->toString()) : std::nullopt;
}
// Example: barcodes 123 and 456 give {"123","456"}; an empty vector gives {}, an empty array
// rather than NULL.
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

// Lowers ASCII letters byte by byte; setChainRow uses it to turn layout names into column names,
// so PLUNAME becomes pluname.
std::string lower(std::string_view name) {
  std::string out(name);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

// Runs every missing step and records the new version in one transaction, so a step that fails
// leaves the database at the version it had. Returns the version found before, which is 0 for a
// new database.
int initSchema(PgConnection& pg) {
  // The search path set with set_config(..., true) and the set local both end with this
  // transaction, so the session's own settings are unchanged afterwards.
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
  // The schema is made before sy_schema, so a new sy_schema lands in steelyard, which comes first
  // on the search path. An older one still in public is found through the public entry and is
  // moved by the third step.
  pg.exec("create schema if not exists steelyard");
  if (pg.exec("select to_regclass('sy_schema') is null").text(0, 0) == "t")
    pg.exec("create table sy_schema(version int not null)");
  // EXCLUSIVE mode still allows plain reads but conflicts with itself, so a second init blocks
  // here until the first commits, then reads the version that the first one wrote.
  pg.exec("lock table sy_schema in exclusive mode");
  // max over an empty table is NULL, so coalesce makes a newly created sy_schema read as version
  // 0.
  const int found = static_cast<int>(pg.exec("select coalesce(max(version), 0) from sy_schema").number(0, 0));
  // A database at a version later than this program knows is refused before any step runs.
  if (found > kSchemaVersion) throw Exception::fromCatalog(Id::err_hq_schema_newer, found, kSchemaVersion);
  // Example: found 4 runs kSteps[4] and kSteps[5], since the static_assert ties kSchemaVersion to
  // the six steps. Those two steps compare a resent sale with the stored one by counting staged
  // rows +1 and stored rows -1, grouped on every column. Identical rows cancel to 0; a changed qty
  // leaves one group at +1 and one at -1, so the uid is reported as a clash.
  for (int v = found; v < kSchemaVersion; ++v) pg.execScript(kSteps[v]);
  // The old row is replaced rather than updated, so the table keeps one row even when it was just
  // created empty.
  pg.exec("delete from sy_schema");
  pg.exec("insert into sy_schema(version) values($1)", {std::to_string(kSchemaVersion)});
  // Stores create nothing in public (the default before PostgreSQL 15): a
  // function of theirs there could be called by a careless session.
  pg.execScript(
      "do $$ begin if has_schema_privilege('sy_stores', 'public', 'create') then "
      "revoke create on schema public from public, sy_stores; end if; end $$");
  // The commit releases the advisory and table locks; an init that waited then finds the current
  // version and runs no step.
  tx.commit();
  return found;
}

// Accepts any version from 1 to kSchemaVersion, so an older schema passes here; headOfficeIdentity
// demands the exact version.
void requireSchema(PgConnection& pg) {
  const int found = schemaVersion(pg);
  if (found == 0) throw Exception::fromCatalog(Id::err_hq_schema_missing);
  if (found > kSchemaVersion) throw Exception::fromCatalog(Id::err_hq_schema_newer, found, kSchemaVersion);
}

// to_regprocedure resolves through the search path, so the function must be visible there for the
// identity to be read.
HeadOfficeIdentity headOfficeIdentity(PgConnection& pg) {
  // An older head office has no such function (or keeps its objects in
  // public): it needs hq init.
  if (pg.exec("select to_regprocedure('sy_head_office()') is null").text(0, 0) == "t")
    throw Exception::fromCatalog(Id::err_hq_schema_missing);
  const PgResult r = pg.exec("select version, identity, rver from sy_head_office()");
  const int version = static_cast<int>(r.number(0, 0));
  // Unlike requireSchema, an older version is refused too: the caller must meet exactly the schema
  // this program writes.
  if (version < kSchemaVersion)
    throw Exception::fromCatalog(Id::err_hq_schema_older, version, kSchemaVersion);
  if (version > kSchemaVersion)
    throw Exception::fromCatalog(Id::err_hq_schema_newer, version, kSchemaVersion);
  // The identity joins the epoch, the database's oid and sy_schema's oid; rver is the sequence's
  // last value, or 0 before any row version has been handed out.
  return {r.text(0, 1), r.number(0, 2)};
}

// Example: store 12 gets the role sy_store_12; addStore, setStoreEnabled and the store's sy_store
// row all use this name.
std::string storeRole(int store) { return "sy_store_" + std::to_string(store); }

// Registers a store, or updates the zone and name of an existing one. Either way its role gets a
// new 24-character password, which is returned to the caller, and its login is turned on again if
// it was disabled.
std::string addStore(PgConnection& pg, int store, int zone, const std::string& name) {
  requireSchema(pg);
  const std::string role = storeRole(store);
  const std::string password = randomPassword();
  // Only the verifier travels: the password never reaches the server.
  const std::string verifier = pg.passwordVerifier(password, role);
  // The override cleanup, the store row and the role change commit together, so a role statement
  // that fails leaves the store as it was.
  PgTransaction tx(pg);
  // Overrides are prices of the old zone: a moved store takes its new
  // zone's from the start.
  pg.exec(
      "delete from sy_plu_override o using sy_store s where s.store_no = $1 and o.store_no = s.store_no "
      "and s.zone_no <> $2",
      {std::to_string(store), std::to_string(zone)});
  // The delete above must run before this upsert: afterwards sy_store holds the new zone, and
  // s.zone_no <> $2 would match nothing. role_name is left out of the update because it follows
  // from the store number.
  pg.exec(
      "insert into sy_store(store_no, zone_no, name, role_name) values($1, $2, $3, $4) "
      "on conflict(store_no) do update set zone_no = excluded.zone_no, name = excluded.name",
      {std::to_string(store), std::to_string(zone), name, role});
  // Role names and passwords cannot be bound; the server quotes them. A
  // store's stations need a few connections at once, never a server's worth.
  const bool exists = pg.exec("select 1 from pg_roles where rolname = $1", {role}).rows() > 0;
  // For store 12 the statement built below reads create role sy_store_12 login connection limit 10
  // password '<verifier>' in role sy_stores, with the quoting done by format on the server.
  const std::string limit =
      " login connection limit " + std::to_string(kStoreConnectionLimit) + " password %L";
  // The inner query only builds the statement text, and the outer exec runs it. An existing role
  // is altered instead, which replaces its password and sets login again but leaves its membership
  // as it is.
  pg.exec(pg.exec(exists
                      ? "select format('alter role %I" + limit + "', $1::text, $2::text)"
                      : "select format('create role %I" + limit + " in role sy_stores', $1::text, $2::text)",
                  {role, verifier})
              .text(0, 0));
  tx.commit();
  // Only this return carries the plain password; the server receives the verifier alone.
  return password;
}

// Doubles as the check that a store exists: an unknown number throws err_hq_store_unknown.
int storeZone(PgConnection& pg, int store) {
  const PgResult r = pg.exec("select zone_no from sy_store where store_no = $1", {std::to_string(store)});
  if (r.rows() == 0) throw Exception::fromCatalog(Id::err_hq_store_unknown, store);
  return static_cast<int>(r.number(0, 0));
}

namespace {

// Refuses a store that is not in the zone: its override would outlive the
// zone's own prices at its real zone.
void requireStoreInZone(PgConnection& pg, int store, int zone) {
  // Example: store 12, which is in zone 2, asked to take an override in zone 3 throws, naming 12,
  // 2 and 3.
  const int actual = storeZone(pg, store);
  if (actual != zone) throw Exception::fromCatalog(Id::err_hq_override_zone, store, actual, zone);
}

}  // namespace

// The probe puts only what is given over a default PluRecord, so checkPluLimits runs before any
// database access, and a value it refuses writes nothing. With a store the change becomes that
// store's override; without one it changes the zone's PLU. Either way the result is the row
// version that the trigger assigned.
std::int64_t setPlu(PgConnection& pg, int zone, const PluChange& c, const content::PluWireFormats& formats,
                    std::optional<int> store) {
  // What is given, checked as the station will check the PLU at its pull.
  content::PluRecord probe;
  probe.PLUNO = c.pluNo;
  if (c.name) probe.PLUNAME = *c.name;
  if (c.itemCode) probe.ITEMCODE = *c.itemCode;
  if (c.group) probe.GRPNO = *c.group;
  if (c.tax) probe.TXNO = *c.tax;
  if (c.unit) probe.WTUNIT = *c.unit;
  if (c.shelfLife) probe.VDAY = *c.shelfLife;
  if (c.tare) probe.TARE = *c.tare;
  if (c.price) probe.SLPRC = *c.price;
  if (c.cost) probe.CSPRC = *c.cost;
  if (c.memberPrice) probe.VIPPRC = *c.memberPrice;
  if (c.barcodes) probe.barcodes = *c.barcodes;
  content::checkPluLimits(probe, formats);
  requireSchema(pg);
  // In the zone statement, $3 to $13 are NULL when not given. A new row then takes '', 0 or an
  // empty array, and an existing one keeps its value: a PLU priced 2.50 that is given only a new
  // name keeps 2.50. deleted = false makes a change to a deleted PLU bring it back.
  const std::string no = std::to_string(c.pluNo);
  // Only the price and the name are bound for an override; the other fields of the change are
  // ignored. A NULL in excluded keeps the stored value, so giving only a name leaves an earlier
  // override price in place.
  if (store) {
    requireStoreInZone(pg, *store, zone);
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
  // The table name is pasted into the statement text; deletePlu and deletePromotion pass fixed
  // names.
  requireSchema(pg);
  // Because of "and not deleted", a second delete of the same row matches nothing and throws the
  // unknown-PLU error, as a PLU that never existed does. The update fires the row-version trigger,
  // and returning gives the new version.
  const PgResult r = pg.exec("update " + std::string(table) +
                                 " set deleted = true where zone_no = $1 and pluno = $2 and not deleted "
                                 "returning rver",
                             {std::to_string(zone), std::to_string(pluNo)});
  if (r.rows() == 0)
    throw Exception::fromCatalog(Id::err_hq_plu_unknown, zone, static_cast<long long>(pluNo));
  return r.number(0, 0);
}
}  // namespace

// Only the zone's row is marked; store overrides of the PLU stay as they are.
std::int64_t deletePlu(PgConnection& pg, int zone, std::int64_t pluNo) {
  return markDeleted(pg, "sy_plu", zone, pluNo);
}

// The override row stays, with both values NULL, which the schema reads as "use the zone's". A
// second call finds nothing set and throws err_hq_override_unknown.
std::int64_t unsetOverride(PgConnection& pg, int zone, int store, std::int64_t pluNo) {
  requireSchema(pg);
  requireStoreInZone(pg, store, zone);
  // Emptied, not removed: the change reaches the store by its row version.
  const PgResult r = pg.exec(
      "update sy_plu_override set slprc = null, pluname = null where store_no = $1 and pluno = $2 "
      "and (slprc is not null or pluname is not null) returning rver",
      {std::to_string(store), std::to_string(pluNo)});
  if (r.rows() == 0)
    throw Exception::fromCatalog(Id::err_hq_override_unknown, store, static_cast<long long>(pluNo));
  return r.number(0, 0);
}

namespace {

// A folder of the temporary directory for the life of a scope.
class ScratchFolder {
 public:
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder readable only by its
  // owner, so the pattern string becomes the folder's path.
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sy-hq-import-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw Exception::fromCatalog(Id::sys_file_open_error, pattern, std::strerror(errno));
    path_ = pattern;
  }
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // left behind.
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Head office's columns the import items fill: a PLU already at head office
// keeps the others.
struct ImportedColumn {
  std::string_view item;  // the import item's destination
  std::string_view column;
};
// TXNO and VIPPRC are absent, so an import sets them only on PLUs new to the zone; a PLU already
// there keeps its tax and member price.
constexpr ImportedColumn kImportedColumns[] = {
    {"PLUNAME", "pluname"}, {"ITEMCODE", "itemcode"}, {"GRPNO", "grpno"}, {"SLPRC", "slprc"},
    {"CSPRC", "csprc"},     {"WTUNIT", "wtunit"},     {"VDAY", "vday"},   {"TARE", "tare"},
    {"BCDLIST", "barcodes"},
};

}  // namespace

// Runs the station's PLU import into a throwaway SQLite database, then copies every record it
// produced into the zone in one transaction. The count returned covers every record read,
// including those that changed nothing.
std::size_t importPlus(PgConnection& pg, int zone, const store::TXDBConfig& settings) {
  requireSchema(pg);
  // The station's own import, into a database of its own: every record read
  // and checked as the station does, none of the station's rows touched.
  ScratchFolder scratch;
  std::vector<content::PluRecord> plus;
  {
    store::Database database(scratch.path() / "import.db");
    database.CreateDatabaseIfMissing();
    exchange::RunPLUImport(database.mainConnection(), scratch.path() / "config.dat", settings);
    plus = content::listPlus(database.mainConnection());
  }
  // rows is COPY text format: one line per PLU, with tab-separated fields in sy_in_plu's column
  // order and the text fields passed through appendCopyText.
  std::string rows;
  for (const content::PluRecord& p : plus) {
    rows += std::to_string(p.PLUNO) + '\t';
    appendCopyText(rows, p.ITEMCODE);
    rows += '\t';
    appendCopyText(rows, p.PLUNAME);
    for (std::int64_t n : {p.GRPNO, p.TXNO}) rows += '\t' + std::to_string(n);
    for (const link::Amount& a : {p.SLPRC, p.CSPRC, p.VIPPRC}) rows += '\t' + a.toString();
    for (std::int64_t n : {p.WTUNIT, p.VDAY, p.TARE}) rows += '\t' + std::to_string(n);
    rows += '\t';
    // The barcodes go as an array literal, such as {"123","456"}, which COPY reads into the text[]
    // column.
    appendCopyText(rows, *text(std::optional(p.barcodes)));
    rows += '\n';
  }
  // Starting from deleted = false keeps the set list from being empty and brings back imported
  // PLUs that were deleted. Example: with only the PLUNAME and SLPRC items enabled it grows to
  // deleted = false, pluname = excluded.pluname, slprc = excluded.slprc.
  std::string updates = "deleted = false";
  for (const ImportedColumn& c : kImportedColumns) {
    const bool mapped = std::any_of(settings.ImportConfig.Items.begin(), settings.ImportConfig.Items.end(),
                                    [&](const store::TImportItem& i) {
                                      return i.Enabled() && i.DestFieldName() == c.item;
                                    });
    if (mapped) updates += ", " + std::string(c.column) + " = excluded." + std::string(c.column);
  }
  // The staging table is dropped at commit, and a COPY or insert that fails rolls the whole import
  // back, leaving the zone untouched.
  PgTransaction tx(pg);
  pg.exec(
      "create temp table sy_in_plu(pluno int, itemcode text, pluname text, grpno bigint, txno bigint, "
      "slprc numeric(12,4), csprc numeric(12,4), vipprc numeric(12,4), wtunit int, vday int, tare int, "
      "barcodes text[]) on commit drop");
  pg.copyIn("copy sy_in_plu from stdin", rows);
  // A PLU new to the zone takes every imported column; an existing one takes only the columns in
  // updates.
  pg.exec(
      "insert into sy_plu(zone_no, pluno, itemcode, pluname, grpno, txno, slprc, csprc, vipprc, wtunit, "
      "vday, tare, barcodes) select $1, pluno, itemcode, pluname, grpno, txno, slprc, csprc, vipprc, wtunit, "
      "vday, tare, barcodes from sy_in_plu on conflict(zone_no, pluno) do update set " +
          updates,
      {std::to_string(zone)});
  tx.commit();
  return plus.size();
}

namespace {

// Reads as many columns as there are headings, each as text, so the query must select them in
// heading order.
Listing listing(const PgResult& r, std::vector<std::string> headings) {
  Listing out{std::move(headings), {}};
  out.rows.resize(static_cast<std::size_t>(r.rows()));
  for (int i = 0; i < r.rows(); ++i)
    for (std::size_t col = 0; col < out.headings.size(); ++col)
      out.rows[static_cast<std::size_t>(i)].push_back(r.text(i, static_cast<int>(col)));
  return out;
}

// Times shown whatever the session's DateStyle.
constexpr const char* kTimeFormat = "'YYYY-MM-DD HH24:MI:SS'";

}  // namespace

// A NULL changedSince lists the whole zone, deleted PLUs included with DELETED 1; otherwise only
// PLUs whose changed_at is at or after it are listed. Barcodes come joined by commas.
Listing listZonePlus(PgConnection& pg, int zone, const std::optional<std::string>& changedSince) {
  requireSchema(pg);
  return listing(
      pg.exec(std::string("select pluno, pluname, itemcode, grpno, txno, slprc, csprc, vipprc, wtunit, vday, "
                          "tare, array_to_string(barcodes, ','), case when deleted then 1 else 0 end, rver, "
                          "to_char(changed_at, ") +
                  kTimeFormat +
                  ") from sy_plu where zone_no = $1 and ($2::timestamptz is null or changed_at >= "
                  "$2::timestamptz) order by pluno",
              {std::to_string(zone), changedSince}),
      {"PLUNO", "PLUNAME", "ITEMCODE", "GRPNO", "TXNO", "SLPRC", "CSPRC", "VIPPRC", "WTUNIT", "VDAY", "TARE",
       "BARCODES", "DELETED", "RVER", "CHANGED"});
}

// substr(what, 4) drops the leading "sy_" of the table name, so sy_plu is shown as plu; the jsonb
// minus takes the changed_at key out of each logged row.
Listing listAudit(PgConnection& pg, const std::optional<std::string>& since) {
  requireSchema(pg);
  return listing(pg.exec(std::string("select id, to_char(at, ") + kTimeFormat +
                             "), who, substr(what, 4), action, fields - 'changed_at' from sy_audit "
                             "where $1::timestamptz is null or at >= $1::timestamptz order by id",
                         {since}),
                 {"ID", "AT", "WHO", "WHAT", "ACTION", "FIELDS"});
}

// The static array outlives every call, so the span returned stays valid; setChainRow reads
// hqTable and layout from these entries.
std::span<const ChainTable> chainTables() {
  static const ChainTable tables[] = {
      {"dept", "sy_dept", content::kDepartmentFile},
      {"group", "sy_group", content::kMainGroupFile},
      {"tax", "sy_tax", content::kTaxFile},
  };
  return tables;
}

// Builds one upsert from the layout: the key is $1 and body field i is $(i+2). Example with one
// text field NAME: the values read $1, coalesce($2::text, '') and the update reads name =
// coalesce($2::text, t.name). A field that is missing or NULL therefore keeps an existing value
// and gives a new row '' or 0. Body entries beyond the layout are ignored.
std::int64_t setChainRow(PgConnection& pg, const ChainTable& t, const std::string& key,
                         const std::vector<std::optional<std::string>>& body,
                         std::string_view taxRatePattern) {
  using K = content::TableFieldKind;
  const content::TableFileLayout& l = t.layout;
  requireSchema(pg);
  // The key is parsed through the layout's key limit and bound in its integer form.
  std::vector<PgParam> params{std::to_string(l.keyLimit->parse(key))};
  std::string names = lower(l.key), values = "$1", updates;
  for (std::size_t i = 0; i < l.body.size(); ++i) {
    const content::TableField& f = l.body[i];
    const std::optional<std::string>& given = i < body.size() ? body[i] : std::nullopt;
    // Checked as the station will check it, so a pull never meets a value
    // the station refuses.
    if (given && f.kind == K::TaxRate) {
      // A tax rate is parsed as a decimal, checked against taxRatePattern, and bound in Amount's
      // text form.
      const link::Amount rate = f.decimal->parse(*given);
      f.decimal->checkTyped(rate, taxRatePattern);
      params.push_back(rate.toString());
    } else if (given && f.kind != K::ShortText) {
      // Other numeric fields go through their limit and are bound as integers.
      params.push_back(std::to_string(f.limit->parse(*given)));
    } else {
      // Text fields are checked when given and bound as they are; an absent one binds NULL.
      if (given) f.text->check(*given);
      params.push_back(given);
    }
    const std::string column = lower(f.column), param = "$" + std::to_string(i + 2);
    // The cast sets the parameter's type, so coalesce compares a value with the column's own kind.
    const char* type = f.kind == K::ShortText ? "::text" : f.kind == K::TaxRate ? "::numeric" : "::bigint";
    const char* fallback = f.kind == K::ShortText ? "''" : "0";
    names += ", " + column;
    values += ", coalesce(" + param + type + ", " + fallback + ")";
    updates += std::string(updates.empty() ? "" : ", ") + column + " = coalesce(" + param + type + ", t." +
               column + ")";
  }
  // hqTable and the column names come from the chainTables entries and are pasted in; every value
  // travels as a parameter.
  return pg
      .exec("insert into " + std::string(t.hqTable) + " as t(" + names + ") values(" + values +
                ") on conflict(" + lower(l.key) + ") do update set " + updates + " returning rver",
            params)
      .number(0, 0);
}

// Unlike setPlu, every field is replaced, so the row holds exactly the given promotion, and
// deleted = false brings back a deleted one. normalizePromotionRow runs first, so the stored
// values are the normalized ones.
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

// Every store is listed, with zeros for one that sold nothing in the range, because the sales sit
// on the right of a left join. from and to are inclusive days: to + 1 puts the upper bound at the
// start of the following day. A transaction counts only if it has a line kept by kCountedLines,
// since heads and lines are inner-joined first.
std::vector<StoreSales> salesByStore(PgConnection& pg, const std::string& from, const std::string& to) {
  requireSchema(pg);
  // Transaction times are the sortable text "YYYY-MM-DD HH:NN:SS": the
  // bounds are made from dates in that form, never in the session's
  // DateStyle. The lines are counted as the station's summaries count them.
  enum Column { kStoreNo, kStoreName, kTransactions, kLines, kGross, kDiscount, kNet };  // as selected
  const PgResult r = pg.exec(
      std::string("select s.store_no, s.name, count(distinct A.uid), count(B.id), "
                  "coalesce(sum(B.netamt), 0)::numeric(16,4), coalesce(sum(B.disamt), 0)::numeric(16,4), "
                  "coalesce(sum(B.netamt - B.disamt), 0)::numeric(16,4) "
                  "from sy_store s left join (sy_sale_head A join sy_sale_line B on B.store_no = A.store_no "
                  "and B.uid = A.uid and ") +
          exchange::kCountedLines +
          ") on A.store_no = s.store_no and A.dat >= to_char($1::date, 'YYYY-MM-DD') "
          "and A.dat < to_char($2::date + 1, 'YYYY-MM-DD') "
          "group by s.store_no, s.name order by s.store_no",
      {from, to});
  std::vector<StoreSales> out;
  // The three sums stay as text in their numeric(16,4) form.
  for (int i = 0; i < r.rows(); ++i)
    out.push_back({static_cast<int>(r.number(i, kStoreNo)), r.text(i, kStoreName), r.number(i, kTransactions),
                   r.number(i, kLines), r.text(i, kGross), r.text(i, kDiscount), r.text(i, kNet)});
  return out;
}

// silent is true when the store never reported, since greatest of two NULLs is NULL and coalesce
// turns that into true, or when its latest pull or push is over an hour old. disabled is true when
// its role is missing or cannot log in.
std::vector<StoreStatus> listStores(PgConnection& pg) {
  requireSchema(pg);
  enum Column {
    kNo, kZone, kName, kPullAt, kPullOk, kPullOutcome, kPushAt, kPushOk, kPushOutcome, kWaiting, kSilent,
    kDisabled
  };  // as selected
  const PgResult r = pg.exec(std::string("select s.store_no, s.zone_no, s.name, to_char(s.pull_at, ") +
                             kTimeFormat + "), s.pull_ok, s.pull_outcome, to_char(s.push_at, " + kTimeFormat +
                             "), s.push_ok, s.push_outcome, s.waiting, "
                             "coalesce(greatest(s.pull_at, s.push_at) < now() - interval '1 hour', true), "
                             "not coalesce(r.rolcanlogin, false) "
                             "from sy_store s left join pg_roles r on r.rolname = s.role_name "
                             "order by s.store_no");
  std::vector<StoreStatus> out;
  for (int i = 0; i < r.rows(); ++i) {
    StoreStatus& s = out.emplace_back();
    s.store = static_cast<int>(r.number(i, kNo));
    s.zone = static_cast<int>(r.number(i, kZone));
    s.name = r.text(i, kName);
    s.pullAt = r.text(i, kPullAt);
    // Booleans arrive as the text t or f.
    s.pullOk = r.text(i, kPullOk) == "t";
    s.pullOutcome = r.text(i, kPullOutcome);
    s.pushAt = r.text(i, kPushAt);
    s.pushOk = r.text(i, kPushOk) == "t";
    s.pushOutcome = r.text(i, kPushOutcome);
    s.waiting = r.number(i, kWaiting);
    s.silent = r.text(i, kSilent) == "t";
    s.disabled = r.text(i, kDisabled) == "t";
  }
  return out;
}

// storeZone is called as a check, so an unknown store throws before any role is altered. Disabling
// stops new logins. The terminate below ends sessions already open only when this session may
// signal them; otherwise its condition matches no row and nothing is ended.
void setStoreEnabled(PgConnection& pg, int store, bool enabled) {
  requireSchema(pg);
  storeZone(pg, store);
  const std::string role = storeRole(store);
  pg.exec(pg.exec(enabled ? "select format('alter role %I login', $1::text)"
                          : "select format('alter role %I nologin', $1::text)",
                  {role})
              .text(0, 0));
  // A session already open would go on pulling and pushing.
  // (Ending another role's sessions takes pg_signal_backend or a superuser.)
  if (!enabled)
    pg.exec(
        "select pg_terminate_backend(pid) from pg_stat_activity where usename = $1 and "
        "(pg_has_role('pg_signal_backend', 'member') or (select rolsuper from pg_roles where rolname = "
        "current_user))",
        {role});
}

// sy_report_sync updates the sy_store row whose role is the session user, so it records something
// only when a store's own role calls it. The outcome is cut to 500 characters, and a negative
// waiting count is stored as 0.
void reportSync(PgConnection& pg, bool pull, bool ok, const std::string& outcome, long long waiting) {
  pg.exec("select sy_report_sync($1, $2, $3, $4)",
          {pull ? "pull" : "push", ok ? "true" : "false", outcome, std::to_string(waiting)});
}

}  // namespace steelyard::hq
