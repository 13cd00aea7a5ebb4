#pragma once
// The audit row of one transfer: job, scale, file, records, outcome and
// duration, written by the job on its own thread (see
// TDownloadThread::setTrail).
#include <chrono>

#include "core/jobs/download_thread.h"
#include "core/store/connection.h"

namespace steelyard::jobs {

// Action "done", "failed" or "stopped" (by the operator); the scale by its
// number, or, for a job whose number slot held a file, by its address. A
// download of chosen PLUs is linked to each PLU it sent.
void recordTransfer(store::Connection& c, const TDownloadThread& job, bool succeeded,
                    std::chrono::milliseconds duration);
// Action "began": the row a job writes before it empties a scale's file, so
// that a run killed midway still leaves one.
void recordTransferBegun(store::Connection& c, const TDownloadThread& job);

}  // namespace steelyard::jobs
