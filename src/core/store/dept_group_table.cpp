/*
 * Reads and writes department and group rows through statements the connection hands out, and
 * records each change in the audit trail. Every save checks its number, opens a TransactionGuard,
 * reads the old row, upserts, builds an audit detail from the old and new values, then commits.
 * The add and edit functions wrap the same save with a key check of their own. Groups point at
 * departments by DPTNO, and the two cascade lookups return plain ascending number lists for the
 * scale selection.
 */
#include "core/store/dept_group_table.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core/i18n/error.h"
#include "core/store/audit_trail.h"
#include "core/store/field_limits.h"
#include "core/store/transaction_guard.h"
#include "core/store/unique_keys.h"

namespace steelyard::store {

using mainconsts::Id;

namespace {

// A NULL column becomes nullopt, so an unset FONT or DPTNO stays distinct from 0.
std::optional<int> optionalInt(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getInt();
}

void bindOptional(SQLite::Statement& q, int index, const std::optional<int>& value) {
  if (value) {
    q.bind(index, *value);
  } else {
    q.bind(index);  // NULL
  }
}

// Above 0 (the editor's rule), and a number the record carries.
void requireNumber(int number, const FieldLimit& limit) {
  // The sign is checked before limit.check, so 0 and negatives get err_no_error rather than the
  // field's refusal.
  if (number <= 0) throw Exception::fromCatalog(Id::err_no_error);
  limit.check(number);
}

// The column order matches the selects in listDepartments and findDepartment: DPTNO, NAME, FONT.
DepartmentRecord readDepartment(SQLite::Statement& q) {
  return {q.getColumn(0).getInt(), q.getColumn(1).getString(), optionalInt(q.getColumn(2))};
}

GroupRecord readGroup(SQLite::Statement& q) {
  return {q.getColumn(0).getInt(), optionalInt(q.getColumn(1)), q.getColumn(2).getString(),
          optionalInt(q.getColumn(3))};
}

// A number that may be absent, as the trail shows it (empty: none).
std::string optionalText(const std::optional<int>& value) {
  return value ? std::to_string(*value) : std::string();
}

// The trail's subject is the number as decimal text; department 12 gives the subject "12".
void recordNumbered(Connection& c, AuditKind kind, int number, std::string_view action,
                    const std::string& detail) {
  const std::string subject = std::to_string(number);
  recordAudit(c, {.kind = kind, .subject = subject, .action = action, .detail = detail});
}

// Collects column 0 of every remaining row, in the statement's own order.
std::vector<int> intColumn(SQLite::Statement& q) {
  std::vector<int> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getInt());
  return out;
}

}  // namespace

std::vector<DepartmentRecord> listDepartments(Connection& c) {
  auto& q = c.statement("select DPTNO, NAME, FONT from XBAS_DEPT order by DPTNO");
  std::vector<DepartmentRecord> out;
  while (q.executeStep()) out.push_back(readDepartment(q));
  return out;
}

std::optional<DepartmentRecord> findDepartment(Connection& c, int deptNo) {
  auto& q = c.statement("select DPTNO, NAME, FONT from XBAS_DEPT where DPTNO = ?");
  q.bind(1, deptNo);
  if (!q.executeStep()) return std::nullopt;
  auto d = readDepartment(q);
  // Only the first row is stepped, so the statement is reset before returning and is ready for the
  // next bind.
  q.reset();
  return d;
}

void saveDepartment(Connection& c, const DepartmentRecord& dept) {
  requireNumber(dept.deptNo, limits::DPTNO);
  limits::DPTNAME.check(dept.name);
  TransactionGuard tx(c);
  // The old row is read before the upsert because it decides between "add" and "edit" and supplies
  // the old values for the detail.
  const auto old = findDepartment(c, dept.deptNo);
  // Insert or edit; FONT is kept when the caller does not give one.
  auto& q = c.statement(
      "insert into XBAS_DEPT(DPTNO, NAME, FONT) values(?1, ?2, ?3) "
      "on conflict(DPTNO) do update set NAME = excluded.NAME, FONT = coalesce(excluded.FONT, FONT)");
  q.bind(1, dept.deptNo);
  q.bind(2, dept.name);
  bindOptional(q, 3, dept.font);
  q.exec();
  std::string detail;
  // An added department has no old row, so nullopt is passed as the old name.
  appendAuditChange(detail, "NAME", old ? std::optional(old->name) : std::nullopt, dept.name);
  // FONT enters the detail only when it is given, matching the coalesce: an old FONT of 3 with no
  // new font stays 3, and the detail lists NAME alone.
  if (dept.font)
    appendAuditChange(detail, "FONT", old ? std::optional(optionalText(old->font)) : std::nullopt,
                      optionalText(dept.font));
  recordNumbered(c, AuditKind::Department, dept.deptNo, old ? "edit" : "add", detail);
  tx.commit();
}

void addDepartment(Connection& c, const DepartmentRecord& dept) {
  // The number is checked before the transaction and the key lookup, so a bad number is refused
  // first.
  requireNumber(dept.deptNo, limits::DPTNO);
  TransactionGuard tx(c);
  // The key check runs inside this transaction, ahead of saveDepartment's own guard on the same
  // connection.
  requireUnusedKey(c, "XBAS_DEPT", "DPTNO", dept.deptNo);
  saveDepartment(c, dept);
  tx.commit();
}

