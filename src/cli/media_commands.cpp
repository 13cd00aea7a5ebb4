// logo, scrollmsg, media and clerk: logos (file 131, logocfg.dat), scroll
// messages (130), media control (127) and clerks (47) of the settings.
#include <iostream>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "cli/content_support.h"
#include "cli/table_output.h"
#include "core/content/media_records.h"
#include "core/i18n/error.h"
#include "core/jobs/job_class.h"
#include "core/store/data_folder.h"
#include "core/store/field_limits.h"
#include "core/store/settings_update.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::content;
using jobs::jobClass;
using mainconsts::Id;

// Values shared by all logo subcommands. `number` stays 0 unless N is given, and its option admits
// only 1..16.
struct LogoArgs {
  ScaleChoice choice;
  int number = 0;
  std::string path;
  bool all = false;
};

void registerLogo(CLI::App& app, Options& options) {
  auto* logo = app.add_subcommand("logo", "Logos LOGO01..LOGO16 (logocfg.dat, file 131)");
  logo->require_subcommand(1);
  auto a = std::make_shared<LogoArgs>();

  // Logos are numbered from 1. An empty logo prints "-", and bytes whose picture format is not
  // recognised print "?".
  logo->add_subcommand("list", "Each logo with its format and size")->callback([&options] {
    const auto logos = useStationLogos(options);
    for (std::size_t i = 0; i < store::TLOGOConfig::kCount; ++i) {
      const auto& bytes = logos->Logos[i];
      const auto format = pictureFormatOf(bytes);
      std::cout << fmt::format(
          "LOGO{:02}  {}\n", i + 1,
          bytes.empty()
              ? std::string("-")
              : fmt::format("{} {} bytes", format ? pictureFormatName(*format) : "?", bytes.size()));
    }
  });

  auto* set =
      logo->add_subcommand("set", "Load a picture file (PNG, JPEG, BMP, GIF; below 64 KiB) into a logo");
  set->add_option("N", a->number, "Logo 1..16")->required()->check(CLI::Range(1, 16));
  set->add_option("FILE", a->path, "Picture file")->required();
  set->callback([&options, a] {
    // The picture is loaded into a scratch config first. Only slot number-1 of that scratch config
    // is copied into the stored logos, and the rest of logocfg.dat is untouched.
    store::TLOGOConfig check;
    loadLogoFromFile(check, a->number, a->path);  // refused before the lock is taken
    editLogos(options, [&](store::TLOGOConfig& l) {
      l.Logos[static_cast<std::size_t>(a->number - 1)] = check.Logos[static_cast<std::size_t>(a->number - 1)];
    });
  });

  auto* clear = logo->add_subcommand("clear", "Clear one logo, or all of them");
  clear->add_option("N", a->number, "Logo 1..16")->check(CLI::Range(1, 16));
  clear->add_flag("--all", a->all, "Clear all 16");
  clear->callback([&options, a] {
    // Neither N nor --all is an error; with both, --all wins and all 16 logos are cleared.
    if (!a->all && a->number == 0) throw CLI::ValidationError("N", "give a logo number or --all");
    editLogos(options, [&](store::TLOGOConfig& l) {
      for (std::size_t i = 0; i < store::TLOGOConfig::kCount; ++i)
        if (a->all || static_cast<int>(i) + 1 == a->number) l.Logos[i].clear();
    });
  });

  auto* send = logo->add_subcommand("send", "Send the 16 logos to the chosen scales");
  a->choice.addTo(send);
  send->callback([&options, a] {
    const auto scales = chosenScales(options, a->choice);
    // The station's logos are loaded before the jobs run.
    useStationLogos(options);
    options.exitCode = runOnScales(options, jobClass<TDownloadLOGOThread>(), scales);
  });

  auto* receive = logo->add_subcommand("receive", "Receive the logos of one scale into logocfg.dat");
  a->choice.addTo(receive, false);
  receive->callback([&options, a] {
    const auto scales = chosenScales(options, a->choice);
    // `received` is obtained before the job; its Logos are read after the job and copied into
    // logocfg.dat.
    const auto received = useStationLogos(options);
    options.exitCode = runOnOneScale(options, jobClass<TUploadLOGOThread>(), scales.front());
    // A failed or partial run leaves logocfg.dat as it was.
    if (!completed(options.exitCode)) return;
    editLogos(options, [&](store::TLOGOConfig& l) { l.Logos = received->Logos; });
  });
}

