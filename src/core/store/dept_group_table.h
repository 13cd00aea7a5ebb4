#pragma once
// Departments (XBAS_DEPT) and main groups (XBAS_GROUP), and the lookups the
// multi-scale selection cascades through (department -> groups -> scales).
#include <optional>
#include <string>
#include <vector>

#include "core/store/connection.h"

namespace steelyard::store {

struct DepartmentRecord {
  int deptNo = 0;  // DPTNO, above 0
  std::string name;
  std::optional<int> font;  // FONT, left as it is when not given
};

struct GroupRecord {
  int groupNo = 0;              // GRPNO, above 0
  std::optional<int> deptNo;    // DPTNO; nullopt: none
  std::string name;
  std::optional<int> font;
};

std::vector<DepartmentRecord> listDepartments(Connection& c);  // by DPTNO
std::optional<DepartmentRecord> findDepartment(Connection& c, int deptNo);
// The editor's save (append or edit; number above 0, else err_no_error,
// and at most 99999999, else the field's refusal).
void saveDepartment(Connection& c, const DepartmentRecord& dept);
void addDepartment(Connection& c, const DepartmentRecord& dept);   // err_store_dept_exists
void editDepartment(Connection& c, const DepartmentRecord& dept);  // err_store_dept_not_found
// Removes the department row; its groups keep their DPTNO.
void deleteDepartment(Connection& c, int deptNo);

std::vector<GroupRecord> listGroups(Connection& c);  // by GRPNO
std::optional<GroupRecord> findGroup(Connection& c, int groupNo);
// A given department must exist (err_store_dept_not_found).
void saveGroup(Connection& c, const GroupRecord& group);
void addGroup(Connection& c, const GroupRecord& group);   // err_store_group_exists
void editGroup(Connection& c, const GroupRecord& group);  // err_store_group_not_found
// Removes the group row only. PLUs reach scales by group number through the
// scale-group rows, so those stay: the scales keep receiving the group's
// PLUs, and a group added again with that number is carried as before.
void deleteGroup(Connection& c, int groupNo);

// Selection cascade: the groups of a department and the scales of a group,
// ascending.
std::vector<int> groupsOfDepartment(Connection& c, int deptNo);
std::vector<int> scalesOfGroup(Connection& c, int groupNo);

}  // namespace steelyard::store
