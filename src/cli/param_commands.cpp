// The parameter file (17), the function keys (56) and
// the user-defined barcode layouts (53). Parameters and function keys live
// in PC files (file images); the layouts in the settings.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/content/funckeys.h"
#include "core/content/param_jobs.h"
#include "core/content/params.h"
#include "core/content/udf_barcode.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/jobs/stream_target.h"
#include "core/link/codec.h"
#include "core/link/memory_stream.h"
#include "core/store/field_limits.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using jobs::jobClass;
using mainconsts::Id;

// One instance is shared by every verb of its command group. require_subcommand(1) lets exactly
// one verb run per invocation, so values bound by one verb's options never mix with another's.
struct FileArgs {
  ScaleChoice choice;
  std::string path;
  std::string out;
  // Read only by "spec send", where it picks the repeating download job.
  bool cycle = false;
};

// Receives a whole file from one scale into a file image; the exit code.
int receiveImage(const Options& options, const jobs::JobClass& job, const ScaleChoice& choice,
                 link::MemoryStream& image) {
  // Only the first chosen scale is used, so a choice naming several scales still receives from
  // just one.
  const auto scales = chosenScales(options, choice);
  auto target = std::make_shared<link::MemoryStream>();
  const int exitCode = runOnOneScale(options, job, scales.front(), target);
  // The received bytes are moved into the caller's image even when the job failed. Callers must
  // check completed() before trusting it.
  image = std::move(*target);
  return exitCode;
}

void writeText(const std::string& path, const std::string& text) {
  // The text goes to disk as its raw bytes, with no conversion or added terminator.
  link::MemoryStream(text.data(), text.size()).saveToFile(path);
}

// Adds "spec" with receive, send, show and save-text. Only receive and send reach a scale; show
// and save-text work on a file image alone.
void registerParameters(CLI::App& app, Options& options) {
  auto* params = app.add_subcommand("spec", "Scale parameters (file 17) kept as PC file images");
  params->require_subcommand(1);
  auto a = std::make_shared<FileArgs>();

  auto* receive = params->add_subcommand("receive", "Receive the parameters of one scale into a file image");
  a->choice.addTo(receive, false);
  receive->add_option("--path", a->path, "File image to write")->required();
  receive->callback([&options, a] {
    // If the job did not complete, the callback returns before save(), so an existing file at
    // --path is left as it was.
    const jobs::ReceiveFile file(a->path);  // replaced only when the job completed
    options.exitCode = receiveImage(options, jobClass<TUploadSPECThread>(), a->choice, *file.stream());
    if (!completed(options.exitCode)) return;
    file.save();
    const link::MemoryStream& image = *file.stream();
    // The saved image is parsed again only to count its parameters for the message.
    TConfigItemList list;
    list.LoadFromStream(image.bytes());
    std::cout << fmt::format("{} parameters received into {}\n", list.Count(), a->path);
  });

  auto* send = params->add_subcommand("send", "Send a parameter file image to scales");
  a->choice.addTo(send);
  send->add_option("--path", a->path, "File image to send")->required();
  send->add_flag("--cycle", a->cycle, "Send it again and again until Ctrl-C");
  send->callback([&options, a] {
    TConfigItemList list;
    list.LoadFromFile(a->path);
    // An image that yields no parameters is refused before any scale is contacted.
    if (list.empty()) throw Exception::fromCatalog(Id::err_empty_param_list);
    // The list is serialised again instead of sending the file's bytes. What goes out is exactly
    // what LoadFromFile understood.
    auto image = std::make_shared<link::MemoryStream>(list.SaveToBytes());
    const auto job = a->cycle ? jobClass<TDownloadSPECCYCLEThread>() : jobClass<TDownloadSPECThread>();
    options.exitCode = runOnScales(options, job, chosenScales(options, a->choice), image);
  });

  auto* show = params->add_subcommand("show", "The parameters of a file image, one per line");
  show->add_option("--path", a->path, "File image")->required();
  show->callback([a] {
    TConfigItemList list;
    list.LoadFromFile(a->path);
    // Each parameter is printed with its ID zero-padded to four digits. For example, ID 7 named
    // "Tare" with value 0 prints as "SPEC-0007.Tare  [0]".
    for (std::size_t i = 0; i < list.Count(); ++i) {
      const TConfigItem& item = list.Items(i);
      std::cout << fmt::format("SPEC-{:04d}.{}  [{}]\n", item.ID, printableText(item.Name),
                               printableText(item.DisplayValue()));
    }
  });

  auto* text = params->add_subcommand("save-text", "Write the parameters of a file image as a text file");
  text->add_option("--path", a->path, "File image")->required();
  text->add_option("--out", a->out, "Text file to write")->required();
  text->callback([a] {
    TConfigItemList list;
    list.LoadFromFile(a->path);
    // Like send, an empty list is refused, so no empty text file is written.
    if (list.empty()) throw Exception::fromCatalog(Id::err_empty_param_list);
    writeText(a->out, SpecText(list));
  });
}

