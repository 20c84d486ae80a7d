#pragma once
// The level a log line asks for. A run's log mode (LogMode in model/ArcavelSettings.h) keeps
// its level in the low two bits: a line is written when the log's level reaches the line's.
// Log calls take this type only, so that a bare number cannot say a level again.

#include <cstdint>

namespace arcavel {

enum TLogLevel : int32_t {
  llOff = 0,      // the log's level only: nothing is written
  llShort = 1,    // every log: the run's start, end, errors and result
  llLong = 2,     // long and verbose logs: each file copied, deleted or verified
  llVerbose = 3,  // verbose logs only: every step and its details
  // Long and verbose logs, and short ones with their details bit (lmDetails, shown as "W"):
  // warnings that a short log leaves out unless asked.
  llDetail = llLong | 0x04,
};

}  // namespace arcavel
