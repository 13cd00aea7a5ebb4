// plu list|show|add|edit|delete|download|receive: the station's PLUs and
// the jobs that move them between the database and the scales.
#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/content/plu_defaults.h"
#include "core/content/plu_jobs.h"
#include "core/content/plu_post.h"
#include "core/content/plu_receive.h"
#include "core/content/plu_table.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/link/scale_files.h"
#include "core/store/data_folder.h"
#include "core/store/database.h"
#include "core/store/field_limits.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using mainconsts::Id;

using R = PluRecord;
namespace L = store::limits;

// The number options: each typed text is read against its field's limit,
// so a value the record cannot carry is refused naming the field.
struct NumberOption {
  // Appears in the option's help text as-is, for example "--group".
  const char* name;
  // Supplies both the help text (column and range) and the parsing that refuses out-of-range text.
  const store::FieldLimit& limit;
  // Pointer to the int64 field of PluRecord that the parsed value is written to.
  std::int64_t R::*member;
  // An empty string means the help gets no parenthesised note.
  const char* meaning;
};
// The order of this table fixes each option's index into PluArgs::numbers.
constexpr NumberOption kNumberOptions[] = {
    {"--group", L::GRPNO, &R::GRPNO, "0: every scale"},
    {"--tax", L::TXNO, &R::TXNO, ""},
    {"--status", L::STATUS, &R::STATUS, "bits"},
    {"--mark", L::MARK, &R::MARK, "0 weighed, 1 non-weighed, 2 counted"},
    {"--unit", L::WTUNIT, &R::WTUNIT, "Kg g 10g 100g 500g t lb"},
    {"--label-format", L::LFMT, &R::LFMT, ""},
    {"--barcode-format", L::BCDFMT, &R::BCDFMT, ""},
    {"--barcode-type", L::BCDTYP, &R::BCDTYP, "0 weight, 1 quantity, 2 amount"},
    {"--tag", L::TAGNO, &R::TAGNO, ""},
    {"--tare", L::TARE, &R::TARE, ""},
    {"--qty", L::QTY, &R::QTY, ""},
    {"--shelf-life", L::VDAY, &R::VDAY, ""},
    {"--name-font", L::PLUFONT, &R::PLUFONT, ""},
};

// The fields a command may set; what is not given stays.
struct PluArgs {
  std::int64_t no = 0;
  // Slot i holds the text typed for kNumberOptions[i]. An empty optional leaves that field
  // untouched.
  std::array<std::optional<std::string>, std::size(kNumberOptions)> numbers;
  std::optional<std::string> name, itemCode, reference, f1f2, origin, ingredients, info, netContent, content,
      price, maxPrice, cost, memberPrice;
  std::optional<std::vector<std::string>> barcodes;
  bool noBarcodes = false;

  // Fields are parsed only here, inside the callback, after the record has been loaded or built. A
  // bad number therefore fails the command before postPlu writes anything.
  void apply(PluRecord& p) const {
    for (std::size_t i = 0; i < numbers.size(); ++i)
      if (numbers[i]) p.*kNumberOptions[i].member = kNumberOptions[i].limit.parse(*numbers[i]);
    // Copies only the options that were actually given.
    auto set = [](auto& field, const auto& value) {
      if (value) field = *value;
    };
    set(p.PLUNAME, name);
    set(p.ITEMCODE, itemCode);
    set(p.BLCNO, reference);
    set(p.F1F2, f1f2);
    set(p.ADDR, origin);
    set(p.INGRE, ingredients);
    set(p.DSC, info);
    set(p.NQTY, netContent);
    set(p.CONTENT, content);
    if (price) p.SLPRC = store::limits::SLPRC.parse(*price);
    if (maxPrice) p.MAXSLPRC = store::limits::MAXSLPRC.parse(*maxPrice);
    if (cost) p.CSPRC = store::limits::CSPRC.parse(*cost);
    if (memberPrice) p.VIPPRC = store::limits::VIPPRC.parse(*memberPrice);
    // --barcode replaces the whole list rather than adding to it. --no-barcodes, which excludes it
    // at parse time, clears the list instead.
    if (barcodes) p.barcodes = *barcodes;
    if (noBarcodes) p.barcodes.clear();
    // Sorting runs on every apply, so the stored list is always ordered. For example, "--barcode
    // 222 --barcode 111" is stored as 111,222.
    std::sort(p.barcodes.begin(), p.barcodes.end());
  }
};

