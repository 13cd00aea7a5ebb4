// db, scale, dept and group: the local database and the station's scale,
// department and group tables from the command line.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/table_output.h"
#include "core/i18n/error.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/dept_group_table.h"
#include "core/store/scale_list.h"
#include "core/store/scale_table.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::store;

// Joins the numbers with commas and no spaces, putting a comma before every element after the
// first: {3, 7, 12} gives "3,7,12", and an empty vector gives an empty string.
std::string joinNumbers(const std::vector<int>& numbers) {
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) out += (i ? "," : "") + std::to_string(numbers[i]);
  return out;
}

// An absent value becomes an empty cell rather than "0", so a department or group without a font
// or department shows blank in the table.
std::string optionalText(const std::optional<int>& value) { return value ? std::to_string(*value) : ""; }

// The station's database as a start of the program leaves it: folders made,
// the file created from the template when missing, and upgraded.
struct Station {
  // The members are built in declaration order, so folder exists before database reads
  // folder.databaseFile(); ensureFolders and CreateDatabaseIfMissing run in the body, after both
  // members are built.
  explicit Station(const Options& options)
      : folder(DataFolder::locate(options.home)), database(folder.databaseFile()) {
    folder.ensureFolders();
    database.CreateDatabaseIfMissing();
  }
  // The reference belongs to database, so it is only usable while this Station lives; each
  // callback keeps its Station as a local for the whole command.
  Connection& conn() { return database.mainConnection(); }

  // Must stay declared above database, because database's initializer reads folder.
  DataFolder folder;
  Database database;
};

// applied holds the names of the upgrade steps just run; an empty list means nothing needed
// adding.
void printSteps(const std::vector<std::string>& applied) {
  if (applied.empty()) {
    std::cout << "schema up to date\n";
    return;
  }
  for (const auto& step : applied) std::cout << "added " << step << '\n';
}

// require_subcommand(1) makes exactly one of init, upgrade and recreate mandatory, so "db" alone
// is a parse error.
void registerDb(CLI::App& app, Options& options) {
  auto* db = app.add_subcommand("db", "Local database: create, upgrade, recreate");
  db->require_subcommand(1);

  db->add_subcommand("init", "Create the data folder and the database when missing, then upgrade it")
      ->callback([&options] {
        const auto folder = DataFolder::locate(options.home);
        folder.ensureFolders();
        Database database(folder.databaseFile());
        const auto applied = database.CreateDatabaseIfMissing();
        std::cout << "database " << database.path().string() << '\n';
        printSteps(applied);
      });

  // Makes no folders and does not create the file: it only runs upgradeDatabase on the file at the
  // located path.
  db->add_subcommand("upgrade", "Upgrade the schema of the existing database")->callback([&options] {
    Database database(DataFolder::locate(options.home).databaseFile());
    printSteps(database.upgradeDatabase());
  });

  // Held in a shared_ptr so the flag target outlives registerDb; CLI11 writes the flag into it
  // while parsing, and the callback reads it afterwards.
  auto yes = std::make_shared<bool>(false);
  auto* recreate = db->add_subcommand("recreate", "Discard every row: write the empty database again");
  recreate->add_flag("--yes", *yes, "Confirm that all data of the database is to be deleted");
  recreate->callback([&options, yes] {
    // Without --yes this throws before the folder is located or the database is opened, so nothing
    // is touched.
    if (!*yes) throw Exception::fromCatalog(mainconsts::Id::err_store_recreate_unconfirmed);
    const auto folder = DataFolder::locate(options.home);
    folder.ensureFolders();
    Database database(folder.databaseFile());
    // RecreateDatabase returns a path only when it kept the old file under another name; that name
    // is printed before the final line.
    if (const auto kept = database.RecreateDatabase())
      std::cout << "damaged database kept as " << kept->string() << '\n';
    std::cout << "database " << database.path().string() << " recreated\n";
  });
}

// One instance serves every scale subcommand. Only the fields of the subcommand actually parsed
// carry input, and enabled and disabled both false means "leave as is" for edit.
struct ScaleArgs {
  int no = 0;
  std::optional<std::string> addr, desc;
  bool enabled = false, disabled = false, noGroups = false;
  std::vector<int> groups;
  std::string range;
};

// One row per record in the order given, with the group numbers joined by commas, e.g. groups {2,
// 5} show as "2,5".
void printScales(const std::vector<ScaleRecord>& scales) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& s : scales) {
    rows.push_back({std::to_string(s.scaleNo), s.address, s.enabled ? "1" : "0", joinNumbers(s.groups), s.description});
  }
  printTable({"SCALENO", "ADDR", "ISVALID", "GROUPS", "DSEC"}, rows);
}

