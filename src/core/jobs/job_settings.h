#pragma once
// The settings that jobs and the runner read. The station fills them from
// its settings object (TXDBConfig); tests and the command line set them
// directly. Jobs get a snapshot, so a settings change never races a job.
#include <chrono>
#include <cstdint>

namespace steelyard::jobs {

inline constexpr std::uint16_t kScalePort = 2000;

struct JobSettings {
  // Wait between attempts (ErrorTryInterval, seconds in the settings object).
  std::chrono::milliseconds errorTryInterval{1000};
  int errorTryCount = 0;          // retries after a failed attempt; 0 = no limit
  int threadCount = 20;           // most jobs the runner keeps running at once
  bool logWithTime = true;        // "YYYY-MM-DD HH:MM:SS|" before each log line
  int progressBarColumns = 2;
  bool batchWriteRecord = false;  // whole-file block writes where a job allows them
  std::uint16_t scalePort = kScalePort;  // used when an address names no port
  // The whole run's time, after which the command line stops every job
  // still running or waiting (0: none; the desktop has an operator).
  std::chrono::seconds runDeadline{0};
};

}  // namespace steelyard::jobs