// Adds "funckey" with the same receive/send/show pattern as "spec". The receive verb can also
// write the key list as text.
void registerFuncKey(CLI::App& app, Options& options) {
  auto* funckey = app.add_subcommand("funckey", "Function keys (file 56) kept as PC file images");
  funckey->require_subcommand(1);
  auto a = std::make_shared<FileArgs>();

  auto* receive =
      funckey->add_subcommand("receive", "Receive the function keys of one scale into a file image");
  a->choice.addTo(receive, false);
  receive->add_option("--path", a->path, "File image to write")->required();
  // Optional; when --text is left empty, no text file is written.
  receive->add_option("--text", a->out, "Also write the \"No=Name\" list (FUNCKEY.TXT)");
  receive->callback([&options, a] {
    const jobs::ReceiveFile file(a->path);  // replaced only when the job completed
    options.exitCode = receiveImage(options, jobClass<TUploadFUNCKEYThread>(), a->choice, *file.stream());
    if (!completed(options.exitCode)) return;
    file.save();
    const link::MemoryStream& image = *file.stream();
    TFUNCKEYItems keys;
    keys.LoadFromFileImage(image.bytes());
    // The text comes from the keys parsed out of the just-saved image, not from the raw bytes.
    if (!a->out.empty()) writeText(a->out, keys.FuncKeyText());
    std::cout << fmt::format("{} function keys received into {}\n", keys.Count(), a->path);
  });

  auto* send = funckey->add_subcommand("send", "Send a function-key file image to scales");
  a->choice.addTo(send);
  send->add_option("--path", a->path, "File image to send")->required();
  send->callback([&options, a] {
    TFUNCKEYItems keys;
    const auto file = link::MemoryStream::loadFromFile(a->path);
    link::readingFile(a->path, [&] { keys.LoadFromFileImage(file.bytes()); });
    // A file image with no keys is refused before any scale is reached.
    if (keys.Count() == 0) throw Exception::fromCatalog(Id::err_empty_funckey_list);
    auto image = std::make_shared<link::MemoryStream>();
    // As with parameters, the image sent is rebuilt from the parsed keys.
    keys.SaveToFileImage(*image);
    options.exitCode =
        runOnScales(options, jobClass<TDownloadFUNCKEYThread>(), chosenScales(options, a->choice), image);
  });

  auto* show = funckey->add_subcommand("show", "The function keys of a file image and the 56-key panel");
  show->add_option("--path", a->path, "File image")->required();
  show->callback([a] {
    TFUNCKEYItems keys;
    const auto file = link::MemoryStream::loadFromFile(a->path);
    link::readingFile(a->path, [&] { keys.LoadFromFileImage(file.bytes()); });
    // The list numbers keys from 1. Caption, FUNCKEY and KEYPosition come straight from each item.
    for (std::size_t i = 0; i < keys.Count(); ++i)
      std::cout << fmt::format("{}.{}  FUNCKEY={} KEYPosition={}\n", i + 1,
                               printableText(keys.Items[i].Caption), keys.Items[i].FUNCKEY,
                               keys.Items[i].KEYPosition);
    // The panel is 7 rows of 8 keys, and PanelCaption is asked for positions 1..56. Row 0, col 1
    // gives 1; row 6, col 8 gives 6*8+8 = 56. Each caption is left-aligned in a 12-character
    // column.
    for (int row = 0; row < 7; ++row) {
      std::string line;
      for (int col = 1; col <= 8; ++col)
        line += fmt::format("{:<12}", printableText(keys.PanelCaption(row * 8 + col)));
      std::cout << line << '\n';
    }
  });
}

// Shared by the udf verbs in the same way as FileArgs. Only "set" reads the layout fields.
struct UdfArgs {
  ScaleChoice choice;
  int number = 0;
  bool f1 = false, f2 = false, crc = false;
  int itemCodes = 0;
  std::vector<std::string> blocks;  // SOURCE:DIGITS[:SHIFT]
};

// Splits "SOURCE:DIGITS[:SHIFT]" on ':'. With only two parts, the third getline reads nothing and
// shift keeps "0". For example, "Weight:5" gives source "Weight", digits "5", shift "0".
store::TEANDataBlockItem parseBlock(const std::string& text) {
  std::istringstream in(text);
  std::string source, digits, shift = "0";
  std::getline(in, source, ':');
  std::getline(in, digits, ':');
  std::getline(in, shift, ':');
  store::TEANDataBlockItem block;
  int s = -1;
  // A source matches a name exactly or once "eds" is put in front, so "Weight" and "edsWeight"
  // both match "edsWeight". If several names match, the last one wins.
  for (std::size_t i = 0; i < store::kEANDataSourceNames.size(); ++i)
    if (store::kEANDataSourceNames[i] == source || store::kEANDataSourceNames[i] == "eds" + source)
      s = static_cast<int>(i);
  // When no name matches, the source is read as a number against its field limit.
  if (s < 0) s = static_cast<int>(store::limits::UdfSource.parse(source));
  block.EANDataSource = static_cast<store::TEANDataSource>(s);
  // Digits and shift are checked against their limits before being narrowed to a byte.
  block.SourceCount = static_cast<std::uint8_t>(store::limits::UdfDigits.parse(digits));
  block.ShiftMode = static_cast<std::uint8_t>(store::limits::UdfShift.parse(shift));
  return block;
}

