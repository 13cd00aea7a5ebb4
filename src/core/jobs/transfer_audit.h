#pragma once
// The audit row of one transfer: job, scale, file, records, outcome and
// duration, written when the job ends.
#include "core/jobs/job_runner.h"
#include "core/store/connection.h"

namespace steelyard::jobs {

// Action "done", "failed" or "stopped" (never started); the scale by its
// number, or, for a job whose number slot held a file, by its address.
void recordTransfer(store::Connection& c, const JobOutcome& outcome);

}  // namespace steelyard::jobs