// `font` and `mode` are optional, so values not given keep what is stored. `color` takes exactly
// three values.
struct ScrollArgs {
  ScaleChoice choice;
  int number = 0;
  std::string text;
  std::optional<int> font, mode;
  std::vector<int> color;
};

void registerScrollMessages(CLI::App& app, Options& options) {
  auto* cmd = app.add_subcommand("scrollmsg", "Scroll messages of the customer display (file 130)");
  cmd->require_subcommand(1);
  auto a = std::make_shared<ScrollArgs>();

  cmd->add_subcommand("show", "The 32 messages")->callback([&options] {
    const auto config = useStationConfig(options);
    for (std::size_t i = 0; i < store::TScrollTextConfig::kCount; ++i) {
      // Each line shows the message's caption, font, mode as a number, RGB and text in printable
      // form.
      const auto& m = config->ScrollTextConfig.Items(i);
      std::cout << fmt::format("{}  font {} mode {} RGB {},{},{}  {}\n", config->ScrollTextConfig.Caption(i),
                               m.Font, static_cast<int>(m.Mode), m.ColorR, m.ColorG, m.ColorB,
                               printableText(m.Context));
    }
  });

  auto* set = cmd->add_subcommand("set", "Set one message");
  set->add_option("N", a->number, "Message 1..32")->required()->check(CLI::Range(1, 32));
  set->add_option("TEXT", a->text, "The message")->required();
  set->add_option("--font", a->font, "Font size")->check(CLI::Range(0, 255));
  set->add_option("--mode", a->mode, "0 right to left, 1 left to right")->check(CLI::Range(0, 1));
  // With the comma delimiter, "--color 255,0,0" gives three values, and the 0..255 range is
  // checked on each.
  set->add_option("--color", a->color, "R,G,B")->delimiter(',')->expected(3)->check(CLI::Range(0, 255));
  set->callback([&options, a] {
    const std::string subject = fmt::format("scrollmsg {}", a->number);
    editConfigRecorded(options, {.kind = store::AuditKind::Settings, .subject = subject, .action = "set"},
                       [&](store::TXDBConfig& c, std::string& detail) {
                         auto& m = c.ScrollTextConfig.Items(static_cast<std::size_t>(a->number - 1));
                         detail = fmt::format("TEXT: {} -> {}", m.Context, a->text);
                         m.Context = a->text;
                         if (a->font) m.Font = static_cast<std::uint8_t>(*a->font);
                         if (a->mode) m.Mode = static_cast<store::TTextScrollMode>(*a->mode);
                         // Color is replaced only when all three components were given.
                         if (a->color.size() == 3) {
                           m.ColorR = static_cast<std::uint8_t>(a->color[0]);
                           m.ColorG = static_cast<std::uint8_t>(a->color[1]);
                           m.ColorB = static_cast<std::uint8_t>(a->color[2]);
                         }
                       });
  });

  // The aliasing shared_ptr points at a->choice but shares ownership of `a`, so the choice lives
  // as long as either holder.
  addSendReceive(cmd, options, std::shared_ptr<ScaleChoice>(a, &a->choice),
                 jobClass<TDownloadSCROLLMSGThread>(), jobClass<TUploadSCROLLMSGThread>(),
                 "Send the 32 messages to the chosen scales",
                 "Receive the messages of one scale into the settings",
                 [](store::TXDBConfig& stored, const store::TXDBConfig& received) {
                   // All 32 stored messages are replaced by the received ones; no other settings
                   // are touched.
                   for (std::size_t i = 0; i < store::TScrollTextConfig::kCount; ++i)
                     stored.ScrollTextConfig.Items(i) = received.ScrollTextConfig.Items(i);
                 });
}

void registerMedia(CLI::App& app, Options& options) {
  auto* cmd = app.add_subcommand("media", "Media control: MSGIdle, JPGIdle, MediaMode (file 127)");
  cmd->require_subcommand(1);
  // media has no other subcommands, so it gets its own fresh ScaleChoice.
  addSendReceive(cmd, options, std::make_shared<ScaleChoice>(), jobClass<TDownloadMediaCTRLThread>(),
                 jobClass<TUploadMediaCTRThread>(), "Send the three values to the chosen scales",
                 "Receive the values of one scale into the settings",
                 [](store::TXDBConfig& stored, const store::TXDBConfig& received) {
                   // Only these three values are copied from the received settings into the stored
                   // ones, each read with load().
                   stored.MSGIdle = received.MSGIdle.load();
                   stored.JPGIdle = received.JPGIdle.load();
                   stored.MediaMode = received.MediaMode.load();
                 });
}

