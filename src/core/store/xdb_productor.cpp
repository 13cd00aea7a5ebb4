/*
 * Hands out MAC addresses from the counter kept in mac.dat, and publishes MACIndex and CreateCount
 * by name through a property table built once. TakeMAC holds both locks from the reload to the
 * save, so the counters only move forward whatever the reload finds, and they are on disk before
 * any address is returned.
 */
#include "core/store/xdb_productor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/i18n/error.h"
#include "core/store/folder_lock.h"

namespace steelyard::store {

std::array<std::uint8_t, 6> TXDBProductor::TakeMAC() {
  std::lock_guard lock(mutex_);
  DataFolderLock folderLock(std::filesystem::path(FileName()).parent_path());
  // The counter as the file holds it now: another process may have moved it.
  const std::uint64_t index = MACIndex;
  const std::int32_t count = CreateCount;
  loadFromFileOrRaise(FileName());
  MACIndex = std::max(MACIndex, index);  // only ever forward
  CreateCount = std::max(CreateCount, count);
  ++MACIndex;
  ++CreateCount;
  if (!SaveToFile()) {
    const int err = errno;
    --MACIndex;
    --CreateCount;
    throw Exception::fromCatalog(mainconsts::Id::sys_file_create_error, FileName(), std::strerror(err));
  }
  // Only the low 32 bits reach the address: a MACIndex of 300 gives the last four bytes 00 00 01
  // 2C.
  const auto low = static_cast<std::uint32_t>(MACIndex);
  return {0x26, 0x3F, static_cast<std::uint8_t>(low >> 24), static_cast<std::uint8_t>(low >> 16),
          static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low)};
}

const PropertyTable<TXDBProductor>& TXDBProductor::properties() {
  static const PropertyTable<TXDBProductor> table = [] {
    PropertyTable<TXDBProductor> t;
    t.integer("MACIndex", &TXDBProductor::MACIndex).integer("CreateCount", &TXDBProductor::CreateCount);
    return t;
  }();
  return table;
}

}  // namespace steelyard::store
