#pragma once
// The station's settings objects as the jobs see them: JobSettings from
// TXDBConfig, and the MAC counter (TXDBProductor, mac.dat) as the source of
// new MAC addresses.
#include <memory>
#include <optional>

#include "core/jobs/job_settings.h"
#include "core/jobs/mac_job.h"
#include "core/store/data_folder.h"
#include "core/store/xdb_config.h"
#include "core/store/xdb_productor.h"

namespace steelyard::jobs {

JobSettings jobSettingsFrom(const store::TXDBConfig& config);
// The settings of a run without an operator (the command line, the HTTP
// service): it is bounded, so ErrorTryCount 0 ("no limit") becomes the
// station's Unattended.Retries and the run's deadline is
// Unattended.DeadlineSeconds; `retries` and `deadlineSeconds` override both.
JobSettings unattendedJobSettings(const store::TXDBConfig& config, const store::DataFolder& folder,
                                  std::optional<int> retries = {}, std::optional<int> deadlineSeconds = {});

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