void editDepartment(Connection& c, const DepartmentRecord& dept) {
  requireNumber(dept.deptNo, limits::DPTNO);
  TransactionGuard tx(c);
  // Without this check an unknown number would be inserted, because saveDepartment upserts.
  if (!findDepartment(c, dept.deptNo))
    throw Exception::fromCatalog(Id::err_store_dept_not_found, dept.deptNo);
  saveDepartment(c, dept);
  tx.commit();
}

void deleteDepartment(Connection& c, int deptNo) {
  TransactionGuard tx(c);
  auto& q = c.statement("delete from XBAS_DEPT where DPTNO = ?");
  q.bind(1, deptNo);
  // exec returns the count of rows removed; 0 means there is no such department, and the throw
  // comes before the audit row and the commit.
  if (q.exec() == 0) throw Exception::fromCatalog(Id::err_store_dept_not_found, deptNo);
  recordNumbered(c, AuditKind::Department, deptNo, "delete", {});
  tx.commit();
}

std::vector<GroupRecord> listGroups(Connection& c) {
  auto& q = c.statement("select GRPNO, DPTNO, NAME, FONT from XBAS_GROUP order by GRPNO");
  std::vector<GroupRecord> out;
  while (q.executeStep()) out.push_back(readGroup(q));
  return out;
}

std::optional<GroupRecord> findGroup(Connection& c, int groupNo) {
  auto& q = c.statement("select GRPNO, DPTNO, NAME, FONT from XBAS_GROUP where GRPNO = ?");
  q.bind(1, groupNo);
  if (!q.executeStep()) return std::nullopt;
  auto g = readGroup(q);
  q.reset();
  return g;
}

void saveGroup(Connection& c, const GroupRecord& group) {
  requireNumber(group.groupNo, limits::GROUPNO);
  limits::GRPNAME.check(group.name);
  TransactionGuard tx(c);
  const auto old = findGroup(c, group.groupNo);
  // Only a given department is checked; a nullopt DPTNO is stored as NULL.
  if (group.deptNo && !findDepartment(c, *group.deptNo)) {
    throw Exception::fromCatalog(Id::err_store_dept_not_found, *group.deptNo);
  }
  // Unlike FONT, DPTNO takes the new value even when it is NULL, so saving a group with no
  // department clears a stored one.
  auto& q = c.statement(
      "insert into XBAS_GROUP(GRPNO, DPTNO, NAME, FONT) values(?1, ?2, ?3, ?4) "
      "on conflict(GRPNO) do update set DPTNO = excluded.DPTNO, NAME = excluded.NAME, "
      "FONT = coalesce(excluded.FONT, FONT)");
  q.bind(1, group.groupNo);
  bindOptional(q, 2, group.deptNo);
  q.bind(3, group.name);
  bindOptional(q, 4, group.font);
  q.exec();
  std::string detail;
  // DPTNO is always in the detail, with none shown as empty text; an old 4 and a new none give "4"
  // and "".
  appendAuditChange(detail, "DPTNO", old ? std::optional(optionalText(old->deptNo)) : std::nullopt,
                    optionalText(group.deptNo));
  appendAuditChange(detail, "NAME", old ? std::optional(old->name) : std::nullopt, group.name);
  if (group.font)
    appendAuditChange(detail, "FONT", old ? std::optional(optionalText(old->font)) : std::nullopt,
                      optionalText(group.font));
  recordNumbered(c, AuditKind::Group, group.groupNo, old ? "edit" : "add", detail);
  tx.commit();
}

void addGroup(Connection& c, const GroupRecord& group) {
  requireNumber(group.groupNo, limits::GROUPNO);
  TransactionGuard tx(c);
  requireUnusedKey(c, "XBAS_GROUP", "GRPNO", group.groupNo);
  saveGroup(c, group);
  tx.commit();
}

void editGroup(Connection& c, const GroupRecord& group) {
  requireNumber(group.groupNo, limits::GROUPNO);
  TransactionGuard tx(c);
  if (!findGroup(c, group.groupNo))
    throw Exception::fromCatalog(Id::err_store_group_not_found, group.groupNo);
  saveGroup(c, group);
  tx.commit();
}

void deleteGroup(Connection& c, int groupNo) {
  TransactionGuard tx(c);
  auto& q = c.statement("delete from XBAS_GROUP where GRPNO = ?");
  q.bind(1, groupNo);
  // As in deleteDepartment, no row removed means an error and no audit row.
  if (q.exec() == 0) throw Exception::fromCatalog(Id::err_store_group_not_found, groupNo);
  recordNumbered(c, AuditKind::Group, groupNo, "delete", {});
  tx.commit();
}

std::vector<int> groupsOfDepartment(Connection& c, int deptNo) {
  auto& q = c.statement("select GRPNO from XBAS_GROUP where DPTNO = ? order by GRPNO");
  q.bind(1, deptNo);
  return intColumn(q);
}

std::vector<int> scalesOfGroup(Connection& c, int groupNo) {
  // Scale numbers come from XBAS_SCALE_GROUP, which deleteGroup leaves in place, so a deleted
  // group number can still list scales.
  auto& q = c.statement("select SCALENO from XBAS_SCALE_GROUP where GRPNO = ? order by SCALENO");
  q.bind(1, groupNo);
  return intColumn(q);
}

}  // namespace steelyard::store