// add and edit bind these options to the same PluArgs, so both share one set of field options.
void addFieldOptions(CLI::App* cmd, PluArgs& a) {
  cmd->add_option("--name", a.name, "PLUNAME");
  cmd->add_option("--price", a.price, "SLPRC, unit price");
  cmd->add_option("--max-price", a.maxPrice, "MAXSLPRC");
  cmd->add_option("--cost", a.cost, "CSPRC, cost price");
  cmd->add_option("--member-price", a.memberPrice, "VIPPRC");
  cmd->add_option("--item-code", a.itemCode, "ITEMCODE");
  cmd->add_option("--reference", a.reference, "BLCNO");
  cmd->add_option("--f1f2", a.f1f2, "F1F2");
  for (std::size_t i = 0; i < std::size(kNumberOptions); ++i) {
    const NumberOption& o = kNumberOptions[i];
    // Help is the column name, then its range, then the meaning in parentheses, for example "GRPNO
    // <range> (0: every scale)".
    std::string help = std::string(o.limit.column) + " " + o.limit.range();
    if (*o.meaning) help += " (" + std::string(o.meaning) + ")";
    cmd->add_option(o.name, a.numbers[i], help);
  }
  cmd->add_option("--origin", a.origin, "ADDR");
  cmd->add_option("--ingredients", a.ingredients, "INGRE");
  cmd->add_option("--info", a.info, "DSC");
  cmd->add_option("--net-content", a.netContent, "NQTY");
  cmd->add_option("--content", a.content, "CONTENT");
  auto* bcd = cmd->add_option("--barcode", a.barcodes, "Extra barcode (repeatable); replaces the PLU's list");
  cmd->add_flag("--no-barcodes", a.noBarcodes, "Remove the PLU's extra barcodes")->excludes(bcd);
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  // Joins with commas and no spaces; an empty list gives an empty string.
  for (const auto& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

// Prints one NAME=value line per field in a fixed order. Values pass through printableText.
void showPlu(const PluRecord& p) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"PLUNO", std::to_string(p.PLUNO)},
      {"ITEMCODE", p.ITEMCODE},
      {"PLUNAME", p.PLUNAME},
      {"GRPNO", std::to_string(p.GRPNO)},
      {"TXNO", std::to_string(p.TXNO)},
      {"BLCNO", p.BLCNO},
      {"F1F2", p.F1F2},
      {"STATUS", std::to_string(p.STATUS)},
      {"MARK", std::to_string(p.MARK)},
      {"WTUNIT", std::to_string(p.WTUNIT)},
      {"SLPRC", p.SLPRC.toString()},
      {"MAXSLPRC", p.MAXSLPRC.toString()},
      {"CSPRC", p.CSPRC.toString()},
      {"VIPPRC", p.VIPPRC.toString()},
      {"LFMT", std::to_string(p.LFMT)},
      {"BCDFMT", std::to_string(p.BCDFMT)},
      {"BCDTYP", std::to_string(p.BCDTYP)},
      {"TAGNO", std::to_string(p.TAGNO)},
      {"TARE", std::to_string(p.TARE)},
      {"QTY", std::to_string(p.QTY)},
      {"NQTY", p.NQTY},
      {"VDAY", std::to_string(p.VDAY)},
      {"SDAY", std::to_string(p.SDAY)},
      {"STIM", std::to_string(p.STIM)},
      {"PDAY", std::to_string(p.PDAY)},
      {"PTIM", std::to_string(p.PTIM)},
      {"ADDR", p.ADDR},
      {"PLUFONT", std::to_string(p.PLUFONT)},
      {"INGRE", p.INGRE},
      {"INGREFONT", std::to_string(p.INGREFONT)},
      {"DSC", p.DSC},
      {"DSCFONT", std::to_string(p.DSCFONT)},
      {"CONTENT", p.CONTENT},
      {"RVER", std::to_string(p.RVER)},
      {"BARCODES", joined(p.barcodes)},
  };
  for (const auto& [name, value] : rows) std::cout << name << '=' << printableText(value) << '\n';
}

struct DownloadArgs {
  ScaleChoice scales;
  // Filled from a comma-separated --selected. An empty list means no selection mode.
  std::vector<std::int64_t> selected;
  bool update = false, merge = false, test = false;
};

// Numbers typed for --selected that are no PLU, refused before any scale
// is reached.
void requireSelectedPlus(store::Connection& c, const std::vector<std::int64_t>& selected) {
  // Every missing number is collected first, so one error names them all, for example "4,17".
  std::string missing;
  for (std::int64_t no : selected)
    if (!pluExists(c, no)) missing += (missing.empty() ? "" : ",") + std::to_string(no);
  if (!missing.empty()) throw Exception::fromCatalog(Id::err_plu_selected_missing, missing);
}

// Modes are tried in the order selected, update, merge, test, then all. The option exclusions
// ensure at most one mode was given.
int download(const Options& options, const DownloadArgs& a) {
  const store::ScaleList scales = chosenScales(options, a.scales);
  ContentStation station(options);
  // Every mode gets the same job value built from the station's database.
  const jobs::JobValue data(station.database);
  if (!a.selected.empty()) {
    requireSelectedPlus(station.conn(), a.selected);
    // The selection is recorded only after every number has been checked, and before the job
    // starts.
    selectPlusForDownload(station.conn(), a.selected);
    return runOnScales(options, jobs::jobClass<TDownloadPLUSelectedThread>(), scales, data);
  }
  // Each scale's own watermark decides what it gets.
  if (a.update) return runOnScales(options, jobs::jobClass<TDownloadPLUUpdateThread>(), scales, data);
  if (a.merge) return runOnScales(options, jobs::jobClass<TDownloadPLUMergeThread>(), scales, data);
  if (a.test) return runOnScales(options, jobs::jobClass<TDownloadPLUAllTestThread>(), scales, data);
  return runOnScales(options, jobs::jobClass<TDownloadPLUAllThread>(), scales, data);
}

}  // namespace

