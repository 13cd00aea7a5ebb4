// shopname, text and keys: shop names (file 49), texts (50) and preset keys
// (51) of the settings.
#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>

#include <fmt/format.h>

#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/content/keys.h"
#include "core/content/text_records.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/store/scale_table.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using jobs::jobClass;
using mainconsts::Id;

// One instance serves every subcommand of a noun; only the subcommand that runs fills it.
struct TextArgs {
  ScaleChoice choice;
  int number = 0;
  std::string text;
  std::optional<int> font;
};

// One registration for both shop names and texts: part picks which section of the settings object
// the commands read and write, and Send and Receive are its job classes.
template <class Send, class Receive>
void registerTexts(CLI::App& app, Options& options, const char* noun, const char* what,
                   store::TTextConfigBasic& (*part)(store::TXDBConfig&)) {
  auto* cmd = app.add_subcommand(noun, what);
  cmd->require_subcommand(1);
  auto a = std::make_shared<TextArgs>();

  // Each item prints as caption, font as G0..G7, and escaped text.
  cmd->add_subcommand("show", "The 32 items with font and text")->callback([&options, part] {
    const auto config = useStationConfig(options);
    const auto& items = part(*config);
    for (std::size_t i = 0; i < items.Count(); ++i)
      std::cout << fmt::format("{}  G{}  {}\n", items.Caption(i), items.Items(i).Font,
                               printableText(items.Items(i).Context));
  });

  auto* set = cmd->add_subcommand("set", "Set the text (and font) of one item");
  // N is 1-based here and becomes the index N - 1 at the edit below.
  set->add_option("N", a->number, "Item 1..32")->required()->check(CLI::Range(1, 32));
  set->add_option("TEXT", a->text, "The text, at most 255 bytes (a short text on the scale)")->required();
  set->add_option("--font", a->font, "Scale font 0..7 (G0..G7)")->check(CLI::Range(0, 7));
  // noun is a string literal from registerTextKeyCommands, so capturing the pointer stays valid.
  set->callback([&options, a, part, noun] {
    const std::string subject = fmt::format("{} {}", noun, a->number);
    // The audit subject reads like "text 3", and its detail keeps the old and new text.
    editConfigRecorded(options, {.kind = store::AuditKind::Settings, .subject = subject, .action = "set"},
                       [&](store::TXDBConfig& c, std::string& detail) {
                         auto& item = part(c).Items(static_cast<std::size_t>(a->number - 1));
                         detail = fmt::format("TEXT: {} -> {}", item.Context, a->text);
                         item.Context = a->text;
                         // Without --font the item keeps its font.
                         if (a->font) item.Font = static_cast<std::uint8_t>(*a->font);
                       });
  });

  // The aliasing shared_ptr points at a->choice while sharing ownership of a, so the choice lives
  // as long as the arguments.
  addSendReceive(cmd, options, std::shared_ptr<ScaleChoice>(a, &a->choice), jobClass<Send>(),
                 jobClass<Receive>(), "Send the 32 items to the chosen scales",
                 "Receive the items of one scale into the settings",
                 [part](store::TXDBConfig& stored, const store::TXDBConfig& received) {
                   auto& to = part(stored);
                   auto& from = part(const_cast<store::TXDBConfig&>(received));
                   for (std::size_t i = 0; i < to.Count(); ++i) to.Items(i) = from.Items(i);
                 });
}

struct KeyArgs {
  ScaleChoice choice;
  // Layer 2 is the first layer, the default when --layer is not given.
  int layer = 2;
  int key = 0;
  int plu = 0;
  std::string to;
  std::string path;
};

// The scale numbers of the database (the key page's selector).
std::vector<std::int32_t> databaseScales(const Options& options) {
  std::vector<std::int32_t> out;
  withDatabase(options, [&](store::Connection& c) {
    for (const auto& s : store::listScales(c)) out.push_back(s.scaleNo);
  });
  return out;
}

// The first chosen scale; at(0) throws out_of_range when none was chosen.
int onlyScale(const ScaleChoice& choice) { return choice.scales.at(0); }

// Every entry of a --to list must be a scale of the station: a typo is
// refused, never skipped.
void requireStationScales(std::string_view list, const std::vector<std::int32_t>& scales) {
  // start <= size also visits the part after a trailing comma, so "1,2," and an empty list each
  // end with an empty part that is refused.
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    std::string_view part = list.substr(start, comma - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    std::int32_t n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // The whole trimmed part must be digits of an int32: "3a", "+3" and an empty part all raise
    // the convert error.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size())
      throw Exception::fromCatalog(Id::sys_convert_error, std::string(part));
    if (std::find(scales.begin(), scales.end(), n) == scales.end())
      throw Exception::fromCatalog(Id::err_store_scale_not_found, n);
    // After the last part, comma is list.size(), so start passes the end and the loop stops.
    start = comma + 1;
  }
}

