// steelyard-cli label render|template|convert|send|receive: label layout
// files (*.LBF, either kind) drawn, converted, and moved to and from scales.
#include <QImage>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/gui_application.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/labels/label_files.h"
#include "core/labels/label_jobs.h"
#include "core/labels/label_templates.h"
#include "core/link/memory_stream.h"
#include "render/label_renderer.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::labels;

// Empty text means no --kind was given. The nullopt then leaves the choice to loadLabelFile or
// loadLabel; receive turns it into Plu with value_or.
std::optional<LabelKind> kindOption(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return labelKindFromName(text);  // the option's check admits known names only
}

// An empty or unknown text gives `otherwise`, which lets each command pick its own default. new
// and receive fall back to Source. convert falls back to the opposite of the input's format.
LabelFileFormat formatOption(const std::string& text, LabelFileFormat otherwise) {
  if (text == "source") return LabelFileFormat::Source;
  if (text == "stream") return LabelFileFormat::ComponentStream;
  return otherwise;
}

// Values bound to `label render`; `scale` is limited to 0.1..16 by the option check.
struct RenderOptions {
  std::string file, out, kind;
  double scale = 1.0;
};

// The label file is loaded before ensureGuiApplication and the renderer, so a file that fails to
// load throws before any GUI setup. A PNG that cannot be written raises a catalog error naming the
// output path.
void renderFile(const RenderOptions& o, const Options& options) {
  const auto label = loadLabelFile(o.file, kindOption(o.kind));
  ensureGuiApplication();
  render::LabelRenderer renderer(useStationLogos(options));
  const QImage image = renderer.render(*label, o.scale);
  if (!image.save(QString::fromStdString(o.out), "PNG"))
    throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, o.out, "PNG");
}

// Shared by send, receive, new and convert; each uses only some fields. A labelNo of -1 means
// --label-no was not given, since the option only admits 1..99.
struct TransferOptions {
  ScaleChoice scales;
  std::string path, kind, format;
  bool content = false;
  int labelNo = -1;
};

// The second argument of requireLabelJobAllowed is true only for the two context job types, which
// --content selects. `label` is taken by value, so moving it into the JobValue leaves the caller's
// pointer to the same object; receive saves that object after the job.
template <class Job>
int runLabelJob(std::shared_ptr<TPrintLabelBasic> label, const store::ScaleList& scales,
                const Options& options) {
  requireLabelJobAllowed(*label, std::is_same_v<Job, TDownloadPrintLabelContextThread> ||
                                     std::is_same_v<Job, TUploadPrintLabelContextThread>);
  return runOnScales(options, jobs::jobClass<Job>(), scales, jobs::JobValue(std::move(label)));
}

// --content picks the context download job; otherwise the plain layout download job runs. Both run
// on every chosen scale, and the exit code comes from runOnScales.
int send(const TransferOptions& o, const Options& options) {
  std::shared_ptr<TPrintLabelBasic> label = loadLabelFile(o.path, kindOption(o.kind));
  const store::ScaleList scales = chosenScales(options, o.scales);
  return o.content ? runLabelJob<TDownloadPrintLabelContextThread>(label, scales, options)
                   : runLabelJob<TDownloadPrintLabelThread>(label, scales, options);
}

int receive(const TransferOptions& o, const Options& options) {
  // The label starts as a fresh layout of the chosen kind, Plu when --kind is absent.
  std::shared_ptr<TPrintLabelBasic> label = createLabel(kindOption(o.kind).value_or(LabelKind::Plu));
  // The label number is set only when --label-no was given; otherwise createLabel's number stays.
  if (o.labelNo >= 0) label->setLabelNo(o.labelNo);
  const store::ScaleList scales = chosenScales(options, o.scales);
  const int exitCode = o.content ? runLabelJob<TUploadPrintLabelContextThread>(label, scales, options)
                                 : runLabelJob<TUploadPrintLabelThread>(label, scales, options);
  // The file is written only from a completed transfer.
  if (completed(exitCode)) saveLabelFile(*label, o.path, formatOption(o.format, LabelFileFormat::Source));
  // The job's exit code is returned whether or not the file was written.
  return exitCode;
}

// `many` is true for send and false for receive. --path is the file read by send and written by
// receive.
void addScaleOptions(CLI::App* cmd, TransferOptions& o, bool many) {
  o.scales.addTo(cmd, many);
  cmd->add_option("--path", o.path, "Label file (*.LBF)")->required();
  cmd->add_flag("--content", o.content,
                "Also the shop name (file 49) and texts 1-32 (file 50): PLU labels only");
}

// The only names the --kind options accept; kindOption passes them on to labelKindFromName.
const std::vector<std::string> kKindNames{"plu", "total", "sum"};

}  // namespace

