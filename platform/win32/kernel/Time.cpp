// Time functions on CLOCK_MONOTONIC and the local calendar.
#include <windows.h>
#include <mmsystem.h>

#include <cerrno>
#include <ctime>
#include <sys/time.h>

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kEpochDelta = 116444736000000000ULL;

// struct tm counts years from 1900 and months from 0, so February 2024 arrives as 124 and 1.
// Nanoseconds are cut, not rounded, to milliseconds.
void FromTm(const std::tm& tm, long nanos, LPSYSTEMTIME st) {
  st->wYear = static_cast<WORD>(tm.tm_year + 1900);
  st->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st->wDay = static_cast<WORD>(tm.tm_mday);
  st->wHour = static_cast<WORD>(tm.tm_hour);
  st->wMinute = static_cast<WORD>(tm.tm_min);
  st->wSecond = static_cast<WORD>(tm.tm_sec);
  st->wMilliseconds = static_cast<WORD>(nanos / 1000000);
}

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1601-01-01 to the given civil date (proleptic Gregorian).
long long DaysFrom1601(int y, int m, int d) {
  // Days before each month in a common year; the leap day is added below from March on.
  static const int cum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  long long yy = y - 1601;
  // The plain divisions are exact because 1601 starts a 400-year cycle. For 1970: 369 * 365 + 92 -
  // 3 + 0 = 134774 days, which times 86400 seconds and 10000000 gives kEpochDelta.
  long long days = yy * 365 + yy / 4 - yy / 100 + yy / 400;
  days += cum[m - 1] + (m > 2 && IsLeap(y) ? 1 : 0);
  return days + (d - 1);
}

}  // namespace

void WINAPI GetLocalTime(LPSYSTEMTIME st) {
  timespec ts;
  // One reading supplies both the seconds and the fraction, so the milliseconds belong to the
  // second shown.
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm;
  localtime_r(&ts.tv_sec, &tm);
  FromTm(tm, ts.tv_nsec, st);
}

void WINAPI GetSystemTime(LPSYSTEMTIME st) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm;
  gmtime_r(&ts.tv_sec, &tm);
  FromTm(tm, ts.tv_nsec, st);
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME ft) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Counts 100-ns units since 1601 in UTC, then splits them into two 32-bit halves.
  ULONGLONG v = static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + ts.tv_nsec / 100 + kEpochDelta;
  ft->dwLowDateTime = static_cast<DWORD>(v);
  ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

// The weekday field is neither checked nor used. The result is written only after the whole date
// has passed the checks.
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (!st || !ft) return FALSE;
  static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
    return FALSE;
  // A day beyond the end of its month is refused rather than carried over: 29 February passes for
  // 2024 but not for 2023.
  int maxDay = mdays[st->wMonth - 1] + (st->wMonth == 2 && IsLeap(st->wYear) ? 1 : 0);
  if (st->wDay > maxDay) return FALSE;
  long long days = DaysFrom1601(st->wYear, st->wMonth, st->wDay);
  // Whole seconds are built up first, then scaled to 100-ns units; a millisecond is 10000 of them.
  ULONGLONG v = ((static_cast<ULONGLONG>(days) * 24 + st->wHour) * 60 + st->wMinute) * 60 + st->wSecond;
  v = v * 10000000ULL + static_cast<ULONGLONG>(st->wMilliseconds) * 10000ULL;
  ft->dwLowDateTime = static_cast<DWORD>(v);
  ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
  return TRUE;
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st) return FALSE;
  ULONGLONG v = (static_cast<ULONGLONG>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
  // Values with the top bit set would be negative as a signed 64-bit time and are refused.
  if (v >> 63) return FALSE;
  ULONGLONG ms = (v / 10000ULL) % 1000ULL;
  ULONGLONG secs = v / 10000000ULL;
  long long days = static_cast<long long>(secs / 86400ULL);
  ULONGLONG rem = secs % 86400ULL;
  st->wHour = static_cast<WORD>(rem / 3600);
  st->wMinute = static_cast<WORD>((rem / 60) % 60);
  st->wSecond = static_cast<WORD>(rem % 60);
  st->wMilliseconds = static_cast<WORD>(ms);
  // Day 0 gives 1, which is Monday when Sunday is 0.
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  int y = 1601;
  for (;;) {
    // 400-year cycles first to keep this quick for far dates.
    if (days >= 146097) {
      days -= 146097;
      y += 400;
      continue;
    }
    // Whole cycles are gone by now, so at most 399 years are stepped through. On leaving the loop
    // days is the zero-based day within y; 134774 ends at 1970 with 0 left.
    int ylen = IsLeap(y) ? 366 : 365;
    if (days < ylen) break;
    days -= ylen;
    ++y;
  }
  static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int m = 0;
  // The days left are fewer than the length of the year, so the break comes before m reaches 12.
  for (; m < 12; ++m) {
    int len = mdays[m] + (m == 1 && IsLeap(y) ? 1 : 0);
    if (days < len) break;
    days -= len;
  }
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m + 1);
  st->wDay = static_cast<WORD>(days + 1);
  return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The count is in nanoseconds and must match the fixed 1000000000 that QueryPerformanceFrequency
  // reports.
  count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}

ULONGLONG WINAPI GetTickCount64() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The monotonic clock keeps intervals right when someone sets the system time.
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000ULL + ts.tv_nsec / 1000000;
}

// Keeps the low 32 bits, so it wraps after about 49.7 days. Unsigned subtraction still works
// across one wrap: 5 - 0xFFFFFFFB is 10.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD WINAPI timeGetTime() { return static_cast<DWORD>(GetTickCount64()); }

MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

// Begin and end change no timer setting and keep no count; a period of zero is the one value
// refused.
MMRESULT WINAPI timeBeginPeriod(UINT period) { return period ? TIMERR_NOERROR : TIMERR_NOCANDO; }
MMRESULT WINAPI timeEndPeriod(UINT period) { return period ? TIMERR_NOERROR : TIMERR_NOCANDO; }