void registerPluCommands(CLI::App& app, Options& options) {
  auto* plu = app.add_subcommand("plu", "PLUs: list, edit, download to scales, receive from a scale");
  plu->require_subcommand(1);

  plu->add_subcommand("list", "List the PLUs")->callback([&options] {
    ContentStation station(options);
    std::vector<std::vector<std::string>> rows;
    for (const PluRecord& p : listPlus(station.conn()))
      rows.push_back({std::to_string(p.PLUNO), std::to_string(p.GRPNO), p.ITEMCODE, p.SLPRC.toString(2),
                      std::to_string(p.RVER), p.PLUNAME});
    printTable({"PLUNO", "GRPNO", "ITEMCODE", "SLPRC", "RVER", "PLUNAME"}, rows);
  });

  // One PluArgs serves show, add, edit and delete; only the single verb that runs fills it.
  auto a = std::make_shared<PluArgs>();
  auto* show = plu->add_subcommand("show", "Every field of one PLU");
  show->add_option("--no", a->no, "PLUNO")->required();
  show->callback([&options, a] {
    ContentStation station(options);
    const auto p = findPlu(station.conn(), a->no);
    // The number is widened to long long for the catalog message.
    if (!p) throw Exception::fromCatalog(Id::err_plu_not_found, static_cast<long long>(a->no));
    showPlu(*p);
  });

  auto* add = plu->add_subcommand("add", "Add a PLU with the new-PLU defaults of the settings");
  add->add_option("--no", a->no, "PLUNO (1-99999999)")->required();
  addFieldOptions(add, *a);
  add->callback([&options, a] {
    ContentStation station(options);
    // Defaults from the settings are applied first, then the number, then the typed options. Typed
    // values therefore override defaults.
    PluRecord p = newPluRecord(*station.config);
    p.PLUNO = a->no;
    a->apply(p);
    postPlu(station.conn(), station.folder.configFile(), p, PluPost::Insert);
    std::cout << "PLU " << p.PLUNO << " added, RVER " << p.RVER << '\n';
  });

  auto* edit = plu->add_subcommand("edit", "Change a PLU; what is not given stays");
  edit->add_option("--no", a->no, "PLUNO")->required();
  addFieldOptions(edit, *a);
  edit->callback([&options, a] {
    ContentStation station(options);
    // Starting from the stored record keeps every field that was not given.
    auto p = findPlu(station.conn(), a->no);
    if (!p) throw Exception::fromCatalog(Id::err_plu_not_found, static_cast<long long>(a->no));
    a->apply(*p);
    postPlu(station.conn(), station.folder.configFile(), *p, PluPost::Edit);
    std::cout << "PLU " << p->PLUNO << " changed, RVER " << p->RVER << '\n';
  });

  auto* del = plu->add_subcommand("delete", "Delete a PLU with its barcodes, trace codes and picture");
  del->add_option("--no", a->no, "PLUNO")->required();
  del->callback([&options, a] {
    ContentStation station(options);
    // A false result means no such PLU, reported with the same error as show and edit.
    if (!deletePlu(station.conn(), a->no))
      throw Exception::fromCatalog(Id::err_plu_not_found, static_cast<long long>(a->no));
  });

  auto d = std::make_shared<DownloadArgs>();
  auto* dl = plu->add_subcommand("download", "Send PLUs to scales (no mode: all PLUs of each scale)");
  d->scales.addTo(dl);
  // With ',' as delimiter, "--selected 3,5,9" yields three numbers.
  auto* sel = dl->add_option("--selected", d->selected, "Only these PLU numbers (N,N,...)")->delimiter(',');
  auto* upd = dl->add_flag("--update", d->update, "Only the PLUs changed since the scale's last download");
  auto* mrg = dl->add_flag("--merge", d->merge, "All PLUs; the scale asks for the records it needs");
  auto* tst = dl->add_flag("--test", d->test, "All PLUs again and again until Ctrl-C");
  // These three lines make the four modes mutually exclusive in every pair.
  sel->excludes(upd, mrg, tst);
  upd->excludes(mrg, tst);
  mrg->excludes(tst);
  dl->callback([&options, d] { options.exitCode = download(options, *d); });

  addDatabaseReceive(plu, options, "Read a scale's PLU file into the database",
                     jobs::jobClass<TUploadFilePLUToDatabaseThread>());
}

}  // namespace steelyard::cli