void registerUdf(CLI::App& app, Options& options) {
  auto* udf = app.add_subcommand("udf", "User-defined barcode layouts UDF1..UDF6 (file 53, records 15..20)");
  udf->require_subcommand(1);
  auto a = std::make_shared<UdfArgs>();

  // Reads the settings and prints each layout 1..kUDFCount with its preview. Blocks are numbered
  // from 0.
  udf->add_subcommand("show", "The six layouts with their preview")->callback([&options] {
    const auto config = useStationConfig(options);
    for (int n = 1; n <= kUDFCount; ++n) {
      const store::TEANParser& p = *config->UDF(n);
      std::cout << fmt::format("UDF{}  {}\n", n, Preview(p));
      for (std::size_t b = 0; b < p.BlockItems.size(); ++b)
        std::cout << fmt::format("  {}{}: {} x{} {}\n", mainconsts::text(Id::str_udfbcdfmt_blockitem_caption),
                                 b, dataSourceCaption(static_cast<int>(p.BlockItems[b].EANDataSource)),
                                 p.BlockItems[b].SourceCount, shiftModeCaption(p.BlockItems[b].ShiftMode));
    }
  });

  auto* set = udf->add_subcommand("set", "Replace one layout");
  set->add_option("N", a->number, "Layout 1..6")->required()->check(CLI::Range(1, kUDFCount));
  set->add_flag("--f1", a->f1, "Starts with F1 (implies F2)");
  set->add_flag("--f2", a->f2, "Has F2");
  set->add_flag("--crc", a->crc, "Ends with a check digit");
  set->add_option("--item-codes", a->itemCodes, "Item-code digits")->check(CLI::Range(0, 255));
  set->add_option("--block", a->blocks, "Data block SOURCE:DIGITS[:SHIFT] (edsWeight:5:0), repeatable");
  set->callback([&options, a] {
    store::TEANParser layout;
    // F2 is applied before F1 here and again when copying into the settings. --f1's help says it
    // implies F2.
    layout.SetHasF2(a->f2);
    layout.SetHasF1(a->f1);
    layout.HasCRC = a->crc;
    layout.ItemCodeCount = static_cast<std::uint8_t>(a->itemCodes);
    // The block count is checked before any block is parsed. Any failure here or in parseBlock
    // throws before editConfig, so the settings stay unchanged.
    store::limits::UdfBlocks.check(static_cast<std::int64_t>(a->blocks.size()));
    for (const auto& b : a->blocks) layout.BlockItems.push_back(parseBlock(b));
    // Only these five fields are copied into the stored layout; anything else the stored layout
    // holds is kept.
    editConfig(options, [&](store::TXDBConfig& c) {
      store::TEANParser& target = *c.UDF(a->number);
      target.SetHasF2(layout.HasF2());
      target.SetHasF1(layout.HasF1());
      target.HasCRC = layout.HasCRC;
      target.ItemCodeCount = layout.ItemCodeCount;
      target.BlockItems = layout.BlockItems;
    });
    // The preview is made from the locally built layout, not read back from the settings.
    std::cout << fmt::format("UDF{}  {}\n", a->number, Preview(layout));
  });

  auto* send = udf->add_subcommand("send", "Send the six layouts to scales");
  a->choice.addTo(send);
  send->callback([&options, a] {
    const auto config = useStationConfig(options);
    // All layouts are taken from the settings, so a layout never changed with "set" is sent as
    // stored.
    auto image = std::make_shared<link::MemoryStream>(udfFileImage(*config));
    options.exitCode =
        runOnScales(options, jobClass<TDownloadBCDUDFThread>(), chosenScales(options, a->choice), image);
  });

  auto* receive = udf->add_subcommand("receive", "Receive the layouts of one scale into the settings");
  a->choice.addTo(receive, false);
  receive->callback([&options, a] {
    link::MemoryStream image;
    options.exitCode = receiveImage(options, jobClass<TUploadBCDUDFThread>(), a->choice, image);
    // The settings are edited only after a completed receive, so a failed receive leaves the
    // stored layouts as they were.
    if (!completed(options.exitCode)) return;
    editConfig(options, [&](store::TXDBConfig& c) { readUDFFileImage(image.bytes(), c); });
  });
}

}  // namespace

// The three groups register independently; each keeps its own shared argument object.
void registerParamCommands(CLI::App& app, Options& options) {
  registerParameters(app, options);
  registerFuncKey(app, options);
  registerUdf(app, options);
}

}  // namespace steelyard::cli