// Registers `label` and its six subcommands. Each subcommand's option values live in a heap object
// that its callback captures, so they stay alive as long as the app keeps the callback. CLI11
// writes into them during parsing, and the callback reads them afterwards.
void registerLabelCommands(CLI::App& app, Options& options) {
  CLI::App* label =
      app.add_subcommand("label", "Label layouts: draw, convert, send to and receive from scales");
  // Exactly one of the label subcommands must be given.
  label->require_subcommand(1);

  auto r = std::make_shared<RenderOptions>();
  CLI::App* renderCmd = label->add_subcommand("render", "Draw a label file (either kind) as a PNG picture");
  renderCmd->add_option("file", r->file, "Label file (*.LBF)")->required();
  renderCmd->add_option("-o,--out", r->out, "PNG file to write")->required();
  renderCmd->add_option("--scale", r->scale, "Enlargement for viewing (1 = one pixel per dot)")
      ->check(CLI::Range(0.1, 16.0));
  renderCmd->add_option("--kind", r->kind, "Layout kind of a source label file")
      ->check(CLI::IsMember(kKindNames));
  renderCmd->callback([r, &options] { renderFile(*r, options); });

  // `first` is the template name and `second` the output path.
  auto t = std::make_shared<std::pair<std::string, std::string>>();
  CLI::App* templateCmd =
      label->add_subcommand("template", "Write a built-in template as a source label file");
  templateCmd->add_option("name", t->first, "XLBL56370TOTAL or XLBL56370SUM")->required();
  templateCmd->add_option("-o,--out", t->second, "File to write")->required();
  templateCmd->callback([t] { saveLabelFile(*loadTemplate(t->first), t->second, LabelFileFormat::Source); });

  auto n = std::make_shared<TransferOptions>();
  auto newOut = std::make_shared<std::string>();
  CLI::App* newCmd =
      label->add_subcommand("new", "Write a new layout with the model's defaults (nothing placed)");
  // kind is required and limited to kKindNames, so the callback below dereferences kindOption's
  // result without a check.
  newCmd->add_option("kind", n->kind, "plu, total or sum")->required()->check(CLI::IsMember(kKindNames));
  newCmd->add_option("-o,--out", *newOut, "File to write")->required();
  newCmd->add_option("--format", n->format, "source (default) or stream")
      ->check(CLI::IsMember({"source", "stream"}));
  newCmd->callback([n, newOut] {
    saveLabelFile(*createLabel(*kindOption(n->kind)), *newOut,
                  formatOption(n->format, LabelFileFormat::Source));
  });

  auto c = std::make_shared<TransferOptions>();
  auto convertOut = std::make_shared<std::string>();
  CLI::App* convert =
      label->add_subcommand("convert", "Convert between a source label file and a component-stream file");
  convert->add_option("file", c->path, "Label file (*.LBF)")->required();
  convert->add_option("-o,--out", *convertOut, "File to write")->required();
  convert->add_option("--to", c->format, "source or stream (default: the other kind)")
      ->check(CLI::IsMember({"source", "stream"}));
  convert->add_option("--kind", c->kind, "Layout kind of a source label file")
      ->check(CLI::IsMember(kKindNames));
  // The input is read once; its bytes serve both for loading the layout and for detecting its
  // format. For example, a source file converted without --to is written as a component stream. A
  // component-stream file without --to is written as source.
  convert->callback([c, convertOut] {
    const link::MemoryStream in = link::MemoryStream::loadFromFile(c->path);
    const auto layout = loadLabel(in.bytes(), c->path, kindOption(c->kind));
    const LabelFileFormat other = fileFormatOf(in.bytes()) == LabelFileFormat::Source
                                      ? LabelFileFormat::ComponentStream
                                      : LabelFileFormat::Source;
    saveLabelFile(*layout, *convertOut, formatOption(c->format, other));
  });

  auto s = std::make_shared<TransferOptions>();
  CLI::App* sendCmd =
      label->add_subcommand("send", "Send a label file to scales (下传标签格式 / 下传标签内容)");
  addScaleOptions(sendCmd, *s, true);
  sendCmd->add_option("--kind", s->kind, "Layout kind of a source label file")
      ->check(CLI::IsMember(kKindNames));
  // main returns options.exitCode, so the jobs' result becomes the process exit code.
  sendCmd->callback([s, &options] { options.exitCode = send(*s, options); });

  auto v = std::make_shared<TransferOptions>();
  CLI::App* receiveCmd = label->add_subcommand(
      "receive", "Receive a label from one scale into a file (回收标签格式 / 回收标签内容)");
  // false: receive takes its label from one scale only.
  addScaleOptions(receiveCmd, *v, false);
  receiveCmd->add_option("--kind", v->kind, "Layout kind (default plu)")->check(CLI::IsMember(kKindNames));
  receiveCmd->add_option("--label-no", v->labelNo, "Label number (record number on the scale)")
      ->check(CLI::Range(1, 99));
  receiveCmd->add_option("--format", v->format, "source (default) or stream")
      ->check(CLI::IsMember({"source", "stream"}));
  receiveCmd->callback([v, &options] { options.exitCode = receive(*v, options); });
}

}  // namespace steelyard::cli