void registerScale(CLI::App& app, Options& options) {
  auto* scale = app.add_subcommand("scale", "Scales of the station (number, address, description, groups)");
  scale->require_subcommand(1);
  // Shared by add, edit, delete and add-range; because exactly one subcommand runs per call, their
  // bindings to the same fields never meet.
  auto a = std::make_shared<ScaleArgs>();

  auto enabledOnly = std::make_shared<bool>(false);
  auto* list = scale->add_subcommand("list", "List the scales with their groups");
  list->add_flag("--enabled", *enabledOnly, "Only the enabled scales (those offered for selection)");
  list->callback([&options, enabledOnly] {
    Station station(options);
    // With --enabled only the scales offered for selection are listed; without it, every scale is.
    printScales(listScales(station.conn(), *enabledOnly ? ScaleFilter::EnabledOnly : ScaleFilter::All));
  });

  auto* add = scale->add_subcommand("add", "Add a scale");
  add->add_option("--no", a->no, "Scale number (above 0)")->required();
  add->add_option("--addr", a->addr, "IPv4 address")->required();
  add->add_option("--desc", a->desc, "Description");
  add->add_flag("--disabled", a->disabled, "Add it disabled (not offered for selection)");
  add->add_option("--group", a->groups, "Main group the scale carries (repeatable)");
  add->callback([&options, a] {
    Station station(options);
    // Dereferencing addr is sound because --addr is required(). An absent description becomes an
    // empty string, and enabled is the inverse of --disabled, so new scales are enabled unless
    // told otherwise.
    addScale(station.conn(), {a->no, *a->addr, a->desc.value_or(""), !a->disabled, a->groups});
  });

  auto* edit = scale->add_subcommand("edit", "Change a scale; what is not given stays");
  edit->add_option("--no", a->no, "Scale number")->required();
  edit->add_option("--addr", a->addr, "IPv4 address");
  edit->add_option("--desc", a->desc, "Description");
  auto* enable = edit->add_flag("--enabled", a->enabled, "Enable the scale");
  // excludes makes CLI11 reject a command that gives both --enabled and --disabled.
  edit->add_flag("--disabled", a->disabled, "Disable the scale")->excludes(enable);
  auto* groups = edit->add_option("--group", a->groups, "Main group (repeatable); replaces the scale's groups");
  edit->add_flag("--no-groups", a->noGroups, "Remove the scale from every group")->excludes(groups);
  edit->callback([&options, a] {
    Station station(options);
    auto& c = station.conn();
    // The stored record is read first and only the given options are laid over it, so every field
    // not mentioned is written back unchanged.
    auto s = findScale(c, a->no);
    if (!s) throw Exception::fromCatalog(mainconsts::Id::err_store_scale_not_found, a->no);
    if (a->addr) s->address = *a->addr;
    if (a->desc) s->description = *a->desc;
    if (a->enabled) s->enabled = true;
    if (a->disabled) s->enabled = false;
    // Groups change only when asked. "--group 2 --group 5" replaces them with {2,5}; --no-groups
    // (which excludes --group) leaves groups empty and so clears them; with neither, the stored
    // list stays.
    if (!a->groups.empty() || a->noGroups) s->groups = a->groups;
    editScale(c, *s);
  });

  auto* del = scale->add_subcommand("delete", "Delete a scale with its group links");
  del->add_option("--no", a->no, "Scale number")->required();
  del->callback([&options, a] {
    Station station(options);
    deleteScale(station.conn(), a->no);
  });

  // The table shows what addAddressRange returns, one row per added scale with its number and
  // address.
  auto* range = scale->add_subcommand("add-range", "Add one scale per address of a range, e.g. 192.168.1.11-20");
  range->add_option("range", a->range, "prefix + first-last, e.g. 192.168.1.11-20")->required();
  range->callback([&options, a] {
    Station station(options);
    const auto added = addAddressRange(station.conn(), a->range);
    std::vector<std::vector<std::string>> rows;
    for (const auto& e : added) rows.push_back({std::to_string(e.scaleNo), e.address});
    printTable({"SCALENO", "ADDR"}, rows);
  });
}

// Shared shape for department and group commands. Optional fields let edit tell "not given" from a
// value, and dept is only read by the group commands.
struct DeptGroupArgs {
  int no = 0;
  std::optional<std::string> name;
  std::optional<int> font, dept;
};

