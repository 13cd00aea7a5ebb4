/*
 * Converts settings components to and from bytes and files: the plain class streams through
 * readComponent and writeComponent, the zipped subclass wraps that stream in a length-prefixed
 * zlib envelope, and the file methods sit on top of whichever LoadFromStream and SaveToStream the
 * object overrides. Loading stops at the first damage and keeps the values read before it; saving
 * reloads its own output through readBack before the file is replaced.
 */
#include "core/store/serial_component.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/i18n/error.h"
#include "core/store/atomic_file.h"

namespace steelyard::store {

std::vector<std::uint8_t> zipEnvelope(std::span<const std::uint8_t> stream) {
  uLongf bound = compressBound(static_cast<uLong>(stream.size()));
  std::vector<std::uint8_t> out(4 + bound);
  const auto n = static_cast<std::uint32_t>(stream.size());
  // The length is stored little-endian: 0x00012345 is written as 45 23 01 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  if (compress2(out.data() + 4, &bound, stream.data(), static_cast<uLong>(stream.size()), Z_BEST_COMPRESSION) != Z_OK)
    raiseReadError();  // only on memory exhaustion
  out.resize(4 + bound);
  return out;
}

std::vector<std::uint8_t> unzipEnvelope(std::span<const std::uint8_t> envelope) {
  if (envelope.size() < 4) raiseReadError();
  const std::uint32_t declared = static_cast<std::uint32_t>(envelope[0]) | (envelope[1] << 8) | (envelope[2] << 16) |
                                 (static_cast<std::uint32_t>(envelope[3]) << 24);
  // Both the declared length and kMaxSettingsFileBytes cap the output: a field claiming 4 GiB
  // still stops at 64 MiB.
  const std::size_t limit = std::min<std::size_t>(declared, kMaxSettingsFileBytes);
  std::vector<std::uint8_t> out;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) raiseReadError();
  zs.next_in = const_cast<Bytef*>(envelope.data() + 4);
  zs.avail_in = static_cast<uInt>(envelope.size() - 4);
  // The buffer grows with what is actually inflated, so a hostile length
  // field alone allocates nothing.
  constexpr std::size_t kChunk = 64 * 1024;
  while (out.size() < limit) {
    const std::size_t before = out.size();
    // Grows by at most 64 KiB per pass: a declared 100000 gives 65536 bytes, then 100000.
    out.resize(std::min(limit, before + kChunk));
    zs.next_out = out.data() + before;
    zs.avail_out = static_cast<uInt>(out.size() - before);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Trims the part inflate left unwritten, so out holds only inflated bytes.
    out.resize(out.size() - zs.avail_out);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) break;  // damaged or cut short: keep what came out
    // Input used up with no new output: a stream cut short ends the loop here instead of
    // repeating.
    if (out.size() == before && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  return out;
}

void TSerialComponent::LoadFromStream(std::span<const std::uint8_t> stream) {
  // Cleared first so the notes describe only this load, even when it fails.
  loadNotes_.clear();
  ComponentReader r(stream);
  readComponent(r);
}

std::vector<std::uint8_t> TSerialComponent::SaveToStream() const {
  ComponentWriter w;
  writeComponent(w);
  return std::move(w.bytes());
}

bool TSerialComponent::LoadFromFile(const std::string& fileName) {
  if (!fileName.empty()) fileName_ = fileName;
  const auto bytes = readWholeFile(fileName_, kMaxSettingsFileBytes);
  if (!bytes) return false;
  try {
    LoadFromStream(*bytes);
    return true;
  } catch (...) {
    // Silence: the values read before the damage stay.
    return false;
  }
}

bool TSerialComponent::loadFromFileOrRaise(const std::string& fileName) {
  fileName_ = fileName;
  const auto bytes = readWholeFile(fileName_, kMaxSettingsFileBytes);
  if (!bytes) {
    // Relies on errno as the failed read left it; only ENOENT counts as a missing file.
    if (errno == ENOENT) return false;
    throw Exception::fromCatalog(mainconsts::Id::sys_file_open_error, fileName_, std::strerror(errno));
  }
  try {
    LoadFromStream(*bytes);
  } catch (...) {
    throw Exception::fromCatalog(mainconsts::Id::err_settings_file_damaged, fileName_);
  }
  return true;
}

bool TSerialComponent::SaveToFile(const std::string& fileName) {
  if (!fileName.empty()) fileName_ = fileName;
  try {
    const auto stream = SaveToStream();
    // Raises when the new stream would not reload; the catch then returns false before the file is
    // touched.
    readBack(stream);
    return writeFileAtomically(fileName_, stream, fileMode());
  } catch (...) {
    return false;
  }
}

void TSerialComponentZiped::LoadFromStream(std::span<const std::uint8_t> stream) {
  const auto inner = unzipEnvelope(stream);
  // A damaged envelope yields a shorter stream, and the reader then raises where it ends.
  TSerialComponent::LoadFromStream(inner);
}

std::vector<std::uint8_t> TSerialComponentZiped::SaveToStream() const {
  return zipEnvelope(TSerialComponent::SaveToStream());
}

}  // namespace steelyard::store
