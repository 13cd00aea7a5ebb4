// scale compare: what a scale's file holds against what the station would
// send it now, and optionally the differences sent.
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/content/keys.h"
#include "core/content/plu_jobs.h"
#include "core/content/scale_compare.h"
#include "core/content/table_files.h"
#include "core/content/text_records.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using mainconsts::Id;

// What --what names: the download whose file image is compared.
struct CompareKind {
  const char* name;
  jobs::JobClass job;
};

// The --what check is built from these names, and "plu" is among them. compareScale's lookup
// therefore always finds an entry.
const CompareKind kKinds[] = {
    {"plu", jobs::jobClass<TCompareScaleThread<TDownloadPLUAllThread>>()},
    {"dept", jobs::jobClass<TCompareScaleThread<TDownloadDepartmentThread>>()},
    {"group", jobs::jobClass<TCompareScaleThread<TDownloadMainGroupThread>>()},
    {"tax", jobs::jobClass<TCompareScaleThread<TDownloadTaxThread>>()},
    {"keys", jobs::jobClass<TCompareScaleThread<TDownloadKeysetThread>>()},
    {"texts", jobs::jobClass<TCompareScaleThread<TDownloadTextThread>>()},
};

// Prints the lines of one comparison, one per line on stdout.
void printComparison(const FileComparison& c) {
  // Field values come from the scale: shown escaped.
  for (const std::string& line : comparisonLines(c)) std::cout << printableText(line) << '\n';
}

// choice is registered with many=false, so exactly one --scale is required and scales.front() is
// the only scale.
struct CompareArgs {
  ScaleChoice choice;
  std::string what = "plu";
  bool send = false;
};

// 0 equal, 1 different, 2 an error (as diff answers).
int compareScale(const Options& options, const CompareArgs& a) {
  const auto kind = std::ranges::find_if(kKinds, [&](const CompareKind& k) { return a.what == k.name; });
  ContentStation station(options);
  const auto scales = chosenScales(options, a.choice);
  // The comparison is the job's param. The job fills found, result, sent and deleted, and they are
  // read here after the run.
  auto comparison = std::make_shared<ScaleComparison>();
  comparison->send = a.send;
  // A run that did not complete answers 2, like diff's trouble code; nothing is printed.
  if (!completed(runOnOneScale(options, kind->job, scales.front(), station.database, comparison))) return 2;
  // With --send, the first comparison (found) is shown first, then the counts sent and deleted.
  // result is then the comparison made after sending.
  if (a.send) {
    printComparison(comparison->found);
    std::cout << Exception::formatCatalog(Id::str_compare_sent, static_cast<long long>(comparison->sent),
                                          static_cast<long long>(comparison->deleted))
              << '\n';
  }
  printComparison(comparison->result);
  return comparison->result.same() ? 0 : 1;
}

}  // namespace

void registerCompareCommands(CLI::App& app, Options& options) {
  auto a = std::make_shared<CompareArgs>();
  auto* cmd = app.get_subcommand("scale")->add_subcommand(
      "compare",
      "Compare a scale's file with what the station would send it (exit 0 equal, 1 different, 2 error)");
  a->choice.addTo(cmd, false);
  std::vector<std::string> names;
  for (const CompareKind& k : kKinds) names.emplace_back(k.name);
  cmd->add_option("--what", a->what, "The file to compare (default plu)")->check(CLI::IsMember(names));
  cmd->add_flag("--send", a->send,
                "Send the missing and differing records, delete the extra ones, compare again");
  cmd->callback([&options, a] {
    // Any exception is reported on stderr and becomes exit code 2. The command keeps the 0/1/2
    // contract instead of failing through the caller.
    try {
      options.exitCode = compareScale(options, *a);
    } catch (const std::exception& e) {
      std::cerr << e.what() << '\n';
      options.exitCode = 2;
    }
  });
}

}  // namespace steelyard::cli
