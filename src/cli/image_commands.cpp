// image put|download: PLU pictures into the database and to the scales.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "core/content/plu_pictures.h"
#include "core/content/plu_table.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/link/memory_stream.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using mainconsts::Id;

// Arguments of both image subcommands: plu and file serve put, while library, files and scales
// serve download.
struct ImageArgs {
  std::int64_t plu = 0;
  std::string file;
  bool library = false;
  std::vector<std::string> files;
  ScaleChoice scales;
};

}  // namespace

void registerImageCommands(CLI::App& app, Options& options) {
  auto* image = app.add_subcommand("image", "PLU pictures: store one, send them to scales");
  image->require_subcommand(1);
  auto a = std::make_shared<ImageArgs>();

  auto* put = image->add_subcommand("put", "Store a picture file as a PLU's picture (1 to 65535 bytes)");
  put->add_option("plu", a->plu, "PLUNO")->required();
  put->add_option("file", a->file, "Picture file")->required();
  put->callback([&options, a] {
    ContentStation station(options);
    // The PLU must already exist in the station's database; otherwise the error names its number
    // and nothing is stored.
    if (!pluExists(station.conn(), a->plu))
      throw Exception::fromCatalog(Id::err_plu_not_found, static_cast<long long>(a->plu));
    // The whole file is read into memory and its bytes are handed to putPicture.
    const auto bytes = link::MemoryStream::loadFromFile(a->file).release();
    putPicture(station.conn(), a->plu, bytes);
    std::cout << "picture of PLU " << a->plu << " stored, " << bytes.size() << " bytes\n";
  });

  auto* dl = image->add_subcommand("download", "Send pictures to scales: the stored ones or picture files");
  a->scales.addTo(dl);
  auto* library = dl->add_flag("--library", a->library, "The stored pictures of each scale's PLUs");
  auto* files = dl->add_option("--files", a->files, "Picture files named after their PLU (12.jpg)");
  // CLI11 refuses both options together; the callback below refuses neither being given.
  library->excludes(files);
  dl->callback([&options, a] {
    // With neither option given, this throws a required error naming both choices.
    if (!a->library && a->files.empty()) throw CLI::RequiredError("--library or --files");
    const store::ScaleList scales = chosenScales(options, a->scales);
    ContentStation station(options);
    // With --library, each scale's job reads the stored pictures from the station database;
    // otherwise the named files go to every chosen scale as one shared list.
    if (a->library) {
      // The run's outcome becomes the program's exit code.
      options.exitCode = runOnScales(options, jobs::jobClass<TDownloadPLUIMGThread>(), scales,
                                     jobs::JobValue(station.database));
      return;
    }
    auto list = std::make_shared<PictureFiles>(a->files.begin(), a->files.end());
    options.exitCode = runOnScales(options, jobs::jobClass<TDownloadPLUIMGFileThread>(), scales, list);
  });
}

}  // namespace steelyard::cli