void registerKeys(CLI::App& app, Options& options) {
  auto* keys = app.add_subcommand("keys", "Preset keys: one key set per scale (file 51)");
  keys->require_subcommand(1);
  auto a = std::make_shared<KeyArgs>();

  auto* show = keys->add_subcommand("show", "The three layers of one scale's key set");
  a->choice.addTo(show, false);
  show->callback([&options, a] {
    const auto config = useStationConfig(options);
    // A scale with no stored key set is an error rather than an empty listing.
    const auto* set = store::findKeySet(config->KeySetItems, onlyScale(a->choice));
    if (!set) throw Exception::fromCatalog(Id::err_keyset_none_for_scale, onlyScale(a->choice));
    // Layers 2..4 and keys 1..kPanelKeys; keys holding PLU 0 are skipped, so a line reads like
    // "2-5   PLU 1001     caption".
    for (int layer = 2; layer <= 4; ++layer)
      for (int key = 1; key <= kPanelKeys; ++key)
        if (set->layer(layer)->PluNo[key - 1] != 0)
          std::cout << fmt::format("{}-{:<3} PLU {:<8} {}\n", layer, key, set->layer(layer)->PluNo[key - 1],
                                   printableText(set->layer(layer)->Caption[key - 1]));
  });

  auto* assign = keys->add_subcommand("assign", "Assign a PLU of the scale's list to one key");
  a->choice.addTo(assign, false);
  assign->add_option("--layer", a->layer, "Layer 2 (first), 3 or 4")->check(CLI::Range(2, 4));
  assign->add_option("--key", a->key, "Key 1..56")->required()->check(CLI::Range(1, kPanelKeys));
  assign->add_option("--plu", a->plu, "PLU number")->required();
  assign->callback([&options, a] {
    const int scaleNo = onlyScale(a->choice);
    chosenScales(options, a->choice);  // the scale must exist
    std::optional<KeyPlu> plu;
    withDatabase(options, [&](store::Connection& c) {
      // Only a PLU in this scale's list can be assigned; another number ends in err_plu_not_found
      // before the settings are touched.
      for (const auto& p : scalePlus(c, scaleNo))
        if (p.PLUNO == a->plu) plu = p;
    });
    if (!plu) throw Exception::fromCatalog(Id::err_plu_not_found, a->plu);
    editConfig(options, [&](store::TXDBConfig& c) {
      // The settings' PLUKEYShowItemCode is passed along with the chosen PLU.
      assignKey(keySetOfScale(c.KeySetItems, scaleNo), a->layer, a->key, *plu, c.PLUKEYShowItemCode.load());
    });
    std::cout << fmt::format("key {}-{} of scale {}: PLU {} {}\n", a->layer, a->key, scaleNo, plu->PLUNO,
                             printableText(plu->PLUNAME));
  });

  auto* clear = keys->add_subcommand("clear", "Clear one key");
  a->choice.addTo(clear, false);
  clear->add_option("--layer", a->layer, "Layer 2 (first), 3 or 4")->check(CLI::Range(2, 4));
  clear->add_option("--key", a->key, "Key 1..56")->required()->check(CLI::Range(1, kPanelKeys));
  clear->callback([&options, a] {
    editConfig(options, [&](store::TXDBConfig& c) {
      clearKey(keySetOfScale(c.KeySetItems, onlyScale(a->choice)), a->layer, a->key);
    });
  });

  auto* autoDist = keys->add_subcommand("auto", "Fill the keys with the scale's PLUs in order");
  a->choice.addTo(autoDist, false);
  autoDist->callback([&options, a] {
    const int scaleNo = onlyScale(a->choice);
    chosenScales(options, a->choice);
    std::vector<KeyPlu> plus;
    // The PLUs are read in their own database scope, before the settings edit starts.
    withDatabase(options, [&](store::Connection& c) { plus = scalePlus(c, scaleNo); });
    editConfig(options,
               [&](store::TXDBConfig& c) { autoDistribute(keySetOfScale(c.KeySetItems, scaleNo), plus); });
    // The count printed is computed here as the smaller of the PLU count and kKeySetRecords.
    std::cout << fmt::format("{} keys assigned\n", std::min<std::size_t>(plus.size(), kKeySetRecords));
  });

  auto* copy = keys->add_subcommand("copy", "Copy one scale's key set to other scales");
  a->choice.addTo(copy, false);
  copy->add_option("--to", a->to, "Scale numbers, separated by commas")->required();
  copy->callback([&options, a] {
    // The --to list is checked against the database's scales before the edit, so one bad entry
    // leaves every key set unchanged.
    const auto scales = databaseScales(options);
    requireStationScales(a->to, scales);
    std::vector<std::int32_t> copied;
    editConfig(options, [&](store::TXDBConfig& c) {
      copied = copyKeySet(c.KeySetItems, onlyScale(a->choice), a->to, scales);
    });
    // The number in brackets is the count of entries copyKeySet returned.
    std::cout << mainconsts::text(Id::str_message_copykeyset_completed) << " (" << copied.size() << ")\n";
  });

  auto* send = keys->add_subcommand("send", "Send each chosen scale its own key set");
  a->choice.addTo(send);
  send->callback([&options, a] {
    const auto scales = chosenScales(options, a->choice);
    useStationConfig(options);
    options.exitCode = runOnScales(options, jobClass<TDownloadKeysetThread>(), scales);
  });

  auto* receive = keys->add_subcommand("receive", "Receive one scale's keys; captions from the PLU names");
  a->choice.addTo(receive, false);
  receive->callback([&options, a] {
    const int scaleNo = onlyScale(a->choice);
    const auto scales = chosenScales(options, a->choice);
    // Seeded with the stored key set of the scale, then handed to the receive job to fill.
    auto set = std::make_shared<store::TPreKeySetItem>();
    {
      // Scoped so that this settings handle is released before the job runs and before editConfig
      // below.
      const auto config = useStationConfig(options);
      *set = keySetOfScale(config->KeySetItems, scaleNo);
    }
    options.exitCode = runOnOneScale(options, jobClass<TUploadFileKeysetThread>(), scales.front(), set);
    // When the run did not complete, the settings stay as they were.
    if (!completed(options.exitCode)) return;
    withDatabase(options, [&](store::Connection& c) {
      // Each key's caption is taken from the name of its PLU in the database.
      captionsFromPlus(*set, [&](std::int32_t plu) { return pluName(c, plu); });
    });
    editConfig(options, [&](store::TXDBConfig& c) {
      auto& stored = keySetOfScale(c.KeySetItems, scaleNo);
      // Only the layers are replaced; the rest of the stored set is kept.
      stored.Layers = set->Layers;  // item codes stay as they are
    });
  });

  auto* save = keys->add_subcommand("save", "Write every key set to a key set file");
  save->add_option("--path", a->path, "Key set file")->required();
  save->callback([&options, a] {
    const auto config = useStationConfig(options);
    store::saveKeySetFile(a->path, config->KeySetItems);
  });

  auto* open = keys->add_subcommand("open", "Replace every key set with those of a key set file");
  open->add_option("--path", a->path, "Key set file")->required();
  open->callback([&options, a] {
    store::TPreKeySetItems read;
    store::loadKeySetFile(a->path, read);  // a bad file changes nothing
    // The whole list is replaced, so key sets missing from the file are gone after open.
    editConfig(options, [&](store::TXDBConfig& c) { c.KeySetItems = read; });
    // The count is of the key sets the file held.
    std::cout << fmt::format("{} key sets read\n", read.size());
  });
}

}  // namespace

void registerTextKeyCommands(CLI::App& app, Options& options) {
  registerTexts<TDownloadShopNameThread, TUploadShopNameThread>(
      app, options, "shopname", "Shop names (file 49)",
      [](store::TXDBConfig& c) -> store::TTextConfigBasic& { return c.ShopNameConfig; });
  registerTexts<TDownloadTextThread, TUploadTextThread>(
      app, options, "text", "Texts (file 50)",
      [](store::TXDBConfig& c) -> store::TTextConfigBasic& { return c.TextConfig; });
  // "设置默认值" of the texts.
  app.get_subcommand("text")
      ->add_subcommand("defaults", "Texts 1..6 take their default values")
      ->callback(
          [&options] { editConfig(options, [](store::TXDBConfig& c) { c.TextConfig.SetDefaultValues(); }); });
  // The keys command set is registered after shopname and text.
  registerKeys(app, options);
}

}  // namespace steelyard::cli
