/*
 * Reads time from the system or, when g_DebugTimeMode is 1, from one shared debug clock that moves
 * when it is updated or set. The raw timers turn readings into seconds, and the local timers scale
 * the time that passes on a parent timer. The Debug functions offer the same switch to code
 * written for the Windows time calls. The mode has to be chosen before timers are built, since
 * they keep a start reading taken at that moment.
 */
#include "Utils/Timer.h"

#include <mmsystem.h>

int g_DebugTimeMode = 0;

namespace {

CTimer* DebugClock();

// Debug time comes back in milliseconds, which fits the frequency of 1000 that the constructor
// sets in that mode.
int64_t PerformanceReading() {
  if (g_DebugTimeMode == 1) return static_cast<int64_t>(DebugClock()->GetTime() * 1000.0);
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

uint32_t MultimediaReading(uint32_t period) {
  timeBeginPeriod(period);
  uint32_t r = g_DebugTimeMode == 1 ? static_cast<uint32_t>(static_cast<int64_t>(DebugClock()->GetTime() * 1000.0))
                                    : timeGetTime();
  timeEndPeriod(period);
  return r;
}

CTimer* DebugClock() {
  static CGlobalDebugTimer* clock = new CGlobalDebugTimer();
  return clock;
}

CTimer* RealClock() {
  static CTimer* clock = []() -> CTimer* {
    LARGE_INTEGER f;
    if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) return new CGlobalRealTimer<CQueryPerformanceTimer>();
    return new CGlobalRealTimer<CMultimediaTimer>();
  }();
  return clock;
}

}  // namespace

CQueryPerformanceTimer::CQueryPerformanceTimer() {
  LARGE_INTEGER f;
  if (g_DebugTimeMode == 1) {
    m_Frequency = 1000;
  } else if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) {
    m_Frequency = f.QuadPart;
  }
  m_SecondsPerCount = 1.0 / static_cast<double>(m_Frequency);
  m_Start = PerformanceReading();
}

double CQueryPerformanceTimer::GetTime() {
  return static_cast<double>(PerformanceReading() - m_Start) * m_SecondsPerCount + m_Offset;
}

void CQueryPerformanceTimer::SetTime(float x) {
  m_Start = PerformanceReading();
  m_Offset = x;
}

CMultimediaTimer::CMultimediaTimer() {
  TIMECAPS caps;
  if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR) m_PeriodMin = caps.wPeriodMin;
  m_Start = MultimediaReading(m_PeriodMin);
}

double CMultimediaTimer::GetTime() {
  // The unsigned subtraction survives the wrap of the 32-bit millisecond counter: going from
  // 0xFFFFFF00 to 0x100 gives 0x200, or 512 ms.
  int32_t diff = static_cast<int32_t>(MultimediaReading(m_PeriodMin) - m_Start);
  return static_cast<double>(diff) * 0.001 * m_Speed + m_Offset;
}

void CMultimediaTimer::SetTime(float x) {
  m_Start = MultimediaReading(m_PeriodMin);
  m_Offset = x;
}

void CMultimediaTimer::SetSpeed(float x) {
  m_Speed = x;
  SetTime(static_cast<float>(GetTime()));
}

// m_Last reads from the parameter because m_pParent is declared after it and is not initialised
// yet at that point.
CLocalTimer::CLocalTimer(CTimer* parent, float speed, float startTime)
    : m_Speed(speed), m_Time(startTime), m_Last(parent->GetTime()), m_pParent(parent) {}

double CLocalTimer::GetTime() {
  double p = m_pParent->GetTime();
  m_Time += (p - m_Last) * m_Speed;
  m_Last = p;
  return m_Time;
}

void CLocalTimer::SetTime(float x) {
  m_Time = x;
  m_Last = m_pParent->GetTime();
}

