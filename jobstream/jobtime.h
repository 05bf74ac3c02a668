// The job-time log: with the profile switch "JOBTIME" of section
// "DebugFlags" in "Tessamar.INI", the time from job start to job close is
// shown in a message box (bit 0x1) and/or appended to "JOBTIME.LOG" in the
// Windows directory (bit 0x2).
#pragma once

#include "plat/base.h"

// The job's two job-time words: start tick (0 when not measuring; briefly the
// elapsed milliseconds at the end), then the switches.
struct JOBTIME {
  DWORD dwStart;
  DWORD dwSwitches;
};
static_assert(sizeof(JOBTIME) == 8);

enum : DWORD {
  JOBTIME_POPUP = 0x1,
  JOBTIME_LOG = 0x2,
};

constexpr int JOBTIME_NAME_BYTES = 520;

void JT_SetStartTime(JOBTIME* time);
void JT_ShowEndTime(JOBTIME* time, HGLOBAL jobName);
void PopUpJobTime(JOBTIME* time);
void LogJobTime(JOBTIME* time, HGLOBAL jobName);
