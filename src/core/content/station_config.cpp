/*
 * Keeps the station's settings and logo objects process-wide, each in a function-local static
 * behind one shared mutex. Setters replace the pointer, getters copy it out or raise the
 * no-settings error when nothing is set, and the job lookups prefer an object carried in the job's
 * data.
 */
#include "core/content/station_config.h"

#include <mutex>

#include "core/i18n/error.h"

namespace steelyard::content {

namespace {
std::mutex configLock;
// The mutex only guards swapping or copying the pointer; a caller's returned shared_ptr keeps its
// object alive after a later set replaces it.
std::shared_ptr<store::TXDBConfig>& processConfig() {
  static std::shared_ptr<store::TXDBConfig> config;
  return config;
}
std::shared_ptr<store::TLOGOConfig>& processLogos() {
  static std::shared_ptr<store::TLOGOConfig> logos;
  return logos;
}
}  // namespace

void setStationConfig(std::shared_ptr<store::TXDBConfig> config) {
  std::lock_guard lock(configLock);
  processConfig() = std::move(config);
}

std::shared_ptr<store::TXDBConfig> stationConfig() {
  std::lock_guard lock(configLock);
  if (!processConfig()) throw Exception::fromCatalog(mainconsts::Id::err_message_no_settings_object);
  return processConfig();
}

void setStationLogos(std::shared_ptr<store::TLOGOConfig> logos) {
  std::lock_guard lock(configLock);
  processLogos() = std::move(logos);
}

std::shared_ptr<store::TLOGOConfig> stationLogos() {
  std::lock_guard lock(configLock);
  if (!processLogos()) throw Exception::fromCatalog(mainconsts::Id::err_message_no_settings_object);
  return processLogos();
}

// Data that holds a settings object wins, so a job never falls back to the station's when it was
// given one.
std::shared_ptr<store::TXDBConfig> jobConfig(const jobs::JobValue& data) {
  if (auto given = data.object<store::TXDBConfig>()) return given;
  return stationConfig();
}

std::shared_ptr<store::TLOGOConfig> jobLogos(const jobs::JobValue& data) {
  if (auto given = data.object<store::TLOGOConfig>()) return given;
  return stationLogos();
}

}  // namespace steelyard::content