void CLocalTimer::SetSpeed(float x) {
  // Books the time so far at the old speed. With speed 1 for 2 parent seconds and then 0.5 for 2
  // more, the timer has advanced by 3.
  GetTime();
  m_Speed = x;
}

CAdjustableLocalTimer::CAdjustableLocalTimer(CTimer* parent) : m_Last(parent->GetTime()), m_pParent(parent) {}

double CAdjustableLocalTimer::GetTime() {
  double p = m_pParent->GetTime();
  m_Time += (p - m_Last) * m_Speed;
  m_Last = p;
  return m_Time;
}

void CAdjustableLocalTimer::SetTime(float x) {
  m_Time = x;
  m_Last = m_pParent->GetTime();
}

CTimer* GetGlobalTimer() { return g_DebugTimeMode == 1 ? DebugClock() : RealClock(); }

void EnableDebugTime() { g_DebugTimeMode = 1; }
int IsDebugTime() { return g_DebugTimeMode; }

void DebugGetLocalTime(SYSTEMTIME* st) {
  if (g_DebugTimeMode != 1) {
    GetLocalTime(st);
    return;
  }
  // The third field is the weekday, so this is 1 August 2022, 01:35:25.
  SYSTEMTIME start = {2022, 8, 1, 1, 1, 35, 25, 0};
  FILETIME ft;
  SystemTimeToFileTime(&start, &ft);
  double base = static_cast<double>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  // FILETIME counts in units of 100 ns, hence the factor of ten million: 2.5 seconds of debug time
  // give 01:35:27.500.
  uint64_t v = static_cast<uint64_t>(base + GetGlobalTimer()->GetTime() * 10000000.0);
  ft.dwLowDateTime = static_cast<DWORD>(v);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  FileTimeToSystemTime(&ft, st);
}

void DebugGetSystemTime(SYSTEMTIME* st) {
  if (g_DebugTimeMode != 1) {
    GetSystemTime(st);
    return;
  }
  // Local and system time are the same in debug mode, with no time zone offset between them.
  DebugGetLocalTime(st);
}

void DebugGetSystemTimeAsFileTime(FILETIME* ft) {
  if (g_DebugTimeMode != 1) {
    GetSystemTimeAsFileTime(ft);
    return;
  }
  SYSTEMTIME st;
  DebugGetLocalTime(&st);
  SystemTimeToFileTime(&st, ft);
}

int64_t DebugTime() {
  if (g_DebugTimeMode != 1) return static_cast<int64_t>(std::time(nullptr));
  std::tm tm = {};
  tm.tm_year = 2022 - 1900;
  tm.tm_mon = 7;
  tm.tm_mday = 1;
  tm.tm_hour = 1;
  tm.tm_min = 35;
  tm.tm_sec = 25;
  tm.tm_isdst = 0;
  int64_t start = static_cast<int64_t>(std::mktime(&tm));
  int32_t ms = static_cast<int32_t>(GetGlobalTimer()->GetTime() * 1000.0);
  // Works in units of 100 ns and drops the fraction: 1999 ms adds one second.
  return (start * 10000000LL + static_cast<int64_t>(ms) * 10000LL) / 10000000LL;
}

DWORD DebugTimeGetTime() {
  if (g_DebugTimeMode != 1) return timeGetTime();
  return static_cast<DWORD>(static_cast<int64_t>(GetGlobalTimer()->GetTime() * 1000.0));
}

BOOL DebugQueryPerformanceCounter(LARGE_INTEGER* count) {
  if (g_DebugTimeMode != 1) return QueryPerformanceCounter(count);
  // Milliseconds serve as counts, matching the 1000 counts per second that
  // DebugQueryPerformanceFrequency reports.
  count->QuadPart = static_cast<LONGLONG>(GetGlobalTimer()->GetTime() * 1000.0);
  return TRUE;
}

BOOL DebugQueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (g_DebugTimeMode != 1) return QueryPerformanceFrequency(frequency);
  frequency->QuadPart = 1000;
  return TRUE;
}
