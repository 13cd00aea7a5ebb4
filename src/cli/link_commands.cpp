// Generic file and record access on one scale: count, read, write and
// delete records and files, send PC copies of scale files.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/content_support.h"
#include "cli/run_support.h"
#include "core/i18n/error.h"
#include "core/jobs/download_thread.h"
#include "core/jobs/stream_target.h"
#include "core/link/codec.h"
#include "core/link/scale_files.h"
#include "core/link/scale_ops.h"
#include "core/link/tcp_client.h"

namespace steelyard::cli {

namespace {

using namespace steelyard::link;
using mainconsts::Id;

// Option values shared by every link subcommand. `port` is used only when `ip` names no port.
// `file` and `selector` stay text until parseNumber reads them in the callback.
struct Target {
  std::string ip;
  std::uint16_t port = 2000;
  std::string file;  // decimal or 0x hex
  std::string selector = "0xFF";
};

// "37", "0x25": 0..255 (or up to `max`).
std::uint32_t parseNumber(const std::string& text, std::string_view field, std::uint64_t max) {
  // `used` ends up as the count of characters stoull consumed, measured against the whole text.
  std::size_t used = 0;
  unsigned long long v = 0;
  try {
    // "0x" counts as a prefix only when at least one digit follows. "0x" alone is read as decimal
    // and rejected because the "x" is left over.
    const bool hexText = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    v = std::stoull(hexText ? text.substr(2) : text, &used, hexText ? 16 : 10);
    // stoull counted only the digits after the prefix; adding 2 makes `used` comparable with the
    // full text. For example, "0x25" gives 37 with used 4.
    if (hexText) used += 2;
  } catch (const std::exception&) {
    raiseValueOutOfRange(text, field);
  }
  // Rejects trailing text that stoull left, such as "37x", and signs, which stoull would accept.
  // It also rejects values above `max`: "256" for a file number exceeds 0xFF.
  if (used != text.size() || text.empty() || text[0] == '-' || text[0] == '+' || v > max)
    raiseValueOutOfRange(text, field);
  return static_cast<std::uint32_t>(v);
}

// File number and selector are each one byte.
std::uint8_t fileNumber(const Target& t) { return static_cast<std::uint8_t>(parseNumber(t.file, "file", 0xFF)); }
std::uint8_t selectorByte(const Target& t) {
  return static_cast<std::uint8_t>(parseNumber(t.selector, "selector", 0xFF));
}
std::uint32_t recordNumber(const std::string& text) {
  // A record number may use 32 bits here before requireValidRecordNo applies its own rule.
  const std::uint32_t v = parseNumber(text, "record", 0xFFFFFFFFull);
  requireValidRecordNo(v);
  return v;
}

// A connected client; the caller's operation runs on it. The address may
// name its port ("IP:PORT", as job run --addr takes it); else --port.
std::unique_ptr<TTCPClient> connect(const Target& t) {
  auto client = std::make_unique<TTCPClient>();
  const jobs::ScaleAddress address = scaleAddressArg(t.ip, t.port);
  client->SetRemote(address.host, address.port);
  client->RequireConnected();
  return client;
}

// The protocol version for this connection: the smaller of the scale's and
// the station's. A failed read is not fatal; when it broke the connection,
// connect again.
std::uint32_t protocolVersion(TTCPClient& client) {
  // The version is returned as read even when the read failed. After a socket error the client is
  // closed and reconnected, so the caller always continues on a live connection.
  const std::uint32_t v = readScaleProtocolVersion(client);
  if (client.LastSocketError() != 0) {
    client.Close();
    client.RequireConnected();
  }
  return v;
}

// Space, colon and dash are skipped anywhere, even inside a byte. "0A:1B" and "0A1B" both give
// {0x0A, 0x1B}. Empty text gives no bytes.
std::vector<std::uint8_t> parseHex(const std::string& text) {
  std::vector<std::uint8_t> out;
  int hi = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '-') continue;
    const int v = (c >= '0' && c <= '9') ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
    if (v < 0) throw Exception::fromCatalog(Id::err_hex_text_invalid, text);
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  // An odd number of hex digits leaves a half byte and is refused.
  if (hi >= 0) throw Exception::fromCatalog(Id::err_hex_text_invalid, text);
  return out;
}

void hexDump(std::span<const std::uint8_t> bytes, std::ostream& out) {
  // Sixteen bytes per line, led by the 8-digit hex offset. A short last line is padded with three
  // spaces per missing byte so the text column lines up. Bytes outside 0x20..0x7E print as '.'. An
  // empty span prints nothing.
  for (std::size_t off = 0; off < bytes.size(); off += 16) {
    std::string line = fmt::format("{:08x} ", off);
    std::string text;
    for (std::size_t i = 0; i < 16; ++i) {
      if (off + i < bytes.size()) {
        const std::uint8_t b = bytes[off + i];
        line += fmt::format(" {:02X}", b);
        text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
      } else {
        line += "   ";
      }
    }
    out << line << "  |" << text << "|\n";
  }
}

// Counts the records of a file image, refusing a cut or misnumbered one
// before anything is sent.
std::size_t checkFileImage(std::span<const std::uint8_t> image) {
  ByteReader r(image);
  std::size_t records = 0;
  while (!r.atEnd()) {
    const std::size_t at = r.position();
    RecordImageView rec;
    try {
      rec = ReadRecordImage(r);
    } catch (const Exception&) {
      // Any read error becomes a truncation error naming the byte offset where the failing record
      // starts.
      throw Exception::fromCatalog(Id::err_file_image_truncated, static_cast<long long>(at));
    }
    requireValidRecordNo(rec.recordNo);
    ++records;
  }
  return records;
}

// IP and FILE are positional. Only the read, count and delete commands get --selector; send-file
// and write-record pass no selector byte.
CLI::App* addTarget(CLI::App& app, const char* name, const char* help, Target& t, bool selector) {
  CLI::App* cmd = app.add_subcommand(name, help);
  cmd->add_option("IP", t.ip, "Scale address, IP or IP:PORT")->required();
  cmd->add_option("FILE", t.file, "File number (decimal or 0x hex)")->required();
  cmd->add_option("--port", t.port, "TCP port of the scale")->capture_default_str();
  if (selector) cmd->add_option("--selector", t.selector, "Selector byte (decimal or 0x hex)")->capture_default_str();
  return cmd;
}

}  // namespace

