// winmm: the multimedia timer (the MMIO calls join it later).
#pragma once
#include "windows.h"

// Gives a millisecond clock and calls to query, raise and restore the timer's resolution; each
// timeBeginPeriod is to be matched by a timeEndPeriod with the same period.
typedef UINT MMRESULT;
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1

typedef struct timecaps_tag {
  UINT wPeriodMin;
  UINT wPeriodMax;
} TIMECAPS, *PTIMECAPS, *LPTIMECAPS;

DWORD WINAPI timeGetTime();
MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size);
MMRESULT WINAPI timeBeginPeriod(UINT period);
MMRESULT WINAPI timeEndPeriod(UINT period);

#if __has_include("win32/mmio.h")
#include "win32/mmio.h"
#endif
