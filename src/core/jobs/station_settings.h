#pragma once
// The station's settings objects as the jobs see them: JobSettings from
// TXDBConfig, and the MAC counter (TXDBProductor, mac.dat) as the source of
// new MAC addresses.
#include <memory>

#include "core/jobs/job_settings.h"
#include "core/jobs/mac_job.h"
#include "core/store/xdb_config.h"
#include "core/store/xdb_productor.h"

namespace steelyard::jobs {

JobSettings jobSettingsFrom(const store::TXDBConfig& config);

// Takes addresses from a productor the caller keeps alive (the station's
// one, loaded from mac.dat at start-up).
class ProductorMacSource final : public MacAddressSource {
 public:
  explicit ProductorMacSource(std::shared_ptr<store::TXDBProductor> productor)
      : productor_(std::move(productor)) {}
  MacAddress takeMacAddress() override { return productor_->TakeMAC(); }

 private:
  std::shared_ptr<store::TXDBProductor> productor_;
};

}  // namespace steelyard::jobs