void registerLinkCommands(CLI::App& app, Options& options) {
  // The option values live as long as the app (registered once per run).
  static Target t;
  // Every subcommand binds to these same variables, so `out` and `record` are shared by several
  // commands.
  static std::string record, out, in, hexBody, path;
  static bool block = false, merge = false;

  addTarget(app, "count", "Count the records of a scale file", t, true)->callback([] {
    auto client = connect(t);
    std::cout << ScaleCountRecords(*client, fileNumber(t), selectorByte(t)) << '\n';
  });

  {
    CLI::App* cmd = addTarget(app, "read-record", "Read one record (hex dump, or its image to --out)", t, true);
    cmd->add_option("REC", record, "Record number")->required();
    cmd->add_option("--out", out, "Save the record image to this file");
    cmd->callback([] {
      // File and record numbers are parsed before connecting, so a bad number fails without
      // touching the network.
      const std::uint8_t file = fileNumber(t);
      const std::uint32_t rec = recordNumber(record);
      std::optional<jobs::ReceiveFile> target;
      if (!out.empty()) target.emplace(out);
      auto client = connect(t);
      const std::uint32_t version = protocolVersion(*client);
      MemoryStream image;
      ScaleReadRecord(*client, file, selectorByte(t), version, rec, image);
      if (target) {
        // With --out the raw record image goes to the file; otherwise it is dumped as hex to
        // stdout.
        target->stream()->append(image.bytes());
        target->save();
      } else {
        hexDump(image.bytes(), std::cout);
      }
    });
  }

  {
    CLI::App* cmd = addTarget(app, "read-file", "Read a whole scale file and save its image", t, true);
    cmd->add_option("--out", out, "File to save the file image to")->required();
    cmd->callback([] {
      const std::uint8_t file = fileNumber(t);
      const jobs::ReceiveFile target(out);  // replaced only by a complete read
      auto client = connect(t);
      const std::uint32_t version = protocolVersion(*client);
      // Counted first, so that a file the scale ends early is a failure.
      const std::uint32_t counted = ScaleCountRecords(*client, file, selectorByte(t));
      MemoryStream& image = *target.stream();
      std::size_t records = 0;
      ScaleReadCountedFile(*client, file, selectorByte(t), version, counted,
                           [&](std::uint32_t, std::span<const std::uint8_t> rec, bool&) {
                             image.append(rec);
                             ++records;
                           });
      // Reached only when the read returned without throwing, so a failed read leaves the target
      // file unsaved.
      target.save();
      std::cout << records << " records, " << image.size() << " bytes\n";
    });
  }

  addTarget(app, "delete-file", "Delete a scale file", t, true)->callback([&options] {
    const std::uint8_t file = fileNumber(t);
    auto client = connect(t);
    ScaleDeleteFile(*client, file, selectorByte(t));
    // The write is recorded only after the delete returned without throwing.
    recordScaleWrite(options, t.ip, "delete-file", fmt::format("FILE: {}", file));
  });

  {
    CLI::App* cmd = addTarget(app, "delete-record", "Delete one record of a scale file", t, true);
    cmd->add_option("REC", record, "Record number")->required();
    cmd->callback([&options] {
      const std::uint8_t file = fileNumber(t);
      const std::uint32_t rec = recordNumber(record);
      auto client = connect(t);
      ScaleDeleteRecord(*client, file, selectorByte(t), rec);
      recordScaleWrite(options, t.ip, "delete-record", fmt::format("FILE: {}; RECORD: {}", file, rec));
    });
  }

  {
    CLI::App* cmd = addTarget(app, "send-file", "Send a file image (a PC copy of a scale file) to a scale", t, false);
    cmd->add_option("PATH", path, "File image to send")->required();
    auto* blockFlag = cmd->add_flag("--block", block, "Send the image as one block");
    cmd->add_flag("--merge", merge, "Merge-write: the scale chooses the records it takes")->excludes(blockFlag);
    cmd->callback([&options] {
      const std::uint8_t file = fileNumber(t);
      MemoryStream image = MemoryStream::loadFromFile(path);
      // The image is checked before connecting, so a cut or misnumbered image fails with nothing
      // sent. The count is also the number reported below.
      const std::size_t records = checkFileImage(image.bytes());
      auto client = connect(t);
      const std::uint32_t version = protocolVersion(*client);
      if (merge) {
        // The scale chooses: say what it took, not what was offered.
        const std::size_t taken = ScaleMergeWriteFile(*client, file, version, fileImageSupplier(image.bytes()));
        recordScaleWrite(options, t.ip, "send-file", fmt::format("FILE: {}; RECORDS: {}", file, taken));
        std::cout << taken << " of " << records << " records taken\n";
        return;
      }
      // --block sends the whole MemoryStream at once; otherwise the records are supplied one at a
      // time from the image bytes.
      if (block) {
        ScaleWriteFileBlock(*client, file, version, image);
      } else {
        ScaleWriteFile(*client, file, version, fileImageSupplier(image.bytes()));
      }
      recordScaleWrite(options, t.ip, "send-file", fmt::format("FILE: {}; RECORDS: {}", file, records));
      std::cout << records << " records sent\n";
    });
  }

  {
    CLI::App* cmd = addTarget(app, "write-record", "Write one record", t, false);
    cmd->add_option("REC", record, "Record number")->required();
    // Exactly one of --hex and --in must be given.
    CLI::Option_group* bodyGroup = cmd->add_option_group("body", "The record body: exactly one of");
    bodyGroup->add_option("--hex", hexBody, "Record body as hex bytes");
    bodyGroup->add_option("--in", in, "File holding the record body");
    bodyGroup->require_option(1);
    cmd->callback([&options] {
      const std::uint8_t file = fileNumber(t);
      const std::uint32_t rec = recordNumber(record);
      // A non-empty --in wins; otherwise the hex text is parsed.
      const std::vector<std::uint8_t> body = in.empty() ? parseHex(hexBody) : MemoryStream::loadFromFile(in).release();
      // The length is checked before connecting, and the error names the record and the byte
      // count.
      if (body.size() > kMaxBodyLength)
        throw Exception::fromCatalog(Id::err_body_too_long, static_cast<long long>(rec),
                                     static_cast<long long>(body.size()));
      auto client = connect(t);
      const std::uint32_t version = protocolVersion(*client);
      ScaleWriteRecord(*client, file, rec, version, body);
      recordScaleWrite(options, t.ip, "write-record",
                       fmt::format("FILE: {}; RECORD: {}; BYTES: {}", file, rec, body.size()));
    });
  }
}

}  // namespace steelyard::cli
