#pragma once
// Members of a job family that differ from their siblings only in their
// title and the scale file they address: the title and the file are named
// once, as template arguments, instead of in a pair of overrides per class.
#include <cstdint>
#include <string>
#include <utility>

#include "core/i18n/mainconsts.h"
#include "core/jobs/job_value.h"

namespace steelyard::jobs {

// A job whose title is one catalog text.
template <class Base, mainconsts::Id Caption>
class TCaptionedJob : public Base {
 public:
  using Base::Base;
  static std::string JobCaption() { return std::string(mainconsts::text(Caption)); }
  std::string caption() const override { return JobCaption(); }
};

// Download families name their file through FileNo().
template <class Base, std::uint8_t File, mainconsts::Id Caption>
class TFixedFileJob : public TCaptionedJob<Base, Caption> {
 public:
  using TCaptionedJob<Base, Caption>::TCaptionedJob;

 protected:
  std::uint8_t FileNo() override { return File; }
};

// Upload families take their file in the constructor's scale-number slot;
// the caller's value there is ignored.
template <class Base, std::uint8_t File, mainconsts::Id Caption>
class TFixedUploadFileJob : public TCaptionedJob<Base, Caption> {
 public:
  TFixedUploadFileJob(std::string IP, int /*ignored*/, JobValue Data, JobValue Param)
      : TCaptionedJob<Base, Caption>(std::move(IP), File, std::move(Data), std::move(Param)) {}
};

}  // namespace steelyard::jobs
