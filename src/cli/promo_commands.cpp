// promo list|add|delete|download|delete-file|receive|switch: the PLU
// promotions of the station and the jobs that move them and switch the
// scales' promotion, allowance and discount functions.
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/promotion_options.h"
#include "cli/table_output.h"
#include "core/content/promotion_jobs.h"
#include "core/content/promotions.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using mainconsts::Id;

// Shared by add and delete; only the verb that runs fills it.
struct PromoArgs {
  std::int64_t plu = 0;
  std::int64_t row = 0;
  PromotionOptions promotion;
};

void printPromotions(const std::vector<PromotionRow>& rows) {
  std::vector<std::vector<std::string>> out;
  for (const PromotionRow& r : rows)
    out.push_back({std::to_string(r.rowId), std::to_string(r.PLUNO), std::to_string(r.MMXTYP),
                   std::string(mainconsts::text(r.SUBTYPE == 0 ? Id::str_mmxsubtype_mmxrat
                                                               : Id::str_mmxsubtype_mmxprc)),
                   r.DISCRAT.toString(2), r.MMXPRC.toString(2), r.BeginDate, r.EndDate, r.BeginTime,
                   r.EndTime});
  printTable({"ROWID", "PLUNO", "MMXTYP", "SUBTYPE", "DISCRAT", "MMXPRC", "BDAT", "EDAT", "BTIME", "ETIME"},
             out);
}

// The three switches by the name the command line gives them.
const std::map<std::string, jobs::JobClass>& switchJobs() {
  // Built once on first use. Its keys match the IsMember list on --function, so at() below always
  // finds one.
  static const std::map<std::string, jobs::JobClass> jobs = {
      {"promotion", jobs::jobClass<TEnablePLUMMXFuncThread>()},
      {"allowance", jobs::jobClass<TEnableDISCAMTFuncThread>()},
      {"discount", jobs::jobClass<TEnableDISCRATFuncThread>()},
  };
  return jobs;
}

}  // namespace

void registerPromoCommands(CLI::App& app, Options& options) {
  auto* promo =
      app.add_subcommand("promo", "PLU promotions: list, edit, send to scales, receive, switch on or off");
  promo->require_subcommand(1);
  auto a = std::make_shared<PromoArgs>();

  auto* list = promo->add_subcommand("list", "List the promotions in row order");
  // Kept apart from PromoArgs. The default 0 is passed as nullopt, which lists every PLU's
  // promotions.
  auto listPlu = std::make_shared<std::int64_t>(0);
  list->add_option("--plu", *listPlu, "Only this PLU's");
  list->callback([&options, listPlu] {
    ContentStation station(options);
    printPromotions(listPromotions(station.conn(), *listPlu ? std::optional(*listPlu) : std::nullopt));
  });

  auto* add = promo->add_subcommand("add", "Add a time-limited discount rate or promotional price to a PLU");
  add->add_option("--plu", a->plu, "PLUNO")->required();
  addPromotionOptions(add, a->promotion);
  add->callback([&options, a] {
    // --plu is required, but 0 can still be typed and is refused here.
    if (a->plu == 0) throw Exception::fromCatalog(Id::err_promotion_pluno_missing);
    PromotionRow row = promotionRowOf(a->promotion, a->plu);
    ContentStation station(options);
    postPromotion(station.conn(), row);
    // rowId is read from row after postPromotion has run.
    std::cout << "promotion " << row.rowId << " added to PLU " << row.PLUNO << '\n';
  });

  auto* del = promo->add_subcommand("delete", "Delete one promotion (its ROWID, see promo list)");
  del->add_option("--row", a->row, "ROWID")->required();
  del->callback([&options, a] {
    ContentStation station(options);
    if (!deletePromotion(station.conn(), a->row))
      throw Exception::fromCatalog(Id::err_promotion_not_found, static_cast<long long>(a->row));
  });

  // download and delete-file: on the chosen scales.
  addScalesJob(promo, options, "download", "Replace the scales' promotion file with the station's promotions",
               jobs::jobClass<TDownloadPLUMMXThread>());
  addScalesJob(promo, options, "delete-file", "Delete the promotion file on the scales",
               jobs::jobClass<TDeletePLUMMXFileThread>(), false);

  addDatabaseReceive(promo, options, "Read a scale's promotion file into the database",
                     jobs::jobClass<TUploadFilePLUMMXToDatabaseThread>());

  auto* sw = promo->add_subcommand("switch", "Switch a function of the scales on or off");
  sw->require_subcommand(1);
  // One value shared by both "on" and "off", defaulting to "promotion".
  auto function = std::make_shared<std::string>("promotion");
  // Creates the verbs "on" and "off". Their 1 or 0 is passed to the chosen job as its value.
  for (const auto& [state, on] : {std::pair{"on", 1}, std::pair{"off", 0}}) {
    // Each verb gets its own ScaleChoice, while --function is shared through the pointer above.
    auto choice = std::make_shared<ScaleChoice>();
    auto* cmd = sw->add_subcommand(state, std::string("Switch the function ") + state);
    choice->addTo(cmd);
    cmd->add_option("--function", *function, "promotion (default), allowance or discount")
        ->check(CLI::IsMember({"promotion", "allowance", "discount"}));
    cmd->callback([&options, choice, function, on] {
      const store::ScaleList scales = chosenScales(options, *choice);
      options.exitCode = runOnScales(options, switchJobs().at(*function), scales, on);
    });
  }
}

}  // namespace steelyard::cli