void registerDept(CLI::App& app, Options& options) {
  auto* dept = app.add_subcommand("dept", "Departments");
  dept->require_subcommand(1);
  // Each of dept and group gets its own instance, so their bindings do not overlap.
  auto a = std::make_shared<DeptGroupArgs>();

  dept->add_subcommand("list", "List the departments")->callback([&options] {
    Station station(options);
    std::vector<std::vector<std::string>> rows;
    for (const auto& d : listDepartments(station.conn())) {
      rows.push_back({std::to_string(d.deptNo), optionalText(d.font), d.name});
    }
    printTable({"DPTNO", "FONT", "NAME"}, rows);
  });

  auto* add = dept->add_subcommand("add", "Add a department");
  add->add_option("--no", a->no, "Department number (above 0)")->required();
  add->add_option("--name", a->name, "Name")->required();
  // CLI::Range rejects a font outside 0..7 at parse time, before any database work.
  add->add_option("--font", a->font, "Font size 0-7")->check(CLI::Range(0, 7));
  add->callback([&options, a] {
    Station station(options);
    // An absent --font is passed on as an empty optional.
    addDepartment(station.conn(), {a->no, *a->name, a->font});
  });

  auto* edit = dept->add_subcommand("edit", "Change a department; what is not given stays");
  edit->add_option("--no", a->no, "Department number")->required();
  edit->add_option("--name", a->name, "Name");
  edit->add_option("--font", a->font, "Font size 0-7")->check(CLI::Range(0, 7));
  edit->callback([&options, a] {
    Station station(options);
    // Same overlay as scale edit: read the record, replace only the given fields, write it back.
    auto d = findDepartment(station.conn(), a->no);
    if (!d) throw Exception::fromCatalog(mainconsts::Id::err_store_dept_not_found, a->no);
    if (a->name) d->name = *a->name;
    if (a->font) d->font = a->font;
    editDepartment(station.conn(), *d);
  });

  auto* del = dept->add_subcommand("delete", "Delete a department (its groups keep their number)");
  del->add_option("--no", a->no, "Department number")->required();
  del->callback([&options, a] {
    Station station(options);
    deleteDepartment(station.conn(), a->no);
  });
}

void registerGroup(CLI::App& app, Options& options) {
  auto* group = app.add_subcommand("group", "Main groups");
  group->require_subcommand(1);
  // A separate instance from the one used by the department commands.
  auto a = std::make_shared<DeptGroupArgs>();

  group->add_subcommand("list", "List the main groups")->callback([&options] {
    Station station(options);
    std::vector<std::vector<std::string>> rows;
    for (const auto& g : listGroups(station.conn())) {
      // Department and font are optional and print blank when absent.
      rows.push_back({std::to_string(g.groupNo), optionalText(g.deptNo), optionalText(g.font), g.name});
    }
    printTable({"GRPNO", "DPTNO", "FONT", "NAME"}, rows);
  });

  auto* add = group->add_subcommand("add", "Add a main group");
  add->add_option("--no", a->no, "Group number (above 0)")->required();
  add->add_option("--name", a->name, "Name")->required();
  add->add_option("--dept", a->dept, "Department number");
  add->add_option("--font", a->font, "Font size 0-7")->check(CLI::Range(0, 7));
  add->callback([&options, a] {
    Station station(options);
    // The group record takes the department between number and name, unlike the department
    // record's {no, name, font}.
    addGroup(station.conn(), {a->no, a->dept, *a->name, a->font});
  });

  auto* edit = group->add_subcommand("edit", "Change a main group; what is not given stays");
  edit->add_option("--no", a->no, "Group number")->required();
  edit->add_option("--name", a->name, "Name");
  edit->add_option("--dept", a->dept, "Department number");
  edit->add_option("--font", a->font, "Font size 0-7")->check(CLI::Range(0, 7));
  edit->callback([&options, a] {
    Station station(options);
    auto g = findGroup(station.conn(), a->no);
    if (!g) throw Exception::fromCatalog(mainconsts::Id::err_store_group_not_found, a->no);
    if (a->name) g->name = *a->name;
    // --dept is assigned only when given; otherwise the stored department number stays.
    if (a->dept) g->deptNo = a->dept;
    if (a->font) g->font = a->font;
    editGroup(station.conn(), *g);
  });

  auto* del = group->add_subcommand("delete", "Delete a main group (scales keep carrying its number)");
  del->add_option("--no", a->no, "Group number")->required();
  del->callback([&options, a] {
    Station station(options);
    deleteGroup(station.conn(), a->no);
  });
}

}  // namespace

// CLI11 lists subcommands in the order they are added, so this order is the order shown in help.
void registerDbCommands(CLI::App& app, Options& options) {
  registerDb(app, options);
  registerScale(app, options);
  registerDept(app, options);
  registerGroup(app, options);
}

}  // namespace steelyard::cli