// `id` is kept as text and parsed in the callback. `password` defaults to "0" when --password is
// absent.
struct ClerkArgs {
  ScaleChoice choice;
  std::string id;
  std::string password = "0";
  std::string name;
  std::string jobNo;
};

void registerClerks(CLI::App& app, Options& options) {
  auto* cmd = app.add_subcommand("clerk", "Clerks (file 47)");
  cmd->require_subcommand(1);
  auto a = std::make_shared<ClerkArgs>();

  cmd->add_subcommand("list", "The clerks")->callback([&options] {
    const auto config = useStationConfig(options);
    for (const auto& c : config->CashierItems)
      std::cout << fmt::format("{}({})  {}\n", c.CID, printableText(c.CNAME), printableText(c.JOBNO));
  });

  auto* add = cmd->add_subcommand("add", "Add a clerk, or change the clerk with that number");
  add->add_option("--id", a->id, "Log-in number 1..99999999")->required();
  add->add_option("--name", a->name, "Name");
  add->add_option("--password", a->password, "Log-in password (digits, up to 8)");
  add->add_option("--jobno", a->jobNo, "Staff number");
  add->callback([&options, a] {
    // Parsed here, so that a number beyond 64 bits is named as typed and 0
    // is refused rather than saving nothing.
    const auto id = static_cast<std::int32_t>(store::limits::CID.parse(a->id));
    std::int32_t password = 0;
    try {
      password = static_cast<std::int32_t>(store::limits::ClerkPWD.parse(a->password));
    } catch (const Exception&) {
      // A refusal never repeats the password typed.
      throw Exception::fromCatalog(Id::err_clerk_password_range, id);
    }
    // Brace order is id, password, name, staff number.
    const store::TCashierItem clerk{id, password, a->name, a->jobNo};
    const std::string subject = std::to_string(id);
    // The password is never recorded.
    editConfigRecorded(options, {.kind = store::AuditKind::Clerk, .subject = subject, .action = "set"},
                       [&](store::TXDBConfig& c, std::string& detail) {
                         saveClerk(c.CashierItems, clerk);
                         // The detail holds only the name and the staff number.
                         detail = fmt::format("CNAME: {}; JOBNO: {}", clerk.CNAME, clerk.JOBNO);
                       });
    std::cout << fmt::format("{}({})\n", clerk.CID, printableText(clerk.CNAME));
  });

  auto* del = cmd->add_subcommand("delete", "Delete the clerk with that number");
  del->add_option("--id", a->id, "Log-in number")->required();
  del->callback([&options, a] {
    // The same parse as `add`, so an out-of-range number is refused before any edit begins.
    const auto id = store::limits::CID.parse(a->id);
    const std::string subject = std::to_string(id);
    editConfigRecorded(options, {.kind = store::AuditKind::Clerk, .subject = subject, .action = "delete"},
                       [&](store::TXDBConfig& c, std::string&) {
                         // A missing clerk throws from inside the edit callback, and the error
                         // names the number.
                         if (!deleteClerk(c.CashierItems, static_cast<std::int32_t>(id)))
                           throw Exception::fromCatalog(Id::err_clerk_not_found, id);
                       });
  });

  auto* send = cmd->add_subcommand("send", "Send the clerks to the chosen scales");
  a->choice.addTo(send);
  send->callback([&options, a] {
    const auto scales = chosenScales(options, a->choice);
    // The station settings are loaded before the jobs run.
    useStationConfig(options);
    options.exitCode = runOnScales(options, jobClass<TDownloadClerkThread>(), scales);
  });

  auto* receive = cmd->add_subcommand("receive", "Receive the clerks of one scale into the settings");
  a->choice.addTo(receive, false);
  receive->callback([&options, a] {
    // The second function empties the clerk list of the received settings. The first copies each
    // received clerk over the stored one with the same CID, adding it when none exists.
    options.exitCode = receiveIntoConfig(
        options, jobClass<TUploadClerkThread>(), a->choice,
        [](store::TXDBConfig& stored, const store::TXDBConfig& received) {
          // Clerks the scale does not hold stay.
          for (const auto& c : received.CashierItems) store::findOrAddCashier(stored.CashierItems, c.CID) = c;
        },
        [](store::TXDBConfig& received) { received.CashierItems.clear(); });
  });
}

}  // namespace

// Registers the four top-level command groups: logo, scrollmsg, media and clerk.
void registerMediaCommands(CLI::App& app, Options& options) {
  registerLogo(app, options);
  registerScrollMessages(app, options);
  registerMedia(app, options);
  registerClerks(app, options);
}

}  // namespace steelyard::cli
