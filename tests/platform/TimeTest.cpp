/*
 * Checks conversion between calendar time and FILETIME in both directions, and that the
 * performance counter does not run backwards.
 */
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

TEST(Time, FileTimeRoundTripsAcrossCalendarEdges) {
  // The third field is the weekday, with Sunday as 0. The dates cover the start of FILETIME in
  // 1601 and century years: 2000 has a February 29, 1900 and 2100 do not.
  const SYSTEMTIME cases[] = {
      {1601, 1, 1, 1, 0, 0, 0, 0},       {2022, 8, 1, 1, 1, 35, 25, 0},
      {2000, 2, 2, 29, 23, 59, 59, 999}, {2100, 3, 1, 1, 12, 0, 0, 5},
      {1900, 2, 3, 28, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& st : cases) {
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, st.wYear);
    EXPECT_EQ(back.wMonth, st.wMonth);
    EXPECT_EQ(back.wDay, st.wDay);
    EXPECT_EQ(back.wDayOfWeek, st.wDayOfWeek) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    EXPECT_EQ(back.wHour, st.wHour);
    EXPECT_EQ(back.wMinute, st.wMinute);
    EXPECT_EQ(back.wSecond, st.wSecond);
    EXPECT_EQ(back.wMilliseconds, st.wMilliseconds);
  }
}

TEST(Time, FileTimeOfUnixEpoch) {
  SYSTEMTIME st = {1970, 1, 4, 1, 0, 0, 0, 0};
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // From 1601 to 1970 are 11644473600 seconds, times 10000000 units of 100 ns.
  EXPECT_EQ(v, 116444736000000000ULL);
  // 2023 is no leap year, so February 29 must be refused and not carried into March.
  SYSTEMTIME bad = {2023, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
}

TEST(Time, CountersAreMonotonic) {
  LARGE_INTEGER f, a, b;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_GT(f.QuadPart, 0);
  QueryPerformanceCounter(&a);
  QueryPerformanceCounter(&b);
  EXPECT_LE(a.QuadPart, b.QuadPart);
  TIMECAPS caps;
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_GE(caps.wPeriodMin, 1u);
}
